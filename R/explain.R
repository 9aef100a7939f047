#' Why a URL got its verdict
#'
#' Explains one verdict: which groups of the file applied to the crawler
#' (their User-agent lines), every Allow and Disallow rule of those groups
#' that matched the URL with its line and pattern, which line decided and
#' why it won. Printed, an explanation is an annotated excerpt of the file;
#' as data, it is a list of data frames for programs.
#'
#' `robots_explain()` explains each of several URLs under all three
#' readings, each reading with its own crawler. Line numbers follow each reading's own line breaks:
#' the REP reading ends a line at LF, CR or CR LF; the Yandex and Bing
#' readings at LF only, so a file with lone CR line ends has fewer lines for
#' them.
#'
#' @section Reasons:
#' * `"longest_match"`: the longest matching pattern decided (Yandex counts
#'   the bytes other than `*` and a final `$`; the others the whole pattern).
#' * `"allow_wins_tie"`: an Allow and a Disallow of the same length matched;
#'   the Allow won.
#' * `"empty_disallow"`: only an empty `Disallow:` matched, which forbids
#'   nothing (the REP reading still names its line; the Yandex reading counts
#'   it as an Allow that matches every URL).
#' * `"empty_allow"`: only an empty `Allow:` matched (REP reading).
#' * `"no_matching_rule"`: groups apply but none of their rules matched:
#'   allowed.
#' * `"no_group"`: no group applies to the crawler: allowed.
#' * `"robots_txt"`: the URL is the robots.txt file itself, which RFC 9309
#'   always allows (REP reading; the rules that match it are still listed,
#'   none deciding).
#' * a status word when the URL was not evaluated (for example
#'   `"unsupported_crawler"`, `"missing_url"`, or the outcome of a
#'   fetch, `"unavailable"` or `"unreachable"`).
#'
#' @inheritParams rep_verdicts
#' @param url One URL (or, for the Yandex and Bing readings, a request
#'   target beginning with `/`).
#' @param agent The crawler's name, one string.
#' @param urls For `robots_explain()`, one or more URLs (or request targets).
#' @param agent The crawler's name, one string. For `robots_explain()`, the
#'   crawler of each reading, as in [robots_compare()]: a named character
#'   vector such as `c(rep = "GPTBot", bing = "bingbot")`, or one name for
#'   all three; by default each reading's own, `"*"`, `"Yandex"` and
#'   `"bingbot"`.
#' @return An object of class `"robots_explanation"`: a list with
#'   * `verdict`: a one-row data frame with the core columns of
#'     [verdict-tables] (`url`, `target`: what the patterns were matched
#'     against, in the form the reading compares, `agent`, `reading`, `allowed`, `line`, `rule`, `status`) and
#'     `reason`;
#'   * `groups`: the User-agent lines of the groups that applied (`line`,
#'     `value`);
#'   * `rules`: the rules of those groups that matched: `line`, `type`,
#'     `pattern` (what was compared with `target`: for the REP reading the
#'     pattern in the form RFC 9309 compares, see [rep_verdicts()], and for an
#'     Allow of an index page the directory rule `dir/$` it implies),
#'     `value` (the line's value as the reading read it, the form `rule`
#'     has), `length` (the pattern's length as the reading counts it: the
#'     longest match compares these), `decides`;
#'   * `lines`: the body's lines as the reading cut them, for the excerpt;
#'   * `notes`: sentences for people, such as the form the URL's path was
#'     compared in when that differs from its request target;
#'   * `usage` (the REP reading, for a body with `Content-Usage` or
#'     `Content-Signal` lines): the URL's usage preferences as [rep_usage()]
#'     gives them (`vocabulary`, `label`, `preference`, `line`, `status`);
#'     printing shows the preferences stated and marks the lines that
#'     decided.
#'
#'   `robots_explain()` returns a list of such objects, three per URL, of
#'   class `"robots_explanations"`, named by reading. Each distinct URL is
#'   explained once, and each element is a small object that shares the
#'   result with the others and makes its fields when they are read, so
#'   that a million URLs fit in memory: `for`, `lapply()`, `[[`, `[`, `$`,
#'   `names()`, `print()`, `format()`, `str()` and `as.list()` see an
#'   explanation as described above, and saved with [saveRDS()] it keeps
#'   what it needs. `as.data.frame()` of either gives their verdict rows.
#' @seealso [robots_compare()] for many URLs side by side; [rep_verdicts()],
#'   [yandex_verdicts()], [bing_verdicts()].
#' @export
#' @examples
#' path <- system.file("extdata", "three-readings.txt", package = "ruleward")
#' site <- robots_read(path)
#' robots_explain(site, "/search/help")
#' many <- robots_explain(site, c("/search/help", "/private/a"))
#' as.data.frame(many)
#' many[[4]]
#' for (e in many[4:6]) print(e$verdict$reason)
#'
#' why <- rep_explain(site, "https://example.org/private/press/2024", "otherbot")
#' why
#' why$rules
robots_explain <- function(robots, urls, agent = NULL) {
  input <- robots_one(robots)
  urls <- check_character(urls, "urls", allow_na = FALSE)
  agent <- check_reading_agents(agent)
  # A list of URLs repeats many of them: each distinct one is explained
  # once, and every URL's explanations are stubs of that shared result,
  # cut when a field is asked for.
  firsts <- native_distinct_strings(urls)
  first <- which(firsts == seq_along(firsts))
  q <- explain_question(input, urls[first], given = urls)
  parts <- lapply(reading_names, function(r) readings[[r]]$explanations(q, agent[[r]]))
  names(parts) <- reading_names
  explanation_stubs(parts, if (length(first) < length(urls)) match(firsts, first))
}

