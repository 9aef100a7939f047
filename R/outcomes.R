# Outcomes: how a robots.txt file was got (or not got), the status word that
# says so, and what the readings do with it. This table is the only place
# these decisions are written: fetch, the archive reader, the file reader,
# verdicts, explanations, the survey, the tester page and the help page all
# read it.
#
#   status   the word, in the `status` field of a robots object or the
#            `status` column of a table;
#   kind     "source" for what happened to the file (a robots object's
#            status), "row" for why one row of a table has the answer it has;
#   got      how a file comes to have this status (for the help page);
#   meaning  what it means, in plain words;
#   rows     what every reading does with a URL of such a file: "read" (the
#            rules decide), "allow_all", "disallow_all" (RFC 9309: an
#            unavailable file allows everything, an unreachable one nothing),
#            or "not_evaluated" (no answer can be given).
outcome_table <- local({
  row <- function(status, kind, rows, got, meaning) {
    list(status = status, kind = kind, rows = rows, got = got, meaning = meaning)
  }
  rows <- list(
    row("ok", "source", "read",
        paste("a 2xx response; a file read; text given; a body over `max_bytes` is cut there",
              "and read (`truncated`), whatever its source"),
        "the body's rules decide"),
    row("unavailable", "source", "allow_all",
        paste("a 4xx response other than 429 (and 429 with `rate_limited = \"unavailable\"`);",
              "more than five redirects, a redirect loop, a redirect that cannot be followed"),
        "no robots.txt: crawlers may access everything"),
    row("unreachable", "source", "disallow_all",
        paste("a 5xx response or any other code; 429 (too many requests) by default;",
              "no response (network error, refused connection, timeout); a gzip body cut",
              "short or corrupt"),
        "robots.txt could not be had: crawlers must access nothing"),
    row("redirect_unresolved", "source", "not_evaluated",
        "an archived 3xx whose target the archive does not hold",
        "a redirect whose target the archive does not hold"),
    row("no_capture", "source", "not_evaluated",
        "an archived request without a response",
        "requested, but no response was captured"),
    row("bad_header", "source", "not_evaluated",
        "an archive record without its version line or header end",
        "the archive record's header could not be read"),
    row("bad_length", "source", "not_evaluated",
        "an archive record whose Content-Length is missing or wrong",
        "the archive record's length does not fit the file"),
    row("truncated_file", "source", "not_evaluated",
        "an archive file that ends inside a record",
        "the archive file ends inside the record"),
    row("broken_gzip", "source", "not_evaluated",
        "damaged compressed data in an archive (a bad stream, a failed checksum)",
        "the archive's compressed data is damaged"),
    row("bad_http_header", "source", "not_evaluated",
        "an archived response whose HTTP header is over 256 KiB",
        "the captured response's HTTP header could not be read"),
    row("no_status_line", "source", "not_evaluated",
        "an archived response without an HTTP status line",
        "the captured response has no HTTP status line"),
    row("bad_chunked", "source", "not_evaluated",
        "an archived body whose chunked encoding is damaged",
        "the captured body's chunked encoding is damaged"),
    row("bad_encoding", "source", "not_evaluated",
        "an archived body whose content encoding cannot be undone",
        "the captured body's content encoding could not be undone"),
    row("read_error", "source", "not_evaluated",
        paste("a file that is missing or cannot be read; a chain of symbolic links too long or a loop;",
              "an archive file or URL that could not be read to its end"),
        "the file is missing or could not be read"),
    row("not_a_file", "source", "not_evaluated",
        "a path naming a directory, a FIFO, a socket or a device",
        "the path names a directory, a FIFO, a socket or a device"),
    row("not_robots", "source", "not_evaluated",
        paste("a body that is not robots.txt, told by its first bytes (a file, a folder, text",
              "or bytes given, a survey's bodies): an image or other binary data, gzip data, an",
              "archive, PDF, JSON or XML. A server's 2xx answer, fetched or archived, is never",
              "`not_robots`: RFC 9309 has a crawler follow the rules of what the site serves as",
              "its robots.txt, so it is `ok` and read (none for an image; an HTML page is flagged",
              "in `html`)"),
        "the file is not a robots.txt file"),
    row("no_body", "source", "not_evaluated",
        "a data-frame row without a body",
        "no body was given"),
    row("worker_failed", "source", "not_evaluated",
        "a survey chunk whose worker died twice",
        "the worker surveying the site died twice"),
    row("evaluated", "row", "read", "", "the rules were read and decided"),
    row("empty", "row", "read",
        "a body without bytes (surveys)",
        "the body has no bytes: no rules, everything allowed"),
    row("html", "row", "read",
        "a body that looks like an HTML page (surveys)",
        "the body looks like an HTML page; read as rules all the same"),
    row("missing_url", "row", "not_evaluated", "", "the URL is NA"),
    row("no_robots_file", "row", "not_evaluated", "",
        "no robots.txt was given for the URL's site"),
    row("unsupported_crawler", "row", "not_evaluated", "",
        "this reading does not read robots.txt for this crawler"),
    row("invalid_request_target", "row", "not_evaluated", "",
        "the request target is not one this reading evaluates"),
    row("body_limit_exceeded", "row", "not_evaluated", "",
        "the body is over the reading's size limit"),
    row("line_length_limit_exceeded", "row", "not_evaluated", "",
        "a line is over the reading's line-length limit"),
    row("record_limit_exceeded", "row", "not_evaluated", "",
        "the body has more records than the reading reads"),
    row("rule_limit_exceeded", "row", "not_evaluated", "",
        "the body has more rules than the reading reads"),
    row("request_target_limit_exceeded", "row", "not_evaluated", "",
        "the request target is over the reading's length limit"),
    row("work_limit_exceeded", "row", "not_evaluated", "",
        "matching the URL took more work than the reading allows")
  )
  columns <- c("status", "kind", "rows", "got", "meaning")
  table <- lapply(stats::setNames(nm = columns),
                  function(k) vapply(rows, `[[`, "", k, USE.NAMES = FALSE))
  as_table(table)
})

