#' ruleward: robots.txt verdicts the way three crawler families read them
#'
#' Three readings of robots.txt, each with its own functions:
#' * the REP reading (tolerant line parser, longest-match verdicts):
#'   [rep_directives()], [rep_validate()], [rep_allowed()],
#'   [rep_matching_line()];
#' * the Yandex-compatible reading: [yandex_evaluate()];
#' * the Bing-compatible reading: [bing_evaluate()], [bing_contract()].
#'
#' [request_target()] turns absolute URLs into the request targets that the
#' batch evaluations take.
#'
#' @keywords internal
#' @useDynLib ruleward, .registration = TRUE
"_PACKAGE"
