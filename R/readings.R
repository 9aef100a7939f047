# The three readings, each described once. Verdicts, the long table, the
# comparison, explanations and the accessors loop over this list, so that a
# reading or a column is added in one place.
#
# For each reading:
#   title     how printed output names it;
#   agent     the crawler asked about when the caller names none;
#   crawlers  the names it reads robots.txt for (NULL: any name);
#   input     what its rows routine reads: "url" (the URL itself) or
#             "target" (the request target: path and query);
#   columns   its own columns, after the core ones;
#   rows      its rows routine: (bodies, body_index, agents, inputs, raw,
#             policies) -> columns; `policies` holds compiled REP policies
#             and is ignored by the other readings;
#   explain   its explanation of one URL for one crawler;
#   sitemaps  the Sitemap lines it accepts in a body: (line, url);
#   delays    the Crawl-delay lines of a body for a crawler: (line, value,
#             seconds, applies, status);
#   problems  its diagnostics of a body: (line, column, code, severity,
#             message).
#
# A body asked several questions at once (the tester page's draft: verdicts,
# one explanation, diagnostics) is prepared once per reading and every
# answer read from that (see prepared_body()):
#   prepare           (robots, bytes) -> the reading's prepared body;
#   rows_prepared     what its rows routine takes of a prepared body;
#   explain_prepared  (prepared body, url, agent) -> explanation;
#   info_prepared     what the reading holds about the body besides its
#                     rules (NULL: nothing beyond its diagnostics);
#   problems_prepared (prepared body) -> its diagnostics.
# And for saying its diagnostics to a site owner:
#   words       its diagnostic codes in plain words (NULL: its findings are
#               in words already);
#   bom_codes   the codes it gives line 1 when a byte-order mark is read
#               as part of the field name;
#   unused_code the code of a line whose field it does not use.
readings <- list(
  rep = list(
    title = "REP reading", agent = "*", crawlers = NULL, input = "url",
    columns = c("rule_type", "decided_by"),
    rows = function(bodies, index, agents, inputs, raw, policies) {
      native_rep_rows(bodies, index, agents, inputs, raw, policies)
    },
    explain = function(...) rep_explain(...),
    sitemaps = function(bytes) {
      r <- rep_info_data(bytes, "*")
      r <- r[r$type == "sitemap", ]
      list(line = r$line, url = r$value)
    },
    delays = function(bytes, agent) {
      # Every Crawl-delay line, as the other readings list theirs. The REP
      # reading has no rule for Crawl-delay: the delays shown as applying
      # are those of the groups its verdicts come from; the others stand in
      # other crawlers' groups.
      d <- rep_directives(bytes)
      d <- d[d$type == "unknown" & ascii_lower(d$key) == "crawl-delay", ]
      r <- rep_info_data(bytes, agent)
      r <- r[r$type == "crawl-delay", ]
      scope <- r$scope[match(d$line, r$line)]
      scope[is.na(scope)] <- "other_group"
      list(line = d$line, value = d$value, seconds = suppressWarnings(as.numeric(d$value)),
           applies = scope %in% c("specific", "global"), status = scope)
    },
    problems = function(bytes) rep_diagnostics(bytes),
    # The compiled policy keeps the REP listings of its bytes too.
    prepare = function(robots, bytes) rep_prepare(robots, bytes),
    rows_prepared = function(p) rep_policy_pointer(p),
    explain_prepared = function(body, url, agent) rep_explain(body$prepared$rep, url, agent),
    info_prepared = function(p) NULL,
    problems_prepared = function(body) {
      rep_diagnostics(body$prepared$rep, function(r) prepared_problems(body, r))
    },
    words = NULL, bom_codes = character(), unused_code = NA_character_
  ),
  yandex = list(
    title = "Yandex reading", agent = "Yandex", crawlers = c("Yandex", "YandexAdditionalBot"),
    input = "target", columns = c("rule_type", "decided_by"),
    rows = function(bodies, index, agents, inputs, raw, policies) {
      if (length(policies)) {
        return(native_yandex_prepared_rows(bodies, index, agents, inputs, raw, policies))
      }
      native_yandex_rows(bodies, index, agents, inputs, raw)
    },
    explain = function(...) yandex_explain(...),
    sitemaps = function(bytes) native_yandex_info(bytes)$sitemaps,
    delays = function(bytes, agent) {
      # Read and ignored: they never apply.
      y <- native_yandex_info(bytes)$crawl_delays
      list(line = y$line, value = y$value, seconds = suppressWarnings(as.numeric(y$value)),
           applies = rep(FALSE, length(y$line)), status = y$status)
    },
    problems = function(bytes) native_yandex_info(bytes)$diagnostics,
    prepare = function(robots, bytes) native_yandex_prepare(bytes),
    rows_prepared = function(p) p,
    explain_prepared = function(body, url, agent) {
      batch_explain("yandex", function(bytes, agent, target) {
        native_yandex_prepared_explain(body$prepared$yandex, agent, target)
      }, body$robots, url, agent)
    },
    info_prepared = function(p) native_yandex_prepared_info(p),
    problems_prepared = function(body) prepared_info(body, "yandex")$diagnostics,
    # What the engine's codes mean to a site owner; a code without words
    # here shows the engine's message.
    words = c(
      invalid_line = "no colon, or nothing before it: the line is left out",
      rule_without_user_agent = paste0("the rule comes before any User-agent line, so it belongs ",
                                       "to no group and applies to no crawler"),
      empty_user_agent = "a User-agent line without a name: the line is left out",
      invalid_value = "a value this field does not take: the line is left out",
      unsupported_directive = "the Yandex reading does not use this field: it skips the line",
      ignored_directive = "the Yandex reading reads Crawl-delay but never applies it"
    ),
    bom_codes = c("invalid_line", "unsupported_directive"),
    unused_code = "unsupported_directive"
  ),
  bing = list(
    title = "Bing reading", agent = "bingbot", crawlers = c("bingbot", "adidxbot"),
    input = "target", columns = c("rule_type", "decided_by", "parse_status"),
    rows = function(bodies, index, agents, inputs, raw, policies) {
      if (length(policies)) {
        return(native_bing_prepared_rows(bodies, index, agents, inputs, raw, policies))
      }
      native_bing_rows(bodies, index, agents, inputs, raw)
    },
    explain = function(...) bing_explain(...),
    sitemaps = function(bytes) bing_info(bytes)$sitemaps,
    delays = function(bytes, agent) {
      b <- native_bing_info(bytes, agent)$crawl_delays
      list(line = b$line, value = b$value, seconds = b$seconds, applies = b$applies,
           status = b$status)
    },
    problems = function(bytes) bing_info(bytes)$diagnostics,
    prepare = function(robots, bytes) native_bing_prepare(bytes),
    rows_prepared = function(p) p,
    explain_prepared = function(body, url, agent) {
      batch_explain("bing", function(bytes, agent, target) {
        native_bing_prepared_explain(body$prepared$bing, agent, target)
      }, body$robots, url, agent)
    },
    info_prepared = function(p) native_bing_prepared_info(p, NA_character_),
    problems_prepared = function(body) prepared_info(body, "bing")$diagnostics,
    words = c(
      unrecognized_field = "the Bing reading does not use this field: it skips the line",
      missing_separator = "no colon: the line is left out",
      empty_field_name = "nothing before the colon: the line is left out",
      non_ascii_field_name = "the field name holds bytes outside ASCII: the line is left out",
      empty_user_agent = "a User-agent line without a name: the line is left out",
      detached_access_rule = paste0("the rule comes before any User-agent line, so it belongs ",
                                    "to no group and applies to no crawler"),
      empty_access_path = "a rule without a path: the Bing reading leaves it out",
      access_path_without_slash = paste0("the path does not begin with \"/\": the Bing reading ",
                                         "leaves the rule out"),
      empty_sitemap = "a Sitemap line without a URL",
      empty_crawl_delay = "a Crawl-delay line without a value",
      invalid_crawl_delay = "the Crawl-delay is not a number of seconds: it is left out",
      crawl_delay_out_of_range = "the Crawl-delay is too large to read: it is left out"
    ),
    bom_codes = c("non_ascii_field_name", "unrecognized_field", "empty_field_name"),
    unused_code = "unrecognized_field"
  )
)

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

# "\"a\", \"b\" and \"c\"".
quoted_list <- function(x) {
  words <- paste0("\"", x, "\"")
  if (length(words) == 1L) return(words)
  paste(paste(words[-length(words)], collapse = ", "), "and", words[length(words)])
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
