# The readings, each described once in a file of its own (reading-rep.R,
# reading-yandex.R, reading-bing.R). Verdicts, the long table, the
# comparison, explanations, the accessors and the survey loop over this
# list, so that a reading or a column is added in one place.
#
# For each reading:
#   title     how printed output names it;
#   agent     the crawler asked about when the caller names none;
#   input     what its rows routine reads: "url" (the URL itself) or
#             "target" (the request target: path and query);
#   columns   its own columns, after the core ones;
#   policies  what its rows routine is handed as `policies` for a
#             question's bodies, given the bodies the question compiled
#             (NULL for those it did not);
#   prepare   its bodies prepared for a survey: list(pointers, repaired),
#             `pointers` handed to the rows routine as `policies` and
#             `repaired` the lines its parser repaired per body (NULL when
#             it does not count them); a reading that reads usage lines
#             adds `usage_lines`, their count per body;
#   same_answers  (prepared, agents) -> for each body `prepare` made (a
#             column) and crawler name, the position of the first name whose
#             answers about the body are the same (names that read the same
#             groups), so that a survey asks only those; NULL when the
#             reading cannot tell;
#   survey_rows   its rows for a survey, which asks each body and crawler a
#             few paths, called as reading_rows() calls the rows routine
#             (with `prepare`'s pointers as `policies`), for an engine that
#             answers a few paths cheaper another way; NULL: reading_rows();
#   explain   its explanation of one URL for one crawler;
#   explanations  its explanations of every URL of a question for one
#             crawler (see explain_question()), as columns
#             (explanation_part());
#   sitemaps  the Sitemap lines it accepts in a body: (line, url);
#   delays    the Crawl-delay lines of a body for a crawler: (line, value,
#             seconds, applies, status);
#   problems  its diagnostics of a body: (line, column, code, severity,
#             message);
#   unused_field  the code of its diagnostic for a field it does not use
#             (NULL for none);
#   usage     whether it reads Content-Usage and Content-Signal lines.
#
# A body asked several questions at once (the tester page's draft: verdicts,
# one explanation, diagnostics) is prepared once per reading and every
# answer read from that (see prepared_body()):
#   prepare_body      (robots, bytes) -> the reading's prepared body;
#   rows_prepared     what its rows routine takes as a policy of a prepared
#                     body;
#   explain_prepared  (prepared body, url, agent) -> explanation;
#   info_prepared     what it holds about the body besides its rules (NULL:
#                     nothing beyond its diagnostics);
#   problems_prepared (prepared body) -> its diagnostics.
# And for saying its diagnostics to a site owner:
#   words       its diagnostic codes in plain words (NULL: its findings are
#               in words already);
#   bom_codes   the codes it gives line 1 when a byte-order mark is read as
#               part of the field name.
# Its rows, the crawlers it reads robots.txt for and the lines it cuts a
# body into are its engine's, asked through the binding's table of the
# readings' operations: reading_rows(), reading_crawlers() and
# reading_lines().
readings <- list(rep = reading_rep, yandex = reading_yandex, bing = reading_bing)

# A reading's verdicts for rows of (body, crawler, input): `index` gives
# each row's body among `bodies`, `inputs` its URL or request target (as
# the reading's `input` says), `detail` one of rows_detail, and `policies`
# what the reading's description prepared of the bodies.
reading_rows <- function(reading, bodies, index, agents, inputs, detail, policies = list()) {
  native_reading_rows(reading, bodies, index, agents, inputs, detail, policies)
}

# The crawler names a reading reads robots.txt for, as its engine gives
# them; NULL when it reads it for any name. An engine's list is fixed when
# it is built, so it is asked once a session.
reading_crawlers <- function(reading) {
  if (is.null(engine_crawlers[[reading]])) {
    engine_crawlers[[reading]] <- list(native_reading_crawlers(reading))
  }
  names <- engine_crawlers[[reading]][[1L]]
  if (length(names)) names else NULL
}
engine_crawlers <- new.env(parent = emptyenv())

# The tables of every reading about one body, stacked with a `reading`
# column first: `part(described, reading)` gives one reading's columns (NULL for
# none), `columns` names them.
by_reading <- function(part, columns) {
  parts <- lapply(reading_names, function(r) part(readings[[r]], r))
  names(parts) <- reading_names
  parts <- parts[!vapply(parts, is.null, NA)]
  sizes <- vapply(parts, function(p) length(p[[columns[[1L]]]]), integer(1))
  out <- lapply(columns, function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE))
  names(out) <- columns
  c(list(reading = rep(names(parts), sizes)), out)
}

reading_names <- names(readings)

# The columns every verdict table starts with, in this order; `robots` only
# when several files are given.
core_columns <- c("robots", "url", "target", "agent", "reading", "allowed", "line", "rule",
                  "status")

# Words the engines use where the package has one of its own.
engine_status_words <- c(unsupported_profile = "unsupported_crawler")

# A status column in the package's vocabulary.
package_status <- function(status) {
  renamed <- status %in% names(engine_status_words)
  if (any(renamed)) status[renamed] <- engine_status_words[status[renamed]]
  status
}

