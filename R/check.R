#' May a crawler fetch these URLs? One call, from the sites themselves
#'
#' Fetches the robots.txt of every site the URLs belong to (with
#' [robots_fetch()], once per site) and answers each URL from its own
#' site's file. This is the one-call check; for the deciding lines, several
#' crawlers or the three readings side by side, fetch once with
#' [robots_fetch()] and ask [robots_verdicts()].
#'
#' @param urls URLs to check (`"https://site.example/page"`), or paths
#'   (`"/page"`) when `domain` is given.
#' @param agent One crawler name (a product token such as `"GPTBot"`).
#' @param domain The site the paths in `urls` belong to, when they are paths:
#'   an origin (`"https://site.example"`) or a bare host name
#'   (`"site.example"`, taken as `https://`). `NULL` (the default) when
#'   `urls` are full URLs.
#' @param reading The reading to ask: `"rep"` (the default), `"yandex"` or
#'   `"bing"`.
#' @param ... Passed to [robots_fetch()] (`timeout`, `user_agent`,
#'   `rate_limited`, ...).
#' @return A logical vector, one element per URL: `TRUE` where the crawler
#'   may fetch it, `FALSE` where not (an unreachable site's URLs are
#'   disallowed, an unavailable one's allowed, as RFC 9309 says), `NA` where
#'   the reading gives no answer (an `NA` URL, a crawler the reading does not
#'   read). The fetched sites are the attribute `"robots"`.
#' @seealso [robots_fetch()] and [robots_verdicts()] for the whole table.
#' @export
#' @examples
#' \dontrun{
#' robots_allowed(c("/", "/private/x"), "GPTBot", domain = "www.example.com")
#' robots_allowed(c("https://a.example/x", "https://b.example/y"), "GPTBot")
#' }
robots_allowed <- function(urls, agent = "*", domain = NULL, reading = "rep", ...) {
  check_not_frame(urls, "urls")
  urls <- check_character(urls, "urls")
  agent <- check_string(agent)
  reading <- check_choice(reading, reading_names)
  if (!is.null(domain)) {
    origin <- url_origin(check_string(domain), "domain")
    paths <- !is.na(urls) & startsWith(urls, "/")
    if (!all(paths | is.na(urls))) {
      i <- which(!paths & !is.na(urls))[1L]
      stop(sprintf(paste0("`urls[%d]` (%s) must be a path starting with \"/\" when `domain` ",
                          "is given."), i, show_string(urls[[i]])), call. = FALSE)
    }
    urls[paths] <- paste0(origin, urls[paths])
  }
  known <- urls[!is.na(urls)]
  sites <- robots_fetch(if (length(known)) known else character(), ...)
  answer <- if (length(sites)) {
    verdict_table(sites, urls, agent, "site", reading, detail = "verdict")[[1L]]$allowed
  } else {
    rep(NA, length(urls))
  }
  attr(answer, "robots") <- sites
  answer
}

#' One crawl delay per site, crawler and reading
#'
#' The delay, in seconds, that a crawler is asked to wait between requests,
#' as each reading reads the file's `Crawl-delay` lines: the first that
#' applies to the crawler. The REP reading has no rule for `Crawl-delay`: the
#' delay shown is the one of the groups its verdicts come from; the Yandex
#' reading reads such lines and ignores them, so its delay is always `NA`.
#'
#' @inheritParams rep_verdicts
#' @param agent Crawler names (product tokens).
#' @return A data frame with one row per (file, crawler, reading): `robots`
#'   (only when several files are given), `agent`, `reading`, `delay` (seconds,
#'   `NA` when no line applies) and `line` (the line it was read from).
#' @seealso [robots_crawl_delays()] for every `Crawl-delay` line with the
#'   reason it does or does not apply.
#' @export
#' @examples
#' site <- robots_read(system.file("extdata", "three-readings.txt", package = "ruleward"))
#' robots_crawl_delay(site, c("bingbot", "otherbot"))
robots_crawl_delay <- function(robots, agent = "*") {
  agent <- check_agents(agent)
  per_body(robots, function(bytes) {
    rows <- expand.grid(reading = reading_names, agent = agent, stringsAsFactors = FALSE)
    found <- lapply(seq_len(nrow(rows)), function(i) {
      d <- readings[[rows$reading[i]]]$delays(bytes, rows$agent[i])
      first <- which(d$applies %in% TRUE & !is.na(d$seconds))[1L]
      c(d$seconds[first], d$line[first])
    })
    list(agent = rows$agent, reading = rows$reading,
         delay = vapply(found, function(f) as.double(f[[1L]]), 0),
         line = vapply(found, function(f) as.integer(f[[2L]]), 0L))
  })
}
