#' May a crawler fetch these URLs? (REP reading)
#'
#' Evaluates URLs against one robots.txt body for one crawler, the standard
#' longest-match way: the groups that name the crawler apply (or, when none
#' does, the `*` groups), the longest matching Allow or Disallow pattern
#' wins, and Allow wins a tie. A URL that no rule matches is allowed.
#'
#' `user_agent` is compared, ignoring ASCII case, with the product token at
#' the start of each User-agent value (`Examplebot/2.1` names `examplebot`).
#' Give the bare name: a name with a version such as `"bot/1.0"` never
#' matches a group and sees only the `*` rules.
#'
#' URLs are reduced to their path and query (`ExtractMatchPath` reading:
#' text without a scheme is taken as a path) and matched byte for byte, case
#' sensitive and without decoding; patterns are percent-encoded with
#' upper-case hex digits, so give URLs in that form too.
#'
#' @param robots One robots.txt body, as a single string.
#' @param urls A character vector of URLs. `NA` elements give `NA`.
#' @param user_agent The crawler's name, a single string.
#' @return `rep_allowed()`: a logical vector, `TRUE` where the URL may be
#'   fetched. `rep_matching_line()`: an integer vector, the line of the body
#'   that decided (0 when no rule matched; a matching empty `Disallow:` gives
#'   its line although the URL is allowed). `rep_verdicts()`: a data frame
#'   with the columns `url`, `allowed` and `line`.
#' @export
#' @examples
#' body <- paste(readLines(system.file("extdata", "shop.txt", package = "ruleward")),
#'               collapse = "\n")
#' urls <- c("https://shop.example/", "https://shop.example/cart/checkout",
#'           "https://shop.example/search?q=socks")
#' rep_allowed(body, urls, "examplebot")
#' rep_matching_line(body, urls, "examplebot")
#' rep_verdicts(body, urls, "otherbot")
rep_allowed <- function(robots, urls, user_agent) {
  rep_per_url(`_ruleward_ruleward_allowed_text_`, NA, robots, urls, user_agent)
}

#' @rdname rep_allowed
#' @export
rep_matching_line <- function(robots, urls, user_agent) {
  rep_per_url(`_ruleward_ruleward_matching_line_text_`, NA_integer_, robots, urls, user_agent)
}

#' @rdname rep_allowed
#' @export
rep_verdicts <- function(robots, urls, user_agent) {
  data.frame(url = urls,
             allowed = rep_allowed(robots, urls, user_agent),
             line = rep_matching_line(robots, urls, user_agent),
             stringsAsFactors = FALSE)
}

rep_per_url <- function(routine, missing, robots, urls, user_agent) {
  robots <- check_string(robots, "robots")
  urls <- check_character(urls, "urls")
  user_agent <- check_string(user_agent, "user_agent")
  out <- rep(missing, length(urls))
  known <- !is.na(urls)
  out[known] <- .Call(routine, robots, urls[known], user_agent)
  out
}