# What the explanations of one body start from: its input, the URLs, and
# the pairs the verdicts would make of them, whose distinct bodies,
# compiled policies and request targets every reading's explanations share.
# `given`: the URLs as the caller gave them, when `urls` are the distinct
# ones among them (warnings speak of what was given).
explain_question <- function(input, urls, given = urls) {
  list(input = input, urls = urls, given = given, pairs = verdict_pairs(input, urls, "each"))
}

#' @rdname robots_explain
#' @param x An explanation, or several from `robots_explain()`.
#' @param row.names,optional,... Ignored; for compatibility with the generic.
#' @export
as.data.frame.robots_explanation <- function(x, row.names = NULL, optional = FALSE, ...) {
  x$verdict
}

#' @rdname robots_explain
#' @export
rep_explain <- function(robots, url, agent) {
  input <- robots_one(robots)
  url <- check_string(url)
  agent <- check_string(agent)
  explanation_objects(rep_explanations(explain_question(input, url), agent))[[1L]]
}

# The REP reading's explanations of every URL of a question for one
# crawler, from one native pass over the URLs: their columns (see
# explanation_part()).
rep_explanations <- function(q, agent) {
  input <- q$input
  urls <- q$urls
  bytes <- input$bytes[[1L]]
  if (!is.na(input$outcome)) {
    return(fetch_explanation_part("rep", input, urls, urls, agent, reading_lines(bytes, "rep")))
  }
  # A policy keeps its lines and its dropped `*` rules, made once for every
  # question asked of it; a body is compiled and listed in one parse, so
  # that the rows, the usage lines and the `*` rules below all ask it.
  policy <- input$compiled[[1L]] %||% rep_prepare(bytes, bytes)
  lines <- rep_body_lines(policy)
  args <- reading_rows_args("rep", q$pairs, agent)
  pointer <- args$policies[[1L]] %||% rep_policy_pointer(policy)
  args$policies <- list(pointer)
  res <- native_rep_explain_rows(args$bodies, args$index, args$agents, args$inputs,
                                 args$policies)
  n <- length(urls)
  given <- pair_targets(q$pairs)
  notes <- rep(NA_character_, n)
  differ <- which(is.na(given == res$path) | given != res$path)
  for (i in differ) {
    notes[i] <- sprintf(paste0("The path %s is compared as %s, and each pattern in the same form ",
                               "(RFC 9309: escapes of unreserved characters decoded, other escapes ",
                               "upper-cased, bytes above 0x7F escaped)."),
                        sQuote(printable(given[[i]]), FALSE), sQuote(printable(res$path[[i]]), FALSE))
  }
  verdict <- list(url = urls, target = res$path, agent = rep.int(agent, n),
                  reading = rep.int("rep", n), allowed = res$allowed, line = res$line,
                  rule = res$rule, status = package_status(res$status),
                  reason = package_status(res$reason))
  extra <- list(note = rep_star_notes(policy, args, agent, res))
  # The usage preferences stated for each URL, and the lines that decided,
  # for a body that has usage lines.
  if (length(native_rep_policy_usage_lines(pointer)$line)) {
    extra$usage <- usage_by_url(q, agent)
  }
  explanation_part(verdict, res$groups[c("row", "line", "value")],
                   res$rules[c("row", "line", "type", "pattern", "value", "length", "decides")],
                   list(lines), rep.int(1L, n), notes, extra)
}

