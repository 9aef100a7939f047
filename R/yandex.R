#' May a crawler fetch these URLs? (Yandex reading)
#'
#' Evaluates URLs against robots.txt bodies the way the Yandex crawlers
#' `"Yandex"` and `"YandexAdditionalBot"` read robots.txt. Every row is either
#' decided (verdict, the deciding line and its pattern, and where the
#' decision came from) or carries a status that says why it was not
#' evaluated.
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
#'   every target (`decided_by` is `"effective_empty_disallow"`). An empty `Allow:` has
#'   no effect. Without a deciding rule the target is allowed
#'   (`"default_allow"`).
#'
#' @section Rows:
#' Files and URLs are paired as [verdict-tables] describes (each URL with
#' its own site's file, when the files know their sites); every pair is
#' asked for every name in `agent`. Each distinct body is parsed once, and what depends only on the body and
#' the crawler (the groups that apply) is worked out once per call.
#'
#' A URL is evaluated through its request target, the path and query,
#' beginning with `/`, cut by the rule every reading shares (see
#' [request_target()]).
#'
#' @inheritParams rep_verdicts
#' @param agent Crawler names: `"Yandex"` and `"YandexAdditionalBot"` are
#'   read (ignoring ASCII case); any other name gets the status
#'   `"unsupported_crawler"`.
#' @param raw `TRUE` adds the list columns `rule_raw` and `target_raw` with
#'   the exact bytes of the deciding pattern and of the target.
#' @return A data frame with one row per (file, URL, crawler), with the core
#'   columns of [verdict-tables] and the reading's own:
#'   * `robots` (only when several files are given): the file's label;
#'   * `url`, `target`, `agent`: the question and the target evaluated;
#'   * `reading`: `"yandex"`;
#'   * `allowed`: `TRUE` when the target may be fetched, `FALSE` when not,
#'     `NA` when the row was not evaluated;
#'   * `line`: the deciding rule's line, `NA` when no rule decided;
#'   * `rule`: the deciding pattern, `NA` when there is none (and when its
#'     bytes are not valid UTF-8 or hold a NUL: ask for `raw = TRUE`);
#'   * `status`: `"evaluated"`, or why not: `"unsupported_crawler"`,
#'     `"invalid_request_target"` (empty or not beginning with `/`),
#'     `"missing_url"`, or the outcome of a fetch
#'     (`"unavailable"`, `"unreachable"`);
#'   * `rule_type`: `"allow"`, `"disallow"` or `"none"` (no deciding rule,
#'     also for a row that was not evaluated);
#'   * `decided_by`: `"rule_allow"`, `"rule_disallow"`,
#'     `"effective_empty_disallow"` or `"default_allow"`.
#' @seealso [yandex_explain()] for why a target got its verdict;
#'   [robots_compare()] for the three readings side by side;
#'   [rep_verdicts()] and [bing_verdicts()] for the other readings.
#' @export
#' @examples
#' news <- robots_read(system.file("extdata", "yandex-news.txt", package = "ruleward"))
#' urls <- c("https://news.example/", "https://news.example/search?q=rain",
#'           "https://news.example/archive/2019/", "https://news.example/api/v1/feed.json")
#' yandex_verdicts(news, urls)
#' yandex_verdicts(news, "/search?q=rain", c("Yandex", "YandexAdditionalBot", "OtherBot"))
yandex_verdicts <- function(robots, urls, agent = "Yandex", raw = FALSE, pairing = "auto") {
  raw <- check_flag(raw)
  verdict_table(robots, urls, agent, pairing, "yandex", detail = if (raw) "raw" else "all")
}