# Readings named by the caller: some of reading_names, each once, in the
# order given.
check_readings <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.character(x) || is.object(x)) {
    stop(sprintf("`%s` must be a character vector, not %s.", arg, describe(x)), call. = FALSE)
  }
  if (anyNA(x)) stop(sprintf("`%s` must not contain NA.", arg), call. = FALSE)
  if (length(x) == 0L) stop(sprintf("`%s` must name at least one reading.", arg), call. = FALSE)
  bad <- x[!(x %in% reading_names)]
  if (length(bad)) {
    stop(sprintf("`%s` must name readings among %s, not %s.", arg, quoted_list(reading_names),
                 show_string(bad[[1L]])), call. = FALSE)
  }
  if (anyDuplicated(x)) stop(sprintf("`%s` must name each reading once.", arg), call. = FALSE)
  x
}

# One crawler name per reading: a named character vector with an element for
# each reading (`defaults`, by default the readings' own crawlers, filling
# the gaps), or one unnamed name for all of them; NULL for the defaults.
check_reading_agents <- function(agent, arg = substitute(agent),
                                 defaults = vapply(readings, `[[`, "", "agent")) {
  arg <- arg_name(arg)
  if (is.null(agent)) return(defaults)
  if (!is.character(agent) || is.object(agent)) {
    stop(sprintf(paste0("`%s` must be a crawler name, or one per reading ",
                        "(c(rep = \"GPTBot\", bing = \"bingbot\")), not %s."), arg, describe(agent)),
         call. = FALSE)
  }
  if (anyNA(agent)) stop(sprintf("`%s` must not contain NA.", arg), call. = FALSE)
  if (length(agent) == 0L) {
    stop(sprintf("`%s` must name at least one crawler.", arg), call. = FALSE)
  }
  given <- names(agent)
  if (is.null(given)) {
    if (length(agent) != 1L) {
      stop(sprintf(paste0("`%s` must be one name, or names for the readings ",
                          "(c(rep = \"GPTBot\", bing = \"bingbot\")), not %d unnamed names."),
                   arg, length(agent)), call. = FALSE)
    }
    out <- rep(unname(agent), length(defaults))
    names(out) <- names(defaults)
    return(check_agents(out, arg))
  }
  if (!all(given %in% reading_names) || anyDuplicated(given)) {
    stop(sprintf("`%s` must be named by readings among %s, each once.", arg,
                 quoted_list(reading_names)), call. = FALSE)
  }
  defaults[given] <- agent
  check_agents(defaults, arg)
}

#' Verdict tables: columns, statuses and how files meet URLs
#'
#' Every verdict function ([rep_verdicts()], [yandex_verdicts()],
#' [bing_verdicts()], [robots_verdicts()], and the comparison
#' [robots_compare()] in its wide form) answers with the same columns and
#' the same words, so that tables of different readings stack with
#' [rbind()].
#'
#' @section Core columns:
#' In this order, followed by the reading's own columns:
#' * `robots`: the file's label, only when several files are given (its
#'   site's origin when files are paired by site; else its name, its source,
#'   or its position);
#' * `url`: the URL as given;
#' * `target`: its request target (path and query), `NA` when it has none;
#' * `agent`: the crawler name asked about;
#' * `reading`: `"rep"`, `"yandex"` or `"bing"`;
#' * `allowed`: `TRUE` when the URL may be fetched, `FALSE` when not, `NA`
#'   when the row was not evaluated;
#' * `line`: the deciding line of the file, `NA` when no line decided;
#' * `rule`: that line's pattern as the reading read it;
#' * `status`: `"evaluated"`, or why the row was not evaluated.
#'
#' @eval outcome_docs()
#' @section How files and URLs are paired:
#' `pairing` decides which file answers which URL, the same way in every
#' verdict function and in [robots_compare()]:
#' * `"site"`: each URL is answered by the file of its own site (scheme,
#'   host and port). A file knows its site when it was fetched with
#'   [robots_fetch()] or is named by its origin, as in
#'   `c("https://a.example" = body_a, "https://b.example" = body_b)`. A URL
#'   whose site has no file gets the status `"no_robots_file"`.
#' * `"each"`: one file for all URLs, or one file per URL (the two are
#'   paired element by element; one of length 1 is recycled).
#' * `"all"`: every file is asked about every URL.
#' * `"auto"` (the default): `"site"` when several files are given and every
#'   one knows its site, `"each"` otherwise.
#'
#' So `rep_verdicts(robots_fetch(urls), urls)` answers each URL from its own
#' site's robots.txt, however many sites there are.
#'
#' @section Crawler names:
#' Crawlers name themselves in robots.txt by a product token, such as
#' `GPTBot` or `bingbot`: letters, digits, `-` and `_`. A full user-agent
#' string (`"GPTBot/1.0"`, `"Mozilla/5.0 (compatible; bingbot/2.0)"`) names
#' no group, so it only ever sees the `*` rules; such names are answered, with
#' a warning that gives the token to use.
#' @name verdict-tables
#' @examples
#' files <- c("https://a.example" = "User-agent: *\nDisallow: /private\n",
#'            "https://b.example" = "User-agent: *\nDisallow: /\n")
#' urls <- c("https://a.example/private/1", "https://b.example/page",
#'           "https://c.example/x")
#' rep_verdicts(files, urls)                       # each URL by its own site's file
#' rep_verdicts(files, urls[1:2], pairing = "all") # every file about every URL
NULL