# What rep_explain() adds when the dropped `*` rules decide a URL: the
# verdict of `agent` differs from the `*` groups' verdict, and the rule that
# decides for `*` is one the crawler no longer follows. One pass over the
# URLs for `*` when the crawler leaves `*` rules behind; NA for every URL
# otherwise.
rep_star_notes <- function(robots, args, agent, res) {
  n <- length(res$allowed)
  drops <- rep_star_drops(robots, agent)
  # Names are compared as the REP reading compares them: ASCII case ignored,
  # bytes as they are.
  mine <- Filter(function(x) identical(ascii_lower(x$agent), ascii_lower(agent)), drops)
  out <- rep(NA_character_, n)
  if (!length(mine) || !n) return(out)
  star <- native_rep_explain_rows(args$bodies, args$index, "*", args$inputs, args$policies)
  rules <- mine[[1L]]$rules
  for (i in which(star$allowed != res$allowed & star$line %in% rules$line)) {
    decided <- rules[rules$line == star$line[[i]], ]
    out[i] <- sprintf(paste0("%s has a group of its own (line %d), so the `*` group's %s no ",
                             "longer applies to it: under the `*` rules this URL would be %s"),
                      mine[[1L]]$agent, mine[[1L]]$line, rule_list(decided),
                      if (isTRUE(star$allowed[[i]])) "allowed" else "disallowed")
  }
  out
}

# The usage table of each URL of a question for one crawler, as rep_usage()
# gives it, in the columns an explanation keeps.
usage_by_url <- function(q, agent) {
  u <- usage_table(q$pairs, q$urls, agent)
  # Every row lists its Content-Usage labels, then its Content-Signal ones:
  # a row starts where Content-Usage follows Content-Signal.
  usage <- u$vocabulary == "content-usage"
  row <- cumsum(usage & c(TRUE, !usage[-length(usage)]))
  parts <- split(seq_along(row), factor(row, levels = seq_along(q$urls)))
  lapply(parts, function(at) {
    as_table(list(vocabulary = u$vocabulary[at], label = u$label[at],
                  preference = u$preference[at], line = u$line[at], status = u$status[at]))
  })
}

# The rules table of every explanation, in one column order.
explained_rules <- function(line = integer(), type = character(), pattern = character(),
                            value = pattern, length = integer(), decides = logical()) {
  as_table(list(line = line, type = type, pattern = pattern, value = value, length = length,
                decides = decides))
}

explanation_verdict <- function(url, target, agent, reading, allowed, line, rule, status,
                                reason) {
  as_table(list(url = url, target = target, agent = agent, reading = reading,
                allowed = allowed, line = line, rule = rule, status = package_status(status),
                reason = package_status(reason)))
}

# A fetched site without a usable body: the outcome is the whole story. No
# rule was tried: the status is also the reason, and the group and rule
# tables are empty. One object per URL, or their columns.
fetch_explanations <- function(reading, input, urls, targets, agent, lines) {
  explanation_objects(fetch_explanation_part(reading, input, urls, targets, agent, lines))
}

