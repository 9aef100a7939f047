#' ruleward: robots.txt verdicts the way three crawler families read them
#'
#' Three readings of robots.txt, with one vocabulary (`robots`, `urls`,
#' `agent`; columns `allowed`, `line`, `rule`, `status`):
#' * the REP reading (tolerant line parser, longest-match verdicts):
#'   [rep_verdicts()], [rep_allowed()], [rep_matching_line()],
#'   [rep_directives()], [rep_validate()], [rep_compile()];
#' * the Yandex-compatible reading: [yandex_verdicts()];
#' * the Bing-compatible reading: [bing_verdicts()], [bing_contract()];
#' * all three side by side: [robots_compare()], [robots_explain()],
#'   [robots_sitemaps()], [robots_crawl_delays()];
#' * many sites at once: [robots_survey()].
#'
#' Bodies come from [robots_read()] (files and connections, byte for byte)
#' and [robots_fetch()] (robots.txt of sites, with the outcomes of RFC 9309).
#' [request_target()] turns absolute URLs into request targets.
#'
#' @keywords internal
#' @useDynLib ruleward, .registration = TRUE
"_PACKAGE"
