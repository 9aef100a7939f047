#' Validate a robots.txt body line by line (REP reading)
#'
#' One row per line of the body, as the REP parser counts lines (LF, CR and
#' CR LF each end a line; a body ending in a line break has a final empty
#' line): what kind of directive the line holds, its key and value as the
#' parser delivered them, and seven flags that describe the line.
#'
#' The body is read as bytes, so a byte-order mark, NUL bytes or text that is
#' not UTF-8 reach the parser unchanged.
#'
#' @inheritParams rep_verdicts
#' @return A data frame with one row per line and the columns
#'   * `robots` (only when several bodies are given): the body's name, its
#'     source, or its position;
#'   * `line`: the line number;
#'   * `type`: `"user-agent"`, `"allow"`, `"disallow"`, `"sitemap"`,
#'     `"unknown"` or `"none"` (no directive);
#'   * `action`: the key as a fixed word for the four known directives
#'     (whatever its spelling), as written for an unknown key, `""` for none;
#'   * `value`: the value (Allow, Disallow and unknown values percent-encoded
#'     as the matcher sees them); text that is not valid UTF-8 has the
#'     encoding `"bytes"`;
#'   * `is_empty`: nothing but blanks;
#'   * `has_comment`: the line holds a `#`;
#'   * `is_comment`: nothing but blanks and a comment;
#'   * `has_directive`: the line split into a key and a value;
#'   * `is_typo`: the key was accepted as a misspelling (`useragent`,
#'     `dissallow`, ...);
#'   * `line_too_long`: the line was longer than 16,663 bytes and was cut;
#'   * `missing_colon`: no `:`; the line was split at its only run of blanks.
#' @seealso [rep_directives()] for the directives alone.
#' @export
#' @examples
#' rep_validate("User-agent: *\nDissallow: /tmp # old\nCrawl-delay: 5\n")
#'
#' rep_validate(robots_read(system.file("extdata", "messy.txt", package = "ruleward")))
rep_validate <- function(robots) {
  per_body(robots, function(bytes) native_rep_validation_raw(bytes))
}
