#' ruleward: robots.txt verdicts the way three crawler families read them
#'
#' Three readings of robots.txt, with one vocabulary (`robots`, `urls`,
#' `agent`, `pairing`; the columns, status words and pairing of files with
#' URLs are described once in [verdict-tables]):
#' * the REP reading (tolerant line parser, longest-match verdicts):
#'   [rep_verdicts()], [rep_allowed()], [rep_matching_line()],
#'   [rep_directives()], [rep_validate()], [rep_compile()];
#' * the Yandex-compatible reading: [yandex_verdicts()];
#' * the Bing-compatible reading: [bing_verdicts()], [bing_contract()];
#' * all three at once: [robots_verdicts()] (one long table),
#'   [robots_compare()], [robots_explain()], [robots_sitemaps()],
#'   [robots_crawl_delays()], [robots_diagnostics()];
#' * many sites at once: [robots_survey()], also from web archives
#'   ([robots_read_warc()]), with [survey_summary()];
#' * a draft tried in the browser: [robots_app()].
#'
#' Bodies come from [robots_read()] (files and connections, byte for byte)
#' and [robots_fetch()] (robots.txt of sites, with the outcomes of RFC 9309).
#' [request_target()] turns absolute URLs into request targets.
#'
#' @keywords internal
#' @useDynLib ruleward, .registration = TRUE
"_PACKAGE"
