#' List the directives of a robots.txt body (REP reading)
#'
#' Shows what the tolerant REP parser makes of each line: one row per
#' directive, with its line number, its type, its key as written and its
#' value. Lines without a directive (blank lines, comments, lines that do not
#' split into a key and a value) give no row.
#'
#' Misspelt keys that the parser accepts are listed under the type they stand
#' for (`useragent` as `"user-agent"`, `Site-map` as `"sitemap"`); any other
#' key is `"unknown"`, with the key kept in `key` (`Crawl-delay`, `Host`,
#' `Clean-param`, ...), so nothing in the file is hidden. Allow, Disallow and
#' unknown values are shown as the matcher sees them: bytes of 0x80 and above
#' percent-encoded, existing escapes upper-cased. User-agent and Sitemap
#' values are shown as written; when they are not valid UTF-8 they come back
#' with the encoding `"bytes"`.
#'
#' @inheritParams rep_verdicts
#' @return A data frame with the columns `robots` (only when several bodies
#'   are given), `line` (integer), `type` (one of `"user-agent"`, `"allow"`,
#'   `"disallow"`, `"sitemap"`, `"unknown"`), `key` (the key as written) and
#'   `value` (character).
#' @seealso [rep_validate()] for a row per line with the parser's flags;
#'   [robots_sitemaps()] and [robots_crawl_delays()] for what the readings
#'   take from these lines.
#' @export
#' @examples
#' rep_directives(robots_read(system.file("extdata", "shop.txt", package = "ruleward")))
#'
#' rep_directives("useragent: bot\nDisallow /tmp\nCrawl-delay: 5")
rep_directives <- function(robots) {
  per_body(robots, function(bytes) native_rep_directives_raw(bytes))
}

# Runs `describe_body` on each body of `robots` and binds the tables, with a
# `robots` column in front when several bodies are given.
per_body <- function(robots, describe_body) {
  input <- robots_input(robots)
  if (length(input$bytes) == 0L) {
    # No bodies, no rows: the columns of an empty body, cut to none.
    empty <- describe_body(raw(0))
    return(as_table(lapply(empty, `[`, 0L)))
  }
  tables <- lapply(input$bytes, describe_body)
  if (is.null(input$labels)) return(as_table(tables[[1L]]))
  sizes <- vapply(tables, function(t) length(t[[1L]]), integer(1))
  columns <- lapply(names(tables[[1L]]), function(name) do.call(c, lapply(tables, `[[`, name)))
  names(columns) <- names(tables[[1L]])
  as_table(c(list(robots = rep(input$labels, sizes)), columns))
}
