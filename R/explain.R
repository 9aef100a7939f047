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
#'   class `"robots_explanations"`. `as.data.frame()` of either gives their
#'   verdict rows.
#' @seealso [robots_compare()] for many URLs side by side; [rep_verdicts()],
#'   [yandex_verdicts()], [bing_verdicts()].
#' @export
#' @examples
#' path <- system.file("extdata", "three-readings.txt", package = "ruleward")
#' site <- robots_read(path)
#' robots_explain(site, "/search/help")
#' as.data.frame(robots_explain(site, c("/search/help", "/private/a")))
#'
#' why <- rep_explain(site, "https://example.org/private/press/2024", "otherbot")
#' why
#' why$rules
robots_explain <- function(robots, urls, agent = NULL) {
  robots_one(robots)
  urls <- check_character(urls, "urls", allow_na = FALSE)
  agent <- check_reading_agents(agent)
  out <- list()
  for (url in urls) {
    for (reading in reading_names) {
      out[[length(out) + 1L]] <- readings[[reading]]$explain(robots, url, agent[[reading]])
    }
  }
  names(out) <- rep(reading_names, length(urls))
  structure(out, class = "robots_explanations")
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
as.data.frame.robots_explanations <- function(x, row.names = NULL, optional = FALSE, ...) {
  parts <- lapply(unclass(x), `[[`, "verdict")
  if (!length(parts)) return(explanation_verdict(character(), character(), character(),
                                                 character(), logical(), integer(),
                                                 character(), character(), character()))
  columns <- lapply(names(parts[[1L]]), function(name) {
    unlist(lapply(parts, `[[`, name), use.names = FALSE)
  })
  names(columns) <- names(parts[[1L]])
  as_table(columns)
}

#' @rdname robots_explain
#' @export
rep_explain <- function(robots, url, agent) {
  input <- robots_one(robots)
  url <- check_string(url)
  agent <- check_string(agent)
  policy <- input$compiled[[1L]] %||% input$bytes[[1L]]
  lines <- rep_body_lines(policy)
  if (!is.na(input$outcome)) return(fetch_explanation("rep", input, url, url, agent, lines))
  data <- rep_explain_data(policy, url, agent)
  v <- data$verdict
  rules <- data$rules
  given <- targets_of(url)
  notes <- if (!identical(given, v$path)) {
    sprintf(paste0("The path %s is compared as %s, and each pattern in the same form ",
                   "(RFC 9309: escapes of unreserved characters decoded, other escapes ",
                   "upper-cased, bytes above 0x7F escaped)."),
            sQuote(printable(given), FALSE), sQuote(printable(v$path), FALSE))
  }
  out <- explanation(
    reading = "rep", url = url, target = v$path, agent = agent, allowed = v$allowed,
    line = v$line, rule = if (is.na(v$line)) NA_character_ else v$rule, status = "evaluated",
    reason = v$reason,
    groups = as_table(list(line = data$groups$line, value = data$groups$value)),
    rules = explained_rules(rules$line, rules$type, rules$pattern, rules$value, rules$priority,
                            rules$decides),
    lines = lines, notes = notes)
  # A crawler's own group that drops the `*` rule deciding this URL.
  out$note <- rep_star_note(policy, url, agent, v)
  # The usage preferences stated for the URL, and the lines that decided,
  # for a body that has usage lines.
  pointer <- if (is.raw(policy)) native_rep_policy_compile(policy) else rep_policy_pointer(policy)
  if (length(native_rep_policy_usage_lines(pointer)$line)) {
    u <- rep_usage(robots, url, agent)
    out$usage <- as_table(list(vocabulary = u$vocabulary, label = u$label,
                               preference = u$preference, line = u$line, status = u$status))
  }
  out
}

# The rules table of every explanation, in one column order.
explained_rules <- function(line = integer(), type = character(), pattern = character(),
                            value = pattern, length = integer(), decides = logical()) {
  as_table(list(line = line, type = type, pattern = pattern, value = value, length = length,
                decides = decides))
}

explanation <- function(reading, url, target, agent, allowed, line, rule, status, reason,
                        groups, rules, lines, notes = NULL) {
  verdict <- explanation_verdict(url, target, agent, reading, allowed, line, rule, status,
                                 reason)
  structure(list(verdict = verdict, groups = groups, rules = rules, lines = lines,
                 notes = as.character(notes)),
            class = "robots_explanation")
}

explanation_verdict <- function(url, target, agent, reading, allowed, line, rule, status,
                                reason) {
  as_table(list(url = url, target = target, agent = agent, reading = reading,
                allowed = allowed, line = line, rule = rule, status = package_status(status),
                reason = package_status(reason)))
}

# A fetched site without a usable body: the outcome is the whole story.
fetch_explanation <- function(reading, input, url, target, agent, lines) {
  allowed <- apply_outcomes(NA, input$outcome)
  unevaluated_explanation(reading, url, target, agent, allowed = allowed,
                          status = input$outcome, lines = lines)
}

# No rule was tried: the status is also the reason, and the group and rule
# tables are empty.
unevaluated_explanation <- function(reading, url, target, agent, allowed, status, lines) {
  explanation(reading, url, target, agent, allowed = allowed, line = NA_integer_,
              rule = NA_character_, status = status, reason = status,
              groups = as_table(list(line = integer(), value = character())),
              rules = explained_rules(), lines = lines)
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
  unlist(lapply(unclass(x), function(e) c(format(e), "")))
}

#' @export
print.robots_explanations <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname robots_explain
#' @export
yandex_explain <- function(robots, url, agent = "Yandex") {
  batch_explain("yandex", function(body, agent, target) {
    native_yandex_explain(body, agent, target)
  }, robots, url, agent)
}

#' @rdname robots_explain
#' @export
bing_explain <- function(robots, url, agent = "bingbot") {
  batch_explain("bing", function(body, agent, target) {
    native_bing_explain(body, agent, target)
  }, robots, url, agent)
}

# The Yandex and Bing explanations: the URL's request target goes to the
# reading's explain routine, which also cuts the body into lines its way.
batch_explain <- function(reading, explain, robots, url, agent) {
  input <- robots_one(robots)
  url <- warn_url_guesses(check_string(url), "url")
  agent <- check_string(agent)
  target <- targets_of(url)
  bytes <- input$bytes[[1L]]
  if (!is.na(input$outcome)) {
    return(fetch_explanation(reading, input, url, target, agent, reading_lines(bytes, reading)))
  }
  res <- explain(bytes, agent, target)
  # These readings compare each pattern as the line has it.
  r <- res$rules
  explanation(reading, url, target, agent, allowed = res$allowed, line = res$line,
              rule = res$rule, status = res$status, reason = res$reason,
              groups = as_table(res$groups[c("line", "value")]),
              rules = explained_rules(r$line, r$type, r$pattern, r$pattern, r$length, r$decides),
              lines = res$lines)
}