fetch_explanation_part <- function(reading, input, urls, targets, agent, lines) {
  n <- length(urls)
  status <- rep.int(input$outcome, n)
  verdict <- list(url = urls, target = unlist_targets(targets), agent = rep.int(agent, n),
                  reading = rep.int(reading, n), allowed = apply_outcomes(rep(NA, n), status),
                  line = rep(NA_integer_, n), rule = rep(NA_character_, n),
                  status = package_status(status), reason = package_status(status))
  explanation_part(verdict, list(row = integer(), line = integer(), value = character()),
                   c(list(row = integer()), unclass(explained_rules())), list(lines),
                   rep.int(1L, n), rep(NA_character_, n), list())
}

# Why a verdict was reached; a row that was not evaluated gives its status
# as the reason.
reason_text <- function() c(
  longest_match = "the longest matching pattern decides",
  allow_wins_tie = "an Allow and a Disallow of the same length match: Allow wins",
  empty_disallow = "only an empty Disallow matched, which forbids nothing",
  empty_allow = "only an empty Allow matched",
  no_matching_rule = "groups apply, but none of their rules matches",
  no_group = "no group applies to this crawler",
  robots_txt = "the robots.txt file itself is always allowed (RFC 9309)",
  status_words[names(status_words) != "evaluated"]
)

# A string of the question or of the body as it can be printed: bytes that
# are not UTF-8 text (a Latin-1 URL, a pattern marked "bytes") shown as
# <xx>, as the excerpt shows the body's lines.
printable <- function(x) if (is.na(x)) "NA" else display_text(charToRaw(x))

#' @export
format.robots_explanation <- function(x, ...) {
  # Cut once, then read as a list.
  x <- explanation_made(x)
  v <- x$verdict
  verdict <- if (is.na(v$allowed)) "not evaluated" else if (v$allowed) "allowed" else "disallowed"
  head <- sprintf("%s: %s for %s, %s", readings[[v$reading]]$title,
                  sQuote(printable(v$target), FALSE), sQuote(printable(v$agent), FALSE), verdict)
  why <- reason_text()[v$reason]
  why <- sprintf("  %s%s", v$reason, if (is.na(why)) "" else paste0(": ", why))
  if (isTRUE(!is.na(x[["note"]]))) why <- c(why, paste0("  ", x[["note"]]))
  marks <- list()
  for (i in seq_len(nrow(x$groups))) {
    marks[[as.character(x$groups$line[i])]] <- "group"
  }
  for (i in seq_len(nrow(x$rules))) {
    r <- x$rules[i, ]
    note <- sprintf("%s (pattern of %s)", if (isTRUE(r$decides)) "<- decides" else "matches",
                    plural(r$length, "character"))
    text <- x$lines[r$line]
    if (!is.na(text) && !grepl(printable(r$pattern), text, fixed = TRUE)) {
      note <- sprintf("%s as %s", note, printable(r$pattern))
    }
    key <- as.character(r$line)
    marks[[key]] <- if (is.null(marks[[key]])) note else paste(marks[[key]], note, sep = "; ")
  }
  if (!is.na(v$line) && is.null(marks[[as.character(v$line)]])) {
    marks[[as.character(v$line)]] <- "<- decides"
  }
  usage <- usage_summary(x[["usage"]])
  for (key in names(usage$marks)) {
    marks[[key]] <- if (is.null(marks[[key]])) usage$marks[[key]] else
      paste(marks[[key]], usage$marks[[key]], sep = "; ")
  }
  excerpt <- character()
  if (length(marks)) {
    at <- sort(as.integer(names(marks)))
    width <- nchar(max(at))
    text <- substr(x$lines[at], 1L, 60L)
    text[is.na(text)] <- ""
    pad <- max(nchar(text, "width"))
    rows <- sprintf("  %*d | %s%s  %s", width, at, text,
                    strrep(" ", pad - nchar(text, "width")), unlist(marks[as.character(at)]))
    gap <- c(FALSE, diff(at) > 1L)
    excerpt <- unlist(lapply(seq_along(rows), function(i) c(if (gap[i]) "  ...", rows[i])))
  }
  c(head, why, usage$text, if (length(x$notes)) paste0("  ", x$notes), excerpt)
}

