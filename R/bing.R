#' Evaluate requests the way Bing's crawlers read robots.txt
#'
#' Evaluates a table of (robots.txt body, product token, request target) rows
#' under the Bing-compatible reading, for the crawler products `"bingbot"` and
#' `"adidxbot"`, within fixed limits on body size, line length, record and
#' rule counts, target length and matching work. Each distinct body is parsed
#' once, however many rows use it. Every row is either decided (verdict,
#' source and the winning rule with its line, type and value) or carries
#' statuses that say why it was not.
#'
#' @section The reading:
#' * Lines end at a line feed (a carriage return just before it is dropped);
#'   `#` starts a comment anywhere on a line, also inside a value.
#' * `User-agent`, `Allow`, `Disallow`, `Sitemap` and `Crawl-delay` are read,
#'   ASCII case ignored, with blanks allowed around the name and the colon.
#'   Other lines (misspellings, `Host`, lines without a colon) are ignored.
#' * Consecutive `User-agent` lines share one group. A `User-agent` line
#'   starts a new group after an `Allow` or `Disallow`, and also after a
#'   `Sitemap`, `Crawl-delay` or unknown line that came before the group's
#'   first rule. Rules before the first `User-agent` line with a value belong to
#'   no group and never apply.
#' * A group applies when one of its `User-agent` values is the product token
#'   (whole value, ASCII case ignored: `bingbot/2.0` does not name
#'   `bingbot`). All such groups apply together. `bingbot` falls back to the
#'   `*` groups only when no group names it (even a group without rules keeps
#'   them out); `adidxbot` never reads the `*` groups.
#' * Patterns match the target from its first byte, byte for byte (case
#'   sensitive, no percent-decoding; only the hexadecimal digits of `%xx`
#'   escapes in patterns are read in upper case). `*` matches any run of
#'   bytes and a final `$` anchors at the end. Empty values are ignored.
#' * The matching rule with the longest value as written decides; on a tie
#'   `Allow` wins, then the earlier line. Without a matching rule the target
#'   is allowed (`"default_allow"`).
#'
#' @section Limits:
#' A body over 2,097,152 bytes, a line over 65,536 bytes, more than 65,536
#' non-blank lines or more than 16,384 `Allow`/`Disallow` lines stops the
#' parse: rows of such a body get that `native_parse_status` and no decision.
#' A target over 65,536 bytes gives `"request_target_limit_exceeded"`; an
#' evaluation that would need more than 67,108,864 byte comparisons gives
#' `"work_limit_exceeded"`.
#'
#' @section Request targets:
#' A target is the path and query of a URL, beginning with `/`, such as
#' `"/news/?page=2"`. Turn absolute URLs into targets with
#' [request_target()]; a URL without `://` gives `NA` there, which is passed
#' on as an empty target and reported as `"invalid_request_target"` (unless the
#' crawler itself is not supported, which is reported first).
#'
#' @param robots robots.txt bodies: a character vector (no `NA`), a raw
#'   vector (one body) or a list of raw vectors. Bodies may repeat.
#' @param product Product tokens: a character vector. `"bingbot"` and
#'   `"adidxbot"` are supported, ignoring ASCII case; any other token (`NA`
#'   included) gives the status `"unsupported_profile"`.
#' @param target Request targets: a character vector, a raw vector (one
#'   target) or a list of raw vectors. `NA` is taken as an empty target.
#'   Arguments of length 1 are recycled to the number of rows; the others
#'   must all have that length.
#' @return A data frame with one row per request and these columns:
#' \describe{
#'   \item{`native_parse_status`}{`"parsed"`, or the limit that stopped the
#'     parse of the row's body: `"body_limit_exceeded"`,
#'     `"line_length_limit_exceeded"`, `"record_limit_exceeded"` or
#'     `"rule_limit_exceeded"`.}
#'   \item{`native_evaluation_status`}{`"evaluated"`,
#'     `"unsupported_profile"` (checked first), `"invalid_request_target"`
#'     (empty, not beginning with `/`, or holding a `#`),
#'     `"request_target_limit_exceeded"` or `"work_limit_exceeded"`; `NA`
#'     when the body was not parsed.}
#'   \item{`url_decision`}{`TRUE` when the target may be fetched, `FALSE`
#'     when not, `NA` when the row was not evaluated.}
#'   \item{`decision_source`}{`"rule"` or `"default_allow"`; `NA` when not
#'     evaluated.}
#'   \item{`matched_line`}{line of the winning rule in its body, or `NA`.}
#'   \item{`matched_rule_type`}{`"allow"` or `"disallow"` for a winning rule,
#'     `"none"` when no rule matched, `"unknown"` when not evaluated.}
#'   \item{`matched_rule_value`}{the winning rule's value as written; `NA`
#'     when there is none, and also when its bytes are not valid UTF-8 or
#'     hold a NUL.}
#'   \item{`matched_rule_value_raw`}{a list: the value's exact bytes as a raw
#'     vector, or `NULL` when there is no winning rule.}
#'   \item{`matcher_input_bytes`}{size of the row's body in bytes, also over
#'     the body limit (`NA` from 2^31 bytes on, which an R integer cannot
#'     hold).}
#'   \item{`matcher_body_truncated`}{always `FALSE`: bodies are never cut.}
#'   \item{`matcher_request_target_raw`}{a list: the target's bytes as a raw
#'     vector.}
#' }
#' The attribute `"n_parse_calls"` holds the number of bodies parsed: the
#' number of distinct bodies in `robots` (0 when there are no rows: nothing
#' is parsed then).
#' @seealso [bing_contract()] for the behaviour these answers follow;
#'   [request_target()]; [yandex_evaluate()] for the Yandex reading and
#'   [rep_allowed()] for the standard one.
#' @export
#' @examples
#' portal <- paste(readLines(system.file("extdata", "bing-portal.txt", package = "ruleward"),
#'                           encoding = "UTF-8"), collapse = "\n")
#' urls <- c("https://portal.example/", "https://portal.example/search?q=storm",
#'           "https://portal.example/drafts/public/a.html",
#'           "https://portal.example/reports/2024.pdf",
#'           "https://portal.example/ads/landing/spring")
#' targets <- request_target(urls)
#' targets
#' res <- bing_evaluate(portal, "bingbot", targets)
#' res[c("url_decision", "decision_source", "matched_line", "matched_rule_value")]
#'
#' # adidxbot reads only its own group; other products are not evaluated.
#' res <- bing_evaluate(portal, c("bingbot", "adidxbot", "AdIdxBot", "otherbot"),
#'                      "/ads/landing/spring")
#' res[c("native_evaluation_status", "url_decision", "matched_rule_value")]
#'
#' # A body over the 2 MiB limit is not parsed; its rows say so.
#' huge <- strrep("# filler\n", 250000)
#' res <- bing_evaluate(c(portal, huge), "bingbot", "/drafts/x")
#' res[c("native_parse_status", "url_decision", "matcher_input_bytes")]
#' attr(res, "n_parse_calls")
bing_evaluate <- function(robots, product, target) {
  rows <- batch_rows(robots, product, target, "product")
  columns <- .Call(`_ruleward_ruleward_bing_eval_batch_`, rows$bodies, rows$body_index,
                   rows$agents, rows$targets)
  batch_table(columns)
}

#' The behaviour contract of the Bing-compatible reading
#'
#' Names the behaviour that [bing_evaluate()] implements, so that a result
#' can be traced to the exact reading that produced it.
#'
#' @return A named character vector: `library_version`, `contract_id`,
#'   `contract_revision`, `parser_revision`, `bingbot_profile_revision`,
#'   `adidxbot_profile_revision` (the revisions of the group selection of
#'   each product) and `release_manifest_sha256` (a SHA-256 digest fixed when
#'   the engine's sources were released, 64 lower-case hexadecimal digits).
#' @seealso [bing_evaluate()]
#' @export
#' @examples
#' bing_contract()
#' bing_contract()[["contract_id"]]
bing_contract <- function() {
  .Call(`_ruleward_ruleward_bing_contract_info_`)
}
