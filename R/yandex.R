#' Evaluate requests the way the Yandex crawlers read robots.txt
#'
#' Evaluates a table of (robots.txt body, crawler, request target) rows under
#' the Yandex-compatible reading, for the crawlers `"Yandex"` and
#' `"YandexAdditionalBot"`. Each distinct body is parsed once, however many
#' rows use it. Every row is either decided (verdict, source and the deciding
#' rule with its line, type and pattern) or carries a status that says why it
#' was not evaluated.
#'
#' @section The reading:
#' * Lines end at a line feed; `#` starts a comment anywhere on a line.
#' * Only `User-agent`, `Allow`, `Disallow`, `Sitemap`, `Clean-param` and
#'   `Crawl-delay` are read, with the colon right after the name (ASCII case
#'   ignored). `Host`, misspellings and everything else are ignored, and so is
#'   `Crawl-delay`.
#' * Consecutive `User-agent` lines share one group; a `User-agent` line after
#'   an `Allow` or `Disallow` starts the next one. A `User-agent` value is
#'   compared whole: `Yandex/2.0` does not name `Yandex`.
#' * All groups naming the crawler apply together. `Yandex` falls back to the
#'   `*` groups only when no group names it (even a group without rules keeps
#'   them out); `YandexAdditionalBot` never reads the `*` groups.
#' * Patterns must be empty or begin with `/` or `*`. They match the target
#'   from its first byte, byte for byte (case sensitive, no percent-decoding);
#'   `*` matches any run of bytes and a final `$` anchors at the end.
#' * The matching rule with the most bytes other than `*` and a final `$`
#'   decides; on a tie `Allow` wins, then the earlier line. An empty
#'   `Disallow:` forbids nothing: it counts as a one-byte `Allow` that matches
#'   every target (source `"effective_empty_disallow"`). An empty `Allow:` has
#'   no effect. Without a deciding rule the target is allowed
#'   (`"default_allow"`).
#'
#' @section Request targets:
#' A target is the path and query of a URL, beginning with `/`, such as
#' `"/catalog/?page=2"`. Turn absolute URLs into targets with
#' [request_target()]; a URL without `://` gives `NA` there, which is passed
#' on as an empty target and reported as `"invalid_request_target"` (unless the
#' crawler itself is not supported, which is reported first).
#'
#' @param robots robots.txt bodies: a character vector (no `NA`), a raw
#'   vector (one body) or a list of raw vectors. Bodies may repeat.
#' @param crawler Crawler names: a character vector. `"Yandex"` and
#'   `"YandexAdditionalBot"` are supported, ignoring ASCII case; any other
#'   name (`NA` included) gives the status `"unsupported_crawler"`.
#' @param target Request targets: a character vector, a raw vector (one
#'   target) or a list of raw vectors. `NA` is taken as an empty target.
#'   Arguments of length 1 are recycled to the number of rows; the others
#'   must all have that length.
#' @return A data frame with one row per request and these columns:
#' \describe{
#'   \item{`native_evaluation_status`}{`"evaluated"`, `"unsupported_crawler"`
#'     (checked first) or `"invalid_request_target"` (the target is empty or
#'     does not begin with `/`).}
#'   \item{`url_decision`}{`TRUE` when the target may be fetched, `FALSE`
#'     when not, `NA` when the row was not evaluated.}
#'   \item{`decision_source`}{`"rule_allow"`, `"rule_disallow"`,
#'     `"effective_empty_disallow"` or `"default_allow"`; `NA` when not
#'     evaluated.}
#'   \item{`matched_line`}{line of the deciding rule in its body, or `NA`.}
#'   \item{`matched_rule_type`}{`"allow"` or `"disallow"` for a deciding rule,
#'     `"none"` when no rule decided, `"unknown"` when not evaluated.}
#'   \item{`matched_rule_value`}{the deciding rule's pattern; `NA` when there
#'     is none, and also when its bytes are not valid UTF-8 or hold a NUL.}
#'   \item{`matched_rule_value_raw`}{a list: the pattern's exact bytes as a
#'     raw vector, or `NULL` when there is no deciding rule.}
#'   \item{`matcher_input_bytes`}{size of the row's body in bytes (`NA` from
#'     2^31 bytes on, which an R integer cannot hold).}
#'   \item{`matcher_body_truncated`}{always `FALSE`: bodies are read whole.}
#'   \item{`matcher_request_target_raw`}{a list: the target's bytes as a raw
#'     vector.}
#' }
#' The attribute `"n_parse_calls"` holds the number of bodies parsed: the
#' number of distinct bodies in `robots` (0 when there are no rows: nothing
#' is parsed then).
#' @seealso [request_target()]; [bing_evaluate()] for the Bing reading and
#'   [rep_allowed()] for the standard one.
#' @export
#' @examples
#' read_sample <- function(name) {
#'   paste(readLines(system.file("extdata", name, package = "ruleward"),
#'                   encoding = "UTF-8"), collapse = "\n")
#' }
#' news <- read_sample("yandex-news.txt")
#' urls <- c("https://news.example/", "https://news.example/search?q=rain",
#'           "https://news.example/archive/2019/", "https://news.example/api/v1/feed.json")
#' targets <- request_target(urls)
#' targets
#' res <- yandex_evaluate(news, "Yandex", targets)
#' res[c("url_decision", "decision_source", "matched_line", "matched_rule_value")]
#'
#' # Several bodies and crawlers in one call; each body is parsed once.
#' shop <- read_sample("shop.txt")
#' res <- yandex_evaluate(c(news, news, shop, shop),
#'                        c("Yandex", "YandexAdditionalBot", "Yandex", "OtherBot"),
#'                        "/search?q=socks")
#' res[c("native_evaluation_status", "url_decision", "decision_source")]
#' attr(res, "n_parse_calls")
yandex_evaluate <- function(robots, crawler, target) {
  rows <- batch_rows(robots, crawler, target, "crawler")
  columns <- .Call(`_ruleward_ruleward_checked_batch_`, rows$bodies, rows$body_index,
                   rows$agents, rows$targets)
  batch_table(columns)
}
