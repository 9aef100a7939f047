#' List the directives of a robots.txt body (REP reading)
#'
#' Shows what the tolerant REP parser makes of each line: one row per
#' directive, with its line number, its type and its value. Lines without a
#' directive (blank lines, comments, lines that do not split into a key and a
#' value) give no row.
#'
#' Misspelt keys that the parser accepts are listed under the type they stand
#' for (`useragent` as `"user-agent"`, `Site-map` as `"sitemap"`), and any
#' other key is `"unknown"` (the key itself is not listed; see
#' [rep_validate()] for it). Allow, Disallow and unknown values are shown as
#' the matcher sees them: bytes of 0x80 and above percent-encoded, existing
#' escapes upper-cased. User-agent and Sitemap values are shown as written;
#' when they are not valid UTF-8 they come back with the encoding `"bytes"`.
#'
#' @param robots One robots.txt body, as a single string.
#' @return A data frame with the columns `line` (integer), `type` (one of
#'   `"user-agent"`, `"allow"`, `"disallow"`, `"sitemap"`, `"unknown"`) and
#'   `value` (character).
#' @seealso [rep_validate()] for a row per line with the parser's flags.
#' @export
#' @examples
#' body <- readLines(system.file("extdata", "shop.txt", package = "ruleward"))
#' rep_directives(paste(body, collapse = "\n"))
#'
#' rep_directives("useragent: bot\nDisallow /tmp\nCrawl-delay: 5")
rep_directives <- function(robots) {
  robots <- check_string(robots)
  as_table(.Call(`_ruleward_ruleward_collect_directives_`, robots))
}
