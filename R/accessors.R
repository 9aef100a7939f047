#' What each reading takes from a file besides its rules
#'
#' Sitemaps, crawl delays, Yandex's Clean-param rules and the problems each
#' reading finds, taken from the readings themselves, so each follows its
#' reading's own rules for which lines count.
#'
#' * `robots_sitemaps()`: the Sitemap lines each reading accepts.
#' * `robots_crawl_delays()`: the Crawl-delay lines, and which of them apply
#'   to the crawler asked for. The REP reading has no rule of its own for
#'   Crawl-delay; the delays shown as applying are those of the groups its
#'   verdicts come from (the groups naming the crawler, else the `*` groups).
#'   The Yandex reading reads Crawl-delay lines and ignores them. The Bing
#'   reading takes the delay of the groups its product reads.
#' * `yandex_clean_params()`: the Clean-param rules of the Yandex reading.
#'   Host lines are not recorded by the Yandex reading; they appear in
#'   `robots_diagnostics()` as `"unsupported_directive"`.
#' * `robots_diagnostics()`: the Yandex and Bing readings' diagnostics: each
#'   problem with its line, column, code, severity and message.
#'
#' @inheritParams rep_verdicts
#' @param agent The crawler each reading is asked for, as in
#'   [robots_compare()]: a named character vector such as
#'   `c(rep = "GPTBot", bing = "adidxbot")`, or one name for all three.
#' @return A data frame; a `robots` column comes first when several bodies
#'   are given.
#'   * `robots_sitemaps()`: `reading`, `line`, `url`.
#'   * `robots_crawl_delays()`: `reading`, `agent`, `line`, `value`,
#'     `seconds` (the value as a number, `NA` when it is not one), `applies`
#'     (`TRUE` when the delay applies to the crawler), `status` (REP: the
#'     scope of the line's group, `"specific"`, `"global"` or `"no_group"`;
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
#' yandex_clean_params(site)
#' robots_diagnostics(site)
robots_sitemaps <- function(robots) {
  per_body(robots, function(bytes) {
    r <- rep_info_data(bytes, "*")
    r <- r[r$type == "sitemap", ]
    yandex <- .Call(`_ruleward_ruleward_yandex_info_`, bytes)$sitemaps
    bing <- bing_info(bytes)$sitemaps
    list(reading = rep(c("rep", "yandex", "bing"),
                       c(nrow(r), length(yandex$line), length(bing$line))),
         line = c(r$line, yandex$line, bing$line),
         url = c(r$value, yandex$url, bing$url))
  })
}

#' @rdname robots_sitemaps
#' @export
robots_crawl_delays <- function(robots, agent = NULL) {
  agent <- check_reading_agents(agent)
  rep_agent <- agent[["rep"]]
  yandex_agent <- agent[["yandex"]]
  bing_agent <- agent[["bing"]]
  per_body(robots, function(bytes) {
    r <- rep_info_data(bytes, rep_agent)
    r <- r[r$type == "crawl-delay", ]
    y <- .Call(`_ruleward_ruleward_yandex_info_`, bytes)$crawl_delays
    b <- .Call(`_ruleward_ruleward_bing_info_`, bytes, bing_agent)$crawl_delays
    counts <- c(nrow(r), length(y$line), length(b$line))
    list(reading = rep(c("rep", "yandex", "bing"), counts),
         agent = rep(c(rep_agent, yandex_agent, bing_agent), counts),
         line = c(r$line, y$line, b$line),
         value = c(r$value, y$value, b$value),
         seconds = c(suppressWarnings(as.numeric(c(r$value, y$value))), b$seconds),
         applies = c(r$scope %in% c("specific", "global"), rep(FALSE, counts[2L]), b$applies),
         status = c(r$scope, y$status, b$status))
  })
}

#' @rdname robots_sitemaps
#' @export
yandex_clean_params <- function(robots) {
  per_body(robots, function(bytes) .Call(`_ruleward_ruleward_yandex_info_`, bytes)$clean_params)
}

#' @rdname robots_sitemaps
#' @export
robots_diagnostics <- function(robots) {
  per_body(robots, function(bytes) {
    y <- .Call(`_ruleward_ruleward_yandex_info_`, bytes)$diagnostics
    b <- bing_info(bytes)$diagnostics
    columns <- c("line", "column", "code", "severity", "message")
    out <- lapply(columns, function(name) c(y[[name]], b[[name]]))
    names(out) <- columns
    c(list(reading = rep(c("yandex", "bing"), c(length(y$line), length(b$line)))), out)
  })
}

# The Bing reading's information about a body, for no product in particular.
bing_info <- function(bytes) {
  no_product <- NA_character_
  .Call(`_ruleward_ruleward_bing_info_`, bytes, no_product)
}