# Every status word with its meaning, for messages and the tester page.
status_words <- stats::setNames(outcome_table$meaning, outcome_table$status)

# The statuses a robots object can have.
robots_statuses <- function() outcome_table$status[outcome_table$kind == "source"]

# What the readings do with the URLs of a file of each status: "read",
# "allow_all", "disallow_all" or "not_evaluated" (NA for a word the table
# does not hold).
outcome_rows <- function(status) {
  outcome_table$rows[match(status, outcome_table$status)]
}

# The plain-words meaning of each status (NA for a word the table does not
# hold).
outcome_meaning <- function(status) {
  outcome_table$meaning[match(status, outcome_table$status)]
}

# The `allowed` column with the outcome of every row applied: TRUE for the
# rows of files that allow everything, FALSE for those that allow nothing.
apply_outcomes <- function(allowed, status) {
  effect <- outcome_rows(status)
  allowed[effect %in% "allow_all"] <- TRUE
  allowed[effect %in% "disallow_all"] <- FALSE
  allowed
}

# The outcome of an HTTP status code: "ok" (2xx), "redirect" (3xx, for the
# caller to follow or to give up on), "unavailable" (4xx) or "unreachable"
# (5xx, any other code, no code at all). A 429 is `rate_limited`: a site
# that asks a crawler to slow down has not said it has no rules, so it is
# unreachable unless the caller reads it as the 4xx it is.
http_outcome <- function(code, rate_limited = "unreachable") {
  code <- as.integer(code)
  out <- rep("unreachable", length(code))
  out[code %in% 200:299] <- "ok"
  out[code %in% 300:399] <- "redirect"
  out[code %in% 400:499] <- "unavailable"
  out[code %in% 429L] <- rate_limited
  out
}

rate_limited_choices <- c("unreachable", "unavailable")

check_rate_limited <- function(x, arg = substitute(x)) {
  check_choice(x, rate_limited_choices, arg_name(arg))
}

# The outcome table as roxygen sections of the help page ?"verdict-tables",
# made from the table when the documentation is built.
outcome_docs <- function() {
  effect <- c(read = "The rules decide", allow_all = "Every URL is allowed",
              disallow_all = "Every URL is disallowed", not_evaluated = "No answer")
  items <- function(kind) {
    t <- outcome_table[outcome_table$kind == kind, ]
    how <- ifelse(nzchar(t$got), t$got, t$meaning)
    paste(sprintf("* `\"%s\"`: %s. *%s*.", t$status, how, effect[t$rows]), collapse = "\n")
  }
  c(paste0("@section How a file was got, and what the readings do:\n",
           "A file's status (the `status` field of a robots object, and the `status` of ",
           "every row it answers) says how it was got or why it could not be, and decides ",
           "what every reading does with its URLs. As RFC 9309 says, every URL of an ",
           "unavailable site is allowed and every URL of an unreachable one is disallowed; ",
           "a file that could not be read gives no answer.\n\n", items("source")),
    paste0("@section Why a row has its answer:\n", items("row")))
}
