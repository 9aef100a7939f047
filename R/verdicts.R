#' May a crawler fetch these URLs? (REP reading)
#'
#' Evaluates URLs against robots.txt bodies the standard longest-match way:
#' the groups that name the crawler apply (or, when none does, the `*`
#' groups), the longest matching Allow or Disallow pattern wins, and Allow
#' wins a tie. A URL that no rule matches is allowed. Each body is parsed once
#' and every URL is then answered from the parsed rules, so a call with a
#' million URLs costs little more than the URLs themselves.
#'
#' Each crawler name is compared, ignoring ASCII case, with the product token
#' at the start of each User-agent value (`Examplebot/2.1` names
#' `examplebot`). Give the bare name: a name with a version such as
#' `"bot/1.0"` never matches a group and sees only the `*` rules.
#'
#' URLs are reduced to their path and query (text without a scheme is taken
#' as a path; a fragment is dropped) and matched byte for byte, case
#' sensitive and without decoding. Patterns are percent-encoded with
#' upper-case hex digits (bytes of 0x80 and above become `%XX`), so give
#' URLs in that form too.
#'
#' @section Rows:
#' `robots` and `urls` are paired element by element (one of them may have
#' length 1 and is recycled); every pair is asked for every name in `agent`.
#' The result has one row per (pair, name), ordered by pair, then name.
#'
#' @param robots The robots.txt body or bodies: a single string (its bytes
#'   are used as they are, whatever the string's encoding), a raw vector, a
#'   compiled policy from [rep_compile()], a `robots` object from
#'   [robots_read()] or [robots_fetch()], or several bodies as a character
#'   vector or a list. A fetched body whose site was `"unavailable"` allows
#'   every URL, one that was `"unreachable"` disallows every URL.
#' @param urls URLs (or paths) to evaluate: a character vector, or a list of
#'   raw vectors for exact bytes.
#' @param agent Crawler names: a character vector.
#' @return `rep_verdicts()`: a data frame with the columns
#'   * `robots` (only when several bodies are given): the body's name, its
#'     source, or its position;
#'   * `url`, `agent`: the question;
#'   * `allowed`: `TRUE` where the URL may be fetched;
#'   * `line`: the line of the body that decided, `NA` when no rule matched
#'     (a matching empty `Disallow:` gives its line although the URL is
#'     allowed);
#'   * `rule`: the deciding line's pattern as the matcher read it
#'     (percent-encoded), `NA` when no line decided;
#'   * `status`: `"evaluated"`, `"missing_url"` for an `NA` URL, or the
#'     outcome of a fetch (`"unavailable"`, `"unreachable"`).
#'
#'   `rep_allowed()` and `rep_matching_line()` give the `allowed` and `line`
#'   columns alone, as vectors.
#' @seealso [rep_explain()] for why a URL got its verdict; [robots_compare()]
#'   for the three readings side by side; [yandex_verdicts()] and
#'   [bing_verdicts()] for the other readings.
#' @export
#' @examples
#' shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#' urls <- c("https://shop.example/", "https://shop.example/cart/checkout",
#'           "https://shop.example/search?q=socks")
#' rep_verdicts(shop, urls, c("examplebot", "otherbot"))
#' rep_allowed(shop, urls, "examplebot")
#' rep_matching_line(shop, urls, "examplebot")
#'
#' # A body given as text, and one rule deciding for a whole directory.
#' rep_verdicts("User-agent: *\nDisallow: /d/\nAllow: /d/index.html",
#'              c("/d/", "/d/x"), "otherbot")
rep_verdicts <- function(robots, urls, agent) {
  answer <- rep_answer(robots, urls, agent)
  columns <- c(answer$echo, answer[c("allowed", "line", "rule", "status")])
  as_table(columns)
}

#' @rdname rep_verdicts
#' @export
rep_allowed <- function(robots, urls, agent) {
  rep_answer(robots, urls, agent, echo = FALSE)$allowed
}

#' @rdname rep_verdicts
#' @export
rep_matching_line <- function(robots, urls, agent) {
  rep_answer(robots, urls, agent, echo = FALSE)$line
}

# The REP answers for every row, body by body through compiled policies;
# with `echo`, also the status and the question of every row.
rep_answer <- function(robots, urls, agent, echo = TRUE) {
  input <- robots_input(robots)
  urls <- check_urls(urls)
  agent <- check_agents(agent)
  rows <- verdict_rows(input, urls, agent)
  outcome <- input$outcome[rows$body]
  fetched <- !is.na(outcome)

  if (length(input$bytes) == 1L && !any(fetched)) {
    # One body: every row goes to one query, with the URLs and names as given
    # when nothing needs repeating.
    simple <- length(agent) == 1L
    res <- rep_query(input, 1L, if (simple) urls else urls[rows$url],
                     if (simple) agent else rows$agent)
  } else {
    n <- rows$n
    res <- list(allowed = rep(NA, n), line = rep(NA_integer_, n), rule = rep(NA_character_, n))
    res$allowed[fetched] <- outcome[fetched] == "unavailable"
    distinct <- distinct_bodies(input$bytes, input$keys)
    todo <- which(!fetched)
    for (group in split(todo, distinct$index[rows$body[todo]])) {
      part <- rep_query(input, rows$body[group[1L]], urls[rows$url[group]], rows$agent[group])
      res$allowed[group] <- part$allowed
      res$line[group] <- part$line
      res$rule[group] <- part$rule
    }
  }
  res$line[res$line %in% 0L] <- NA_integer_
  if (!echo) return(res)
  status <- rep("evaluated", rows$n)
  status[is.na(res$allowed)] <- "missing_url"
  status[fetched] <- outcome[fetched]

  question <- list(url = urls[rows$url], agent = rows$agent)
  if (!is.null(input$labels)) question <- c(list(robots = input$labels[rows$body]), question)
  c(list(echo = question, status = status), res)
}

# One query of body `b` of `input`, through its compiled policy (made here
# when the caller gave none).
rep_query <- function(input, b, urls, agents) {
  policy <- input$compiled[[b]]
  pointer <- if (is.null(policy)) {
    .Call(`_ruleward_ruleward_rep_policy_compile_`, input$bytes[[b]])
  } else {
    rep_policy_pointer(policy)
  }
  .Call(`_ruleward_ruleward_rep_policy_query_`, pointer, urls, agents)
}
