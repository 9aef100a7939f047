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
#' * `robots_diagnostics()`: the Yandex and Bing readings' diagnostics: each
#'   problem with its line, column, code, severity and message.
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
#'     (`"warning"`: read but without effect; `"error"`: left out),
#'     `message`.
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

# The Bing reading's information about a body, for no product in particular.
bing_info <- function(bytes) {
  no_product <- NA_character_
  native_bing_info(bytes, no_product)
}
