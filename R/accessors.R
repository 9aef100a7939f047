#' What each reading takes from a file besides its rules
#'
#' Sitemaps, crawl delays, Yandex's Clean-param rules and the problems each
#' reading finds, taken from the readings themselves, so each follows its
#' reading's own rules for which lines count.
#'
#' * `robots_sitemaps()`: the Sitemap lines each reading accepts.
#' * `robots_crawl_delays()`: every Crawl-delay line each reading reads, and
#'   whether it applies, for each crawler asked about: every reading is
#'   asked about the same crawlers. The REP reading has no rule of its own
#'   for Crawl-delay; the delays shown as applying are those of the groups
#'   its verdicts come from (the groups naming the crawler, else the `*`
#'   groups). The Yandex reading reads Crawl-delay lines and ignores them.
#'   The Bing reading takes the delay of the groups its product reads (a
#'   crawler it does not read has none).
#' * `yandex_clean_params()`: the Clean-param rules of the Yandex reading.
#'   Host lines are not recorded by the Yandex reading; they appear in
#'   `robots_diagnostics()` as `"unsupported_directive"`.
#' * `robots_diagnostics()`: what each reading finds in the file: each
#'   problem with its line, column, code, severity and message. The Yandex
#'   and Bing readings give their engines' diagnostics; the REP reading,
#'   which repairs rather than rejects, gives the lines its parser repaired
#'   and the lines that do not do what they seem to (a byte-order mark,
#'   rules beginning with neither `/` nor `*`, a sitemap named by a relative
#'   URL, a field no reading uses, and `"star_rules_dropped"` at the
#'   User-agent line of a crawler whose own group means it no longer follows
#'   the `*` group's rules, naming them); and its checks of the usage lines
#'   it reads (see [rep_usage()]): a preference that does not parse, a label
#'   the vocabulary does not define, a usage line before any group, and one
#'   on a path its group disallows for every crawler it names. A body that is not UTF-8 (a file saved
#'   as Windows-1252, say) is said once for the file, among the REP
#'   reading's rows, at its first byte that is not: RFC 9309 files are
#'   UTF-8, and every reading reads the same bytes. The tester page
#'   ([robots_app()]) shows these rows.
#'
#' @inheritParams rep_verdicts
#' @param agent Crawler names (product tokens), each asked of every
#'   reading; `NULL` asks about the readings' own crawlers, `"*"` (the REP
#'   reading's: what a crawler no group names gets), `"Yandex"` and
#'   `"bingbot"`.
#' @return A data frame; a `robots` column comes first when several bodies
#'   are given.
#'   * `robots_sitemaps()`: `reading`, `line`, `url`.
#'   * `robots_crawl_delays()`: one row per reading, crawler and
#'     Crawl-delay line: `reading`, `agent`, `line`, `value`,
#'     `seconds` (the value as a number, `NA` when it is not one), `applies`
#'     (`TRUE` when the delay applies to the crawler), `status` (REP: the
#'     scope of the line's group, `"specific"`, `"global"` or `"no_group"`,
#'     or `"other_group"` for a group of other crawlers;
#'     Yandex: `"ignored"`; Bing: the reading's own word for the value).
#'   * `yandex_clean_params()`: `line`, `parameters` (joined with `&`), `path`
#'     (`NA` when the rule has none).
#'   * `robots_diagnostics()`: `reading`, `line`, `column`, `code`, `severity`
#'     (`"warning"`: read but without effect, or not as meant; `"error"`:
#'     left out; the REP reading's `"repaired"`: read as the directive it
#'     resembles, and `"note"`), `message`. The REP reading's codes:
#'     `"bom"`, `"not_utf8"`, `"is_typo"`, `"missing_colon"`,
#'     `"line_too_long"`, `"rule_star_start"`, `"rule_no_slash"`,
#'     `"sitemap_relative"`, `"unused_field"`, `"star_rules_dropped"`,
#'     `"usage_unparsable"`, `"usage_unknown_label"` (a note),
#'     `"usage_outside_group"`, `"usage_path_disallowed"`.
#' @seealso [rep_directives()] and [rep_validate()] for every line as the REP
#'   reading sees it; [robots_explain()].
#' @export
#' @examples
#' site <- robots_read(system.file("extdata", "three-readings.txt", package = "ruleward"))
#' robots_sitemaps(site)
#' robots_crawl_delays(site)
#' robots_crawl_delays(site, c("Yandex", "GPTBot"))
#' yandex_clean_params(site)
#' robots_diagnostics(site)
robots_sitemaps <- function(robots) {
  per_body(robots, function(bytes) {
    by_reading(function(described, r) described$sitemaps(bytes), c("line", "url"))
  })
}

#' @rdname robots_sitemaps
#' @export
robots_crawl_delays <- function(robots, agent = NULL) {
  agent <- check_delay_agents(agent)
  columns <- c("line", "value", "seconds", "applies", "status")
  per_body(robots, function(bytes) {
    parts <- unlist(lapply(reading_names, function(r) lapply(agent, function(a) {
      d <- readings[[r]]$delays(bytes, a)
      c(list(reading = rep(r, length(d$line)), agent = rep(a, length(d$line))), d[columns])
    })), recursive = FALSE)
    out <- lapply(c("reading", "agent", columns), function(name) {
      unlist(lapply(parts, `[[`, name), use.names = FALSE)
    })
    names(out) <- c("reading", "agent", columns)
    out
  })
}

# The crawlers every reading is asked about the delays: the names given, or
# the readings' own crawlers, each asked of all of them.
check_delay_agents <- function(agent, arg = "agent") {
  if (is.null(agent)) return(unique(unname(vapply(readings, `[[`, "", "agent"))))
  if (!is.null(names(agent))) {
    stop(sprintf(paste0("`%s` must be crawler names without names: every reading is asked ",
                        "about each of them, so that each answers the same question."), arg),
         call. = FALSE)
  }
  check_agents(agent, arg)
}

#' @rdname robots_sitemaps
#' @export
yandex_clean_params <- function(robots) {
  per_body(robots, function(bytes) native_yandex_info(bytes)$clean_params)
}

#' @rdname robots_sitemaps
#' @export
robots_diagnostics <- function(robots) {
  per_body(robots, function(bytes) {
    by_reading(function(described, r) described$problems(bytes),
               c("line", "column", "code", "severity", "message"))
  })
}
