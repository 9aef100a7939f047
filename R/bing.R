#' May a crawler fetch these URLs? (Bing reading)
#'
#' Evaluates URLs against robots.txt bodies the way Bing's crawler products
#' `"bingbot"` and `"adidxbot"` read robots.txt, within fixed limits on body
#' size, line length, record and rule counts, target length and matching
#' work. Every row is either decided (verdict, the winning line and its
#' value, and where the decision came from) or carries a status that says
#' why it was not evaluated.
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
#' parse: rows of such a body get that limit as their `status` (and
#' `parse_status`) and no decision.
#' A target over 65,536 bytes gives `"request_target_limit_exceeded"`; an
#' evaluation that would need more than 67,108,864 byte comparisons gives
#' `"work_limit_exceeded"`.
#'
#' @section Rows:
#' Files and URLs are paired as [verdict-tables] describes (each URL with
#' its own site's file, when the files know their sites); every pair is
#' asked for every name in `agent`. Each distinct body is parsed once, and what depends only on the body and
#' the product (the groups that apply, the compiled patterns) is worked out
#' once per call.
#'
#' A URL is evaluated through its request target, the path and query,
#' beginning with `/`, cut by the rule every reading shares (see
#' [request_target()]).
#'
#' @inheritParams rep_verdicts
#' @param agent Product tokens: `"bingbot"` and `"adidxbot"` are read
#'   (ignoring ASCII case); any other token gets the status
#'   `"unsupported_crawler"`.
#' @param raw `TRUE` adds the list columns `rule_raw` and `target_raw` with
#'   the exact bytes of the winning rule's value and of the target.
#' @return A data frame with one row per (file, URL, product), with the core
#'   columns of [verdict-tables] and the reading's own:
#'   * `robots` (only when several files are given): the file's label;
#'   * `url`, `target`, `agent`: the question and the target evaluated;
#'   * `reading`: `"bing"`;
#'   * `allowed`: `TRUE` when the target may be fetched, `FALSE` when not,
#'     `NA` when the row was not evaluated;
#'   * `line`: the winning rule's line, `NA` when no rule matched;
#'   * `rule`: the winning rule's value as written, `NA` when there is none
#'     (and when its bytes are not valid UTF-8 or hold a NUL: ask for
#'     `raw = TRUE`);
#'   * `status`: `"evaluated"`, or why not: `"unsupported_crawler"`,
#'     `"invalid_request_target"` (empty, not beginning with `/`, or holding
#'     a `#`), `"request_target_limit_exceeded"`, `"work_limit_exceeded"`,
#'     the limit that stopped the parse of the body
#'     (`"body_limit_exceeded"`, `"line_length_limit_exceeded"`,
#'     `"record_limit_exceeded"`, `"rule_limit_exceeded"`),
#'     `"missing_url"`, or the outcome of a fetch
#'     (`"unavailable"`, `"unreachable"`);
#'   * `rule_type`: `"allow"`, `"disallow"` or `"none"` (no deciding rule,
#'     also for a row that was not evaluated);
#'   * `decided_by`: `"rule"` or `"default_allow"`;
#'   * `parse_status`: `"parsed"` or the limit that stopped the parse.
#' @seealso [bing_contract()] for the behaviour these answers follow;
#'   [bing_explain()] for why a target got its verdict; [robots_compare()]
#'   for the three readings side by side; [rep_verdicts()] and
#'   [yandex_verdicts()] for the other readings.
#' @export
#' @examples
#' portal <- robots_read(system.file("extdata", "bing-portal.txt", package = "ruleward"))
#' urls <- c("https://portal.example/", "https://portal.example/search?q=storm",
#'           "https://portal.example/drafts/public/a.html",
#'           "https://portal.example/ads/landing/spring")
#' bing_verdicts(portal, urls)
#'
#' # adidxbot reads only its own group; other products are not evaluated.
#' bing_verdicts(portal, "/ads/landing/spring", c("bingbot", "adidxbot", "otherbot"))
#'
#' # A body over the 2 MiB limit is not parsed; its rows say so.
#' bing_verdicts(strrep("# filler\n", 250000), "/drafts/x")$status
bing_verdicts <- function(robots, urls, agent = "bingbot", raw = FALSE, pairing = "auto") {
  raw <- check_flag(raw)
  verdict_table(robots, urls, agent, pairing, "bing", detail = if (raw) "raw" else "all")
}

#' The behaviour contract of the Bing-compatible reading
#'
#' Names the behaviour that [bing_verdicts()] implements, so that a result
#' can be traced to the exact reading that produced it.
#'
#' @return A named character vector: `package_version` (this package's
#'   version), `engine_version` (the version of the Bing-compatible engine
#'   inside it, which moves only when the engine does), `contract_id`,
#'   `contract_revision`, `parser_revision`, `bingbot_profile_revision`,
#'   `adidxbot_profile_revision` (the revisions of the group selection of
#'   each product) and `release_manifest_sha256` (a SHA-256 digest fixed when
#'   the engine's sources were released, 64 lower-case hexadecimal digits).
#' @seealso [bing_verdicts()]
#' @export
#' @examples
#' bing_contract()
#' bing_contract()[["contract_id"]]
bing_contract <- function() {
  info <- native_bing_contract_info()
  # The engine calls its own version the library's; beside the package's
  # version it is named for what it is.
  names(info)[names(info) == "library_version"] <- "engine_version"
  c(package_version = as.character(utils::packageVersion("ruleward")), info)
}