# What an explanation prints of the usage preferences: one line per
# vocabulary that states something, and a mark at each deciding line.
usage_summary <- function(u) {
  out <- list(text = character(), marks = list())
  if (is.null(u)) return(out)
  stated <- !is.na(u$preference)
  for (vocabulary in unique(u$vocabulary[stated])) {
    at <- stated & u$vocabulary == vocabulary
    out$text <- c(out$text, sprintf("  may use (%s): %s", vocabulary,
                                    paste0(u$label[at], "=", u$preference[at], collapse = ", ")))
    for (line in unique(u$line[at])) {
      here <- at & u$line == line
      note <- sprintf("<- usage %s", paste0(u$label[here], "=", u$preference[here],
                                            collapse = ", "))
      key <- as.character(line)
      out$marks[[key]] <- if (is.null(out$marks[[key]])) note else
        paste(out$marks[[key]], note, sep = "; ")
    }
  }
  if (any(u$status == "disallowed") && !any(stated)) {
    out$text <- "  may use: no preference applies, the URL may not be fetched"
  }
  out
}

#' @export
print.robots_explanation <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @export
format.robots_explanations <- function(x, ...) {
  unlist(lapply(explanations_made(x), function(e) c(format(e), "")))
}

#' @export
print.robots_explanations <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname robots_explain
#' @export
yandex_explain <- function(robots, url, agent = "Yandex") {
  batch_explain("yandex", robots, url, agent)
}

#' @rdname robots_explain
#' @export
bing_explain <- function(robots, url, agent = "bingbot") {
  batch_explain("bing", robots, url, agent)
}

# One URL's explanation by the Yandex or the Bing reading.
batch_explain <- function(reading, robots, url, agent) {
  input <- robots_one(robots)
  url <- check_string(url)
  agent <- check_string(agent)
  explanation_objects(readings[[reading]]$explanations(explain_question(input, url), agent))[[1L]]
}

# The Yandex and Bing explanations' columns: the URLs' request targets go
# to the reading's explain rows routine, which also cuts the body into
# lines its way; these readings compare each pattern as the line has it.
batch_explanations <- function(reading, q, agent, explain_rows) {
  input <- q$input
  warn_url_guesses(q$given, "url")
  urls <- q$urls
  targets <- pair_targets(q$pairs)
  if (!is.na(input$outcome)) {
    return(fetch_explanation_part(reading, input, urls, targets, agent,
                                  reading_lines(input$bytes[[1L]], reading)))
  }
  args <- reading_rows_args(reading, q$pairs, agent)
  res <- explain_rows(args$bodies, args$index, args$agents, args$inputs)
  cut_explanation_part(reading, urls, targets, agent, res, res$lines[1L])
}

# Explanations cut from a reading's explain rows (`res`: the verdict
# columns of every URL, and its groups and rules, each row numbering its
# URL), the body's `lines` beside them. These readings compare each pattern
# as the line has it. One object per URL, or their columns.
cut_explanations <- function(reading, urls, targets, agent, res, lines) {
  explanation_objects(cut_explanation_part(reading, urls, targets, agent, res, lines))
}

cut_explanation_part <- function(reading, urls, targets, agent, res, lines) {
  n <- length(urls)
  verdict <- list(url = urls, target = unlist_targets(targets), agent = rep.int(agent, n),
                  reading = rep.int(reading, n), allowed = res$allowed, line = res$line,
                  rule = res$rule, status = package_status(res$status),
                  reason = package_status(res$reason))
  r <- res$rules
  explanation_part(verdict, res$groups[c("row", "line", "value")],
                   list(row = r$row, line = r$line, type = r$type, pattern = r$pattern,
                        value = r$pattern, length = r$length, decides = r$decides),
                   lines, rep.int(1L, n), rep(NA_character_, n), list())
}
