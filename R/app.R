#' Try a robots.txt draft in the browser
#'
#' Opens a local web page for testing a robots.txt file before it is
#' published: type a URL, pick a crawler, and see at once whether each of
#' the three readings (REP, Yandex, Bing) allows it, the line that decides
#' highlighted in the draft, and why in plain words. Below, the verdicts for
#' many URLs and crawlers, what each reading finds wrong in the file, and
#' what publishing the draft would change against the live file.
#'
#' @section The page:
#' * **Test a URL** (at the top, beside the draft): a URL and a crawler; for
#'   each reading, allowed or not, the deciding line and the reason, with
#'   the lines that took part. After a fetch, the live file's answer stands
#'   beside the draft's.
#' * **Draft**: an editor with line numbers, the deciding lines marked. A
#'   file loaded from an upload or the bundled examples keeps its exact
#'   bytes (a byte-order mark, CR LF line ends, Latin-1 text) until it is
#'   edited; an edited draft keeps the file's line ends, byte-order mark and
#'   encoding where its text allows it. "Download draft" saves those bytes. A
#'   file holding NUL bytes is shown but not editable.
#' * **Live file**: "Fetch" gets a site's robots.txt the way
#'   [robots_fetch()] does and keeps it beside the draft, never in its
#'   place; its outcome (unavailable, unreachable, rate-limited, cut short,
#'   an HTML page) is shown with what it means for crawlers, and applied to
#'   the live verdicts. "Edit the live file" copies it into the draft.
#' * **Verdicts**: URLs, one per line (full URLs or paths: the Yandex and
#'   Bing readings need a URL with `://` or a path beginning with `/`; at
#'   most 20,000 are tested), and crawlers: presets and names of your own.
#'   A name that is not a product token (letters, digits, `-` and `_`, such
#'   as `GPTBot`; not `GPTBot/1.0`) is tested as given, with a note. One row
#'   per URL, crawler and reading; a reading that does not read robots.txt
#'   for a crawler gives no rows for it, only a note. Filter by crawler,
#'   reading, verdict, or rows where the readings disagree (`agree` compares
#'   the readings that evaluated the row); sort by a column, page through,
#'   download the rows as CSV. Selecting a row (a click, or Enter on its URL;
#'   the arrow keys move between rows) shows its answer at the top.
#' * **Diagnostics**: what each reading finds in the file, in plain words,
#'   each line linked to the editor.
#' * **Draft vs live**: the verdicts that publishing the draft would change,
#'   grouped as [robots_changes()] groups them (by the line that causes
#'   them, the draft's else the live file's, and by crawler, largest
#'   first), filtered by crawler, reading and cause; each group unfolds to
#'   its URLs.
#'
#' The page's address keeps the draft, the URLs and the crawlers, so a
#' reload or a shared link brings them back; a draft too big for an address
#' (links are kept under 8,000 characters) is left out, and the page says
#' so.
#'
#' @section Safety:
#' The page answers only itself: a connection from a page of another origin
#' (another site, or another port of this machine) is refused. Fetches go
#' only to the site asked for: a redirect to another site is not followed
#' but offered, and unless `fetch_local = TRUE`, a host that is or resolves
#' to an address of this machine or of a private network is refused, so that
#' no page can use the tester to read local services.
#'
#' @param robots The file to start with: a body as [rep_verdicts()] takes it
#'   (a string, a raw vector, a `robots` object from [robots_read()] or
#'   [robots_fetch()]). A fetched object is the live file, and its body
#'   (when it has one) the first draft. `NULL` starts with a bundled example.
#' @param urls URLs (or paths) to start with, a character vector; `NULL`
#'   gives a few that suit the example. The first is the one tested at the
#'   top.
#' @param agent Crawler names to start with; `NULL` picks `adidxbot`,
#'   `bingbot`, `Yandex`, `GPTBot` and `otherbot`. The first is the one
#'   tested at the top.
#' @param host The address to listen on: `"127.0.0.1"` keeps the page on
#'   this machine. The page answers requests for that address (and for
#'   `localhost`, on `"127.0.0.1"`, `"::1"` and `"localhost"`) at its port
#'   only; any other address (`"0.0.0.0"`, a network address) needs the
#'   names the page is reached by in `allowed_hosts`.
#' @param allowed_hosts Host names (optionally `name:port`) the page may be
#'   reached by besides its own loopback address: a character vector, needed
#'   when `host` is not a loopback address. A name without a port is
#'   accepted at the page's port or with none (as a proxy in front of the
#'   page may send it).
#' @param fetch_local `TRUE` to let the page fetch robots.txt from this
#'   machine and private networks (`localhost`, `127.0.0.1`, `10.x`,
#'   `192.168.x`, ...), for testing a site served there.
#' @param ... Passed to [shiny::runApp()] when the app runs, for example
#'   `port` and `launch.browser`.
#' @return A Shiny app object; printing it (as happens at the console, or
#'   with `Rscript -e 'ruleward::robots_app()'`) runs the app until it is
#'   stopped. [shiny::runApp()] runs it too.
#' @seealso [robots_explain()], [robots_verdicts()] and
#'   [robots_diagnostics()] for the same answers as data.
#' @export
#' @examples
#' if (interactive() && requireNamespace("shiny", quietly = TRUE)) {
#'   robots_app()
#'
#'   # A file of your own, some URLs, and a port to reach the page on.
#'   shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#'   robots_app(shop, c("https://shop.example/cart/", "/search?q=socks"), port = 8080)
#' }
#' # From a shell:  Rscript -e 'ruleward::robots_app(port = 8080)'
robots_app <- function(robots = NULL, urls = NULL, agent = NULL, host = "127.0.0.1",
                       fetch_local = FALSE, allowed_hosts = NULL, ...) {
  if (!requireNamespace("shiny", quietly = TRUE)) {
    stop(paste0("robots_app() needs the shiny package: install it with ",
                "install.packages(\"shiny\") (on Debian: apt install r-cran-shiny)."),
         call. = FALSE)
  }
  host <- check_string(host)
  fetch_local <- check_flag(fetch_local)
  allowed_hosts <- check_allowed_hosts(allowed_hosts, host)
  start <- app_start(robots, urls, agent)
  start$host <- host
  start$allowed_hosts <- allowed_hosts
  start$fetch_local <- fetch_local
  # Uploads up to the limit while the app runs, and the option as it was
  # afterwards.
  on_start <- function() {
    old <- options(shiny.maxRequestSize = app_limits$upload)
    shiny::onStop(function() options(old))
  }
  shiny::shinyApp(app_ui(start), app_server(start), onStart = on_start,
                  enableBookmarking = "url", options = c(list(host = host), list(...)))
}

# Limits that keep the page responsive and its address shareable. A draft
# from a link is held to the upload limit, and a link's packed values to
# the address limit, before anything is decoded.
app_limits <- list(urls = 20000L, agents = 20L, page = 50L, address = 8000L,
                   upload = 10 * 1024^2, draft = 10 * 1024^2, fetch_seconds = 10)

# Line ends as the page names them.
eol_name <- c("\n" = "LF", "\r\n" = "CRLF")
eol_bytes <- c(LF = "\n", CRLF = "\r\n")

# The crawlers offered as presets, by kind: the readings' own (from their
# descriptions), other search crawlers, AI crawlers.
app_presets <- function() list(
  own = unique(unlist(lapply(reading_names, reading_crawlers), use.names = FALSE)),
  search = c("Applebot", "DuckDuckBot", "Baiduspider"),
  ai = c("GPTBot", "ClaudeBot", "CCBot", "Applebot-Extended", "PerplexityBot", "Bytespider")
)
app_preset_labels <- c(own = "The readings' own crawlers", search = "Other search crawlers",
                       ai = "AI crawlers")

app_examples <- function() {
  files <- list.files(system.file("extdata", package = "ruleward"), pattern = "[.]txt$",
                      full.names = TRUE)
  stats::setNames(files, basename(files))
}

# What the page starts with: the draft's source, its text, the URLs, the
# crawlers, and the live file when the body was fetched. A fetched file
# without a body (unavailable, unreachable) is the live file only: the
# draft starts empty.
app_start <- function(robots, urls, agent) {
  live <- NULL
  if (is.null(robots)) {
    path <- app_examples()[["three-readings.txt"]]
    source <- draft_source(read_file(path)$bytes, "example three-readings.txt")
    if (is.null(urls)) {
      urls <- c("https://example.org/private/report", "https://example.org/",
                "https://example.org/private/press/2024", "https://example.org/search?q=rain",
                "https://example.org/search/help", "https://example.org/drafts/plan.html",
                "https://example.org/files/annual.pdf", "https://example.org/shop/cart?id=7")
    }
  } else {
    # One fetched site comes as a list of one.
    if (inherits(robots, "robots_list") && length(robots) == 1L) robots <- robots[[1L]]
    input <- robots_one(robots)
    origin <- if (is_robots(robots)) robots$source else "the robots argument"
    if (is_robots(robots) && !is.na(robots$url %||% NA)) live <- robots
    if (!is.null(live) && live$status != "ok") origin <- "a new file"
    source <- draft_source(input$bytes[[1L]], origin)
  }
  urls <- check_character(urls %||% character(), "urls", allow_na = FALSE)
  agent <- agent %||% c("adidxbot", "bingbot", "Yandex", "GPTBot", "otherbot")
  agent <- check_character(agent, "agent", allow_na = FALSE)
  list(source = source, urls = urls, agent = agent, live = live)
}

# ---- The draft's bytes ------------------------------------------------------

# A file as the editor shows it, and what it takes to give its bytes back:
# the text (line ends as line feeds, as a browser's text area holds them;
# no byte-order mark), the encoding it was read in, the byte-order mark and
# the line end to put back. Bytes that are not UTF-8 are read as Latin-1,
# where every byte is a character; NUL bytes cannot travel through a text
# area, so such a file is shown but not editable.
draft_form <- function(bytes) {
  bom <- length(bytes) >= 3L && identical(bytes[1:3], as.raw(c(0xef, 0xbb, 0xbf)))
  rest <- if (bom) bytes[-(1:3)] else bytes
  n <- length(rest)
  # Byte counts in one pass: %in% and == on raw vectors go through
  # character strings, which a 500 KB draft makes slow.
  counts <- tabulate(as.integer(rest) + 1L, 256L)
  nul <- counts[1L]
  lf <- counts[0x0a + 1L]
  crlf <- if (n > 1L && counts[0x0d + 1L] > 0L) {
    length(grepRaw("\r\n", rest, fixed = TRUE, all = TRUE))
  } else {
    0L
  }
  eol <- if (crlf > 0L && crlf >= lf - crlf) "\r\n" else "\n"
  text <- rawToChar(if (nul) rest[rest != as.raw(0L)] else rest)
  encoding <- "UTF-8"
  Encoding(text) <- "UTF-8"
  if (!validUTF8(text)) {
    encoding <- "latin1"
    text <- iconv(text, "latin1", "UTF-8")
  }
  if (counts[0x0d + 1L] > 0L) text <- gsub("\r\n?", "\n", text, perl = TRUE)
  controls <- sum(counts[1:32]) - sum(counts[c(0x09, 0x0a, 0x0d) + 1L])
  list(text = text, encoding = encoding, bom = bom, eol = eol, nul = nul, cr = counts[0x0d + 1L],
       binary = nul > 0L || controls > max(8L, n %/% 10L))
}

# `like`: the line end and encoding to keep where the bytes cannot tell
# (no line break; nothing but ASCII), so that a choice made in the page
# outlives an empty or one-line draft.
draft_source <- function(bytes, origin, like = NULL) {
  form <- draft_form(bytes)
  if (!is.null(like)) {
    if (!any(bytes == as.raw(0x0a) | bytes == as.raw(0x0d))) form$eol <- like$eol
    if (!any(bytes >= as.raw(0x80))) form$encoding <- like$encoding
  }
  list(bytes = bytes, form = form, origin = origin)
}

# The bytes of the draft: the source's own bytes while the editor holds its
# text unchanged; once edited, the text encoded back the source's way (its
# line ends, byte-order mark and encoding; UTF-8 where Latin-1 cannot hold a
# character typed in).
draft_bytes <- function(text, source) {
  text <- editor_text(text)
  if (is.null(text)) return(source$bytes)
  if (!is.null(source) && identical(text, source$form$text)) return(source$bytes)
  encode_draft(text, source$form %||% list(eol = "\n", bom = FALSE, encoding = "UTF-8"))
}

encode_draft <- function(text, form) {
  if (form$eol != "\n") text <- gsub("\n", form$eol, text, fixed = TRUE)
  out <- NULL
  if (form$encoding == "latin1") {
    latin <- iconv(text, "UTF-8", "latin1", toRaw = TRUE)[[1L]]
    if (!is.null(latin)) out <- latin
  }
  if (is.null(out)) out <- charToRaw(text)
  if (form$bom) out <- c(as.raw(c(0xef, 0xbb, 0xbf)), out)
  out
}

# The editor's text as a browser's text area gives it: UTF-8, line feeds.
editor_text <- function(text) {
  if (is.null(text)) return(NULL)
  gsub("\r\n?", "\n", enc2utf8(text), perl = TRUE)
}

# One line describing the draft's bytes.
draft_summary <- function(bytes, form, source, edited) {
  parts <- c(sprintf("%s bytes", format(length(bytes), big.mark = ",")),
             if (form$encoding == "latin1") "Latin-1 (not UTF-8)" else "UTF-8",
             if (form$cr > 0L) {
               if (form$eol == "\r\n") "CR LF line ends" else "CR in line ends"
             },
             if (form$bom) "byte-order mark",
             if (form$nul) sprintf("%d NUL bytes", form$nul))
  sprintf("%s; from %s%s", paste(parts, collapse = ", "), source$origin,
          if (edited) ", edited" else "")
}

# ---- Questions --------------------------------------------------------------

# The URLs of the text area: one per line, blanks around them dropped.
app_urls <- function(text, limit = app_limits$urls) {
  text <- enc2utf8(text %||% "")
  urls <- trimws(strsplit(text, "\r\n|\r|\n", perl = TRUE)[[1L]])
  urls <- urls[nzchar(urls)]
  total <- length(urls)
  list(urls = utils::head(urls, limit), total = total)
}

# The crawler names: the ticked presets, then names of one's own separated
# by commas or line breaks; each name once.
app_agents <- function(presets, other, limit = app_limits$agents) {
  own <- trimws(strsplit(enc2utf8(other %||% ""), "[,\r\n]+", perl = TRUE)[[1L]])
  names <- unique(c(unlist(presets), own[nzchar(own)]))
  list(names = utils::head(names, limit), total = length(names),
       not_tokens = names[!is_product_token(names)])
}

# The page says itself which names are not product tokens.
quiet_tokens <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl("not (a product token|product tokens)", conditionMessage(w))) {
      invokeRestart("muffleWarning")
    }
  })
}

# The package's warnings about the page's questions (URLs it had to guess
# at) become notes on the page, in the package's words, with the URL field
# named as the page names it: the value gets them as its "notes".
page_notes <- function(expr) {
  notes <- character()
  value <- withCallingHandlers(quiet_tokens(expr), warning = function(w) {
    notes <<- c(notes, sub("^`urls?` holds", "The URLs hold", conditionMessage(w)))
    invokeRestart("muffleWarning")
  })
  if (!is.null(value)) attr(value, "notes") <- unique(notes)
  value
}

# The verdicts of every reading for every URL and crawler, from the
# package's pipeline: one row per (URL, crawler, reading), the readings of
# a question next to each other. `agree` is TRUE where every reading that
# evaluated the (URL, crawler) gave the same verdict, FALSE where they
# differ, NA where fewer than two evaluated it: a reading that does not
# read robots.txt for the crawler has no say.
app_verdicts <- function(robots, urls, agents) {
  if (length(agents) == 0L) {
    return(as_table(list(url = character(), target = character(), agent = character(),
                         reading = character(), allowed = logical(), line = integer(),
                         rule = character(), status = character(), agree = logical())))
  }
  out <- page_notes(robots_verdicts(robots, urls, agents, pairing = "each"))
  notes <- attr(out, "notes")
  out <- out[c("url", "target", "agent", "reading", "allowed", "line", "rule", "status")]
  # Rows come by URL and crawler, each with its readings together.
  allowed <- out$allowed
  allowed[out$status == "unsupported_crawler"] <- NA
  allowed <- matrix(allowed, ncol = length(reading_names), byrow = TRUE)
  out$agree <- rep(readings_agree(allowed), each = length(reading_names))
  attr(out, "notes") <- notes
  out
}

# The table as the page shows it: the rows of crawlers a reading does not
# read robots.txt for folded away (the note says which), then the filters.
# `live`: the live file's table for the same questions, whose verdict and
# status stand beside the draft's.
app_table <- function(tab, live = NULL, agent = "", reading = "", verdict = "",
                      disagree = FALSE) {
  if (!is.null(live)) {
    tab$live <- live$allowed
    tab$live_status <- live$status
  }
  keep <- tab$status != "unsupported_crawler"
  if (nzchar(agent %||% "")) keep <- keep & tab$agent == agent
  if (nzchar(reading %||% "")) keep <- keep & tab$reading == reading
  verdict <- verdict %||% ""
  if (verdict == "allowed") keep <- keep & tab$allowed %in% TRUE
  if (verdict == "disallowed") keep <- keep & tab$allowed %in% FALSE
  if (verdict == "none") keep <- keep & is.na(tab$allowed)
  if (isTRUE(disagree)) keep <- keep & tab$agree %in% FALSE
  tab[keep, , drop = FALSE]
}

# One note for the rows folded away: for each reading, the crawlers it does
# not read robots.txt for, and the crawlers it does read it for.
fold_note <- function(tab) {
  unread <- tab$status == "unsupported_crawler"
  if (!any(unread)) return(NULL)
  parts <- vapply(intersect(reading_names, unique(tab$reading[unread])), function(r) {
    names <- unique(tab$agent[unread & tab$reading == r])
    sprintf("the %s reads robots.txt only for %s, so it has no verdict for %s",
            readings[[r]]$title, word_list(reading_crawlers(r)), word_list(names))
  }, "")
  sprintf("Not shown: %s rows. %s.", format(sum(unread), big.mark = ","),
          upper_first(paste(parts, collapse = "; ")))
}

upper_first <- function(x) paste0(toupper(substring(x, 1L, 1L)), substring(x, 2L))

# The rows whose verdict the draft changes against the live file: allowed
# where it was not, or the other way, or evaluated where it was not (the
# tables come from the same URLs and crawlers, so their rows line up). With
# the two bodies, each change has its cause as robots_changes() gives it:
# `cause` ("new" for the draft, "old" for the live file), `line`, `text`.
app_changes <- function(draft, live, draft_bytes = raw(0), live_bytes = raw(0)) {
  changed <- which(verdicts_differ(live$allowed, live$status, draft$allowed, draft$status))
  reading <- draft$reading[changed]
  text_of <- function(bytes, line) {
    out <- rep(NA_character_, length(line))
    for (r in unique(reading[!is.na(line)])) {
      at <- which(reading == r & !is.na(line))
      out[at] <- reading_lines(bytes, r)[line[at]]
    }
    out
  }
  out <- list(url = draft$url[changed], agent = draft$agent[changed], reading = reading,
              live_allowed = live$allowed[changed], live_line = live$line[changed],
              live_status = live$status[changed],
              draft_allowed = draft$allowed[changed], draft_line = draft$line[changed],
              draft_status = draft$status[changed])
  cause <- change_causes(list(
    url = out$url, new_line = out$draft_line, old_line = out$live_line,
    new_text = text_of(draft_bytes, out$draft_line), old_text = text_of(live_bytes, out$live_line),
    new_status = out$draft_status, old_status = out$live_status))
  as_table(c(out, list(cause = cause$cause, line = cause$cause_line, text = cause$cause_text)))
}

# The changes a filter keeps, grouped as summary.robots_changes() groups
# them: `rows` (the changes kept), `groups` (their groups, largest first,
# each with its rows) and `all` (the groups of every change, for the count).
# `line` is a cause as change_cause_choices() names it.
app_change_groups <- function(ch, agent = "", reading = "", line = "") {
  group_of <- function(x) {
    summary(structure(as_table(list(cause = x$cause, cause_line = x$line, cause_text = x$text,
                                    agent = x$agent, reading = x$reading, url = x$url,
                                    new_allowed = x$draft_allowed)),
                      class = c("robots_changes", "data.frame")))
  }
  keep <- rep(TRUE, nrow(ch))
  if (nzchar(agent %||% "")) keep <- keep & ch$agent == agent
  if (nzchar(reading %||% "")) keep <- keep & ch$reading == reading
  if (nzchar(line %||% "")) keep <- keep & change_cause_key(ch) == line
  rows <- ch[keep, , drop = FALSE]
  list(rows = rows, groups = group_of(rows), all = group_of(ch))
}

# A cause as the filter names it: "new 5", "old 2", "old file".
change_cause_key <- function(ch) {
  paste(ch$cause, ifelse(is.na(ch$line), "file", ch$line))
}

# The causes of the changes, as filter choices labelled for people, in the
# order of the files' lines (the draft's first).
change_cause_choices <- function(ch) {
  if (is.null(ch) || !nrow(ch)) return(character())
  key <- change_cause_key(ch)
  first <- !duplicated(key)
  ord <- order(ch$cause[first] != "new", ch$line[first])
  label <- change_cause_label(ch$cause[first], ch$line[first], ch$text[first])
  stats::setNames(key[first], label)[ord]
}

change_cause_label <- function(cause, line, text) {
  file <- ifelse(cause == "new", "Draft", "Live file")
  text[is.na(text)] <- ""
  ifelse(is.na(line), sprintf("%s: %s", file, sub("^file ", "", text)),
         sprintf("%s line %d: %s", file, line, text))
}

# The groups of changes, each unfolding to its URLs: at most a page of
# groups, and a page of URLs in each.
html_change_groups <- function(rows, groups) {
  if (!nrow(groups)) {
    return(shiny::p(class = "rw-hint", id = "rw-changes-empty",
                    "Publishing the draft changes no verdict."))
  }
  per <- app_limits$page
  shown <- seq_len(min(nrow(groups), per))
  members <- attr(groups, "rows")
  verdict <- function(x) ifelse(is.na(x), "no verdict", ifelse(x, "allowed", "disallowed"))
  items <- vapply(shown, function(g) {
    at <- members[[g]]
    listed <- utils::head(at, per)
    urls <- sprintf(paste0("<li><code class=\"rw-url\">%s</code> <span class=\"rw-change-reading\">",
                           "%s</span>: live %s, draft %s</li>"),
                    escape(rows$url[listed]), escape(app_title(rows$reading[listed])),
                    verdict(rows$live_allowed[listed]), verdict(rows$draft_allowed[listed]))
    more <- if (length(at) > per) {
      sprintf("<li class=\"rw-hint\">and %s more: filter by crawler, reading or cause</li>",
              format(length(at) - per, big.mark = ","))
    } else {
      ""
    }
    effect <- c(if (groups$now_allowed[g]) sprintf("opens %d", groups$now_allowed[g]),
                if (groups$now_disallowed[g]) sprintf("closes %d", groups$now_disallowed[g]))
    sprintf(paste0("<details class=\"rw-change-group\" data-agent=\"%s\" data-cause=\"%s\">",
                   "<summary><span class=\"rw-change-count\">%s</span> ",
                   "<span class=\"rw-change-cause\">%s</span> ",
                   "<span class=\"rw-change-agent\">%s</span> ",
                   "<span class=\"rw-change-readings\">%s</span> ",
                   "<span class=\"rw-change-effect\">%s</span></summary>",
                   "<ul class=\"rw-change-urls\">%s%s</ul></details>"),
            escape(groups$agent[g]),
            escape(paste(groups$cause[g], ifelse(is.na(groups$line[g]), "file", groups$line[g]))),
            format(groups$changes[g], big.mark = ","),
            escape(change_cause_label(groups$cause[g], groups$line[g], groups$text[g])),
            escape(groups$agent[g]),
            escape(paste(app_title(strsplit(groups$readings[g], ", ")[[1L]]), collapse = ", ")),
            paste(effect, collapse = ", "), paste(urls, collapse = ""), more)
  }, "")
  rest <- nrow(groups) - length(shown)
  shiny::tagList(
    shiny::div(id = "rw-changes", class = "rw-change-groups", shiny::HTML(paste(items, collapse = "\n"))),
    if (rest > 0L) {
      shiny::p(class = "rw-hint", sprintf("And %s more: filter by crawler, reading or cause.",
                                          plural(rest, "group")))
    }
  )
}

# ---- Diagnostics ------------------------------------------------------------

# What the Yandex and Bing engines' diagnostic codes mean to a site owner,
# written once and keyed by the engine's own code; a code without words here
# shows the engine's message. The REP reading's findings are in words
# already (see rep_diagnostics()).
diagnostic_words <- list(
  yandex = c(
    invalid_line = "no colon, or nothing before it: the line is left out",
    rule_without_user_agent = paste0("the rule comes before any User-agent line, so it belongs ",
                                     "to no group and applies to no crawler"),
    empty_user_agent = "a User-agent line without a name: the line is left out",
    invalid_value = "a value this field does not take: the line is left out",
    unsupported_directive = "the Yandex reading does not use this field: it skips the line",
    ignored_directive = "the Yandex reading reads Crawl-delay but never applies it"
  ),
  bing = c(
    unrecognized_field = "the Bing reading does not use this field: it skips the line",
    missing_separator = "no colon: the line is left out",
    empty_field_name = "nothing before the colon: the line is left out",
    non_ascii_field_name = "the field name holds bytes outside ASCII: the line is left out",
    empty_user_agent = "a User-agent line without a name: the line is left out",
    detached_access_rule = paste0("the rule comes before any User-agent line, so it belongs ",
                                  "to no group and applies to no crawler"),
    empty_access_path = "a rule without a path: the Bing reading leaves it out",
    access_path_without_slash = "the path does not begin with \"/\": the Bing reading leaves the rule out",
    empty_sitemap = "a Sitemap line without a URL",
    empty_crawl_delay = "a Crawl-delay line without a value",
    invalid_crawl_delay = "the Crawl-delay is not a number of seconds: it is left out",
    crawl_delay_out_of_range = "the Crawl-delay is too large to read: it is left out"
  )
)

# A byte-order mark read as part of line 1's field name, said in those
# words: the codes a reading gives such a line.
bom_codes <- list(yandex = c("invalid_line", "unsupported_directive"),
                  bing = c("non_ascii_field_name", "unrecognized_field", "empty_field_name"))
bom_words <- paste0("line 1 begins with a byte-order mark (the bytes EF BB BF), which the %s ",
                    "takes as part of the field name, so the line is not read as %s; save the ",
                    "file without the mark")

# What each reading finds in the file, one row per finding: the rows of
# robots_diagnostics(), the engines' own in plain words.
app_diagnostics <- function(bytes) {
  d <- robots_diagnostics(bytes)
  bom <- has_bom(bytes)
  words <- mapply(function(reading, code, line, message) {
    if (bom && line == 1L && code %in% bom_codes[[reading]]) {
      return(sprintf(bom_words, readings[[reading]]$title, dquote_field(bytes)))
    }
    w <- diagnostic_words[[reading]][code]
    if (is.null(w) || is.na(w)) message else w
  }, d$reading, d$code, d$line, d$message, USE.NAMES = FALSE)
  out <- as_table(list(line = d$line, reading = d$reading, code = d$code,
                       severity = d$severity, what = as.character(words)))
  out[order(out$line, match(out$reading, reading_names)), , drop = FALSE]
}

# The field name of line 1 as a person reads it (after the mark).
dquote_field <- function(bytes) {
  first <- rep_directives(bytes)
  key <- first$key[first$line == 1L]
  if (length(key) && nzchar(key[[1L]])) sprintf("\"%s\"", key[[1L]]) else "a directive"
}

# ---- The answer for one URL -------------------------------------------------

# The three readings' explanations of one URL for one crawler, from the
# package's pipeline; NULL without a URL or a crawler.
app_answer <- function(robots, url, agent) {
  url <- trimws(url %||% "")
  agent <- trimws(agent %||% "")
  if (!nzchar(url) || !nzchar(agent)) return(NULL)
  page_notes(robots_explain(robots, url, agent = agent))
}

# Whether a reading never reads the `*` group for a crawler, as its engine
# answers it: asked about a file of one `*` group, it finds no group.
skips_star <- function(reading, agent) {
  e <- quiet_tokens(readings[[reading]]$explain("User-agent: *\nDisallow: /\n", "/", agent))
  identical(e$verdict$reason, "no_group")
}

# Why, in plain words: the reason the pipeline gives, said for this URL.
answer_why <- function(e, bytes) {
  v <- e$verdict
  reading <- v$reading
  base <- reason_text()[v$reason]
  if (is.na(base)) base <- v$reason
  why <- switch(
    v$reason,
    longest_match = ,
    allow_wins_tie = {
      won <- e$rules[e$rules$decides %in% TRUE, , drop = FALSE]
      others <- nrow(e$rules) - nrow(won)
      # The length is the pattern's, which the longest match compares, not
      # how much of the URL it covers.
      rule <- if (!nrow(won)) "the rule" else if (identical(won$value[1L], won$pattern[1L])) {
        sprintf("\"%s\"", won$pattern[1L])
      } else {
        sprintf("\"%s\" (compared as \"%s\")", won$value[1L], won$pattern[1L])
      }
      sprintf("%s: %s is a pattern of %s%s", base, rule,
              if (nrow(won)) plural(won$length[1L], "character") else "the most characters",
              if (others > 0L) sprintf("; %s also match%s, shorter", plural(others, "other rule"),
                                       if (others == 1L) "es" else "") else "")
    },
    no_group = {
      star <- star_lines(bytes)
      if (length(star) && skips_star(reading, v$agent)) {
        sprintf(paste0("no group names %s, and the %s never reads the * group (line %s) for ",
                       "%s: nothing applies, so the URL is allowed"),
                v$agent, readings[[reading]]$title, word_list(star), v$agent)
      } else {
        sprintf("no group names %s and there is no * group: the URL is allowed", v$agent)
      }
    },
    unsupported_crawler = sprintf("the %s reads robots.txt only for %s",
                                  readings[[reading]]$title,
                                  word_list(reading_crawlers(reading))),
    base
  )
  # The crawler's own group drops the `*` rule that would decide.
  if (isTRUE(!is.na(e[["note"]]))) why <- paste0(why, ". ", e[["note"]])
  paste0(upper_first(why), ".")
}

# The lines of `User-agent: *`, as the REP parser reads them.
star_lines <- function(bytes) {
  d <- rep_directives(bytes)
  d$line[d$type == "user-agent" & d$value == "*"]
}

# ---- The page ---------------------------------------------------------------

app_ui <- function(start) {
  force(start)
  function(request) {
    refusal <- origin_refusal(request, start$host, start$allowed_hosts)
    if (!is.null(refusal)) return(shiny::tags$p(refusal))
    examples <- names(app_examples())
    kinds <- app_presets()
    presets <- unlist(kinds, use.names = FALSE)
    chosen <- intersect(start$agent, presets)
    other <- setdiff(start$agent, presets)
    pick <- function(kind) {
      shiny::checkboxGroupInput(paste0("agents_", kind), app_preset_labels[[kind]],
                                choices = kinds[[kind]],
                                selected = intersect(chosen, kinds[[kind]]), inline = TRUE)
    }
    shiny::fluidPage(
      title = "robots.txt tester", lang = "en",
      shiny::tags$head(
        shiny::tags$style(shiny::HTML(app_asset("app.css"))),
        shiny::tags$script(shiny::HTML(app_asset("app.js")))
      ),
      shiny::tags$datalist(id = "rw-agent-list",
                           lapply(unique(c(start$agent, presets)),
                                  function(a) shiny::tags$option(value = a))),
      shiny::tags$header(shiny::h1("robots.txt tester",
                                   shiny::tags$small(" three readings of one draft"))),
      shiny::tags$main(
        class = "rw-top",
        # First in the page, so that a phone shows the answer first; beside
        # the draft on a wide screen, where it stays in view.
        shiny::div(
          class = "col-md-5 rw-answer-col",
          shiny::tags$section(
            id = "rw-answer-panel", `aria-labelledby` = "rw-answer-title",
            shiny::h2(id = "rw-answer-title", tabindex = "-1", "Test a URL"),
            shiny::div(
              class = "rw-inline",
              shiny::textInput("test_url", "URL", start$urls[1L] %||% "", width = "100%",
                               placeholder = "https://site.example/page"),
              shiny::tagAppendAttributes(
                shiny::textInput("test_agent", "Crawler", start$agent[1L] %||% "",
                                 width = "100%"),
                list = "rw-agent-list", autocomplete = "off", .cssSelector = "input")
            ),
            shiny::div(id = "rw-answer", `aria-live` = "polite", shiny::uiOutput("answer")),
            shiny::tags$button(type = "button", id = "rw-back", class = "btn btn-default btn-sm",
                               hidden = NA, "Back to the row in the table")
          )
        ),
        shiny::div(
          class = "col-md-7 rw-draft-col",
          shiny::tags$section(
            `aria-labelledby` = "rw-draft-title",
            shiny::h2(id = "rw-draft-title", "Draft"),
            shiny::div(
              class = "rw-load",
              shiny::tagAppendAttributes(
                shiny::fileInput("file", "Upload a file", buttonLabel = "Upload...",
                                 placeholder = "robots.txt", width = "220px"),
                `aria-label` = "Name of the uploaded file", .cssSelector = "input.form-control"),
              shiny::selectInput("example", "Example", examples, selected = "three-readings.txt",
                                 selectize = FALSE, width = "190px"),
              shiny::actionButton("load_example", "Load example", class = "rw-end"),
              shiny::actionButton("new_draft", "New file", class = "rw-end")
            ),
            shiny::div(id = "rw-draft-summary", shiny::textOutput("draft_summary", inline = TRUE)),
            shiny::div(
              id = "draft_text", class = "rw-editor-input form-group shiny-input-container rw-wide",
              role = "group", `aria-label` = "Draft robots.txt",
              `data-max-bytes` = format(app_limits$draft, scientific = FALSE),
              shiny::div(class = "rw-scroll",
                         shiny::div(id = "rw-gutter", `aria-hidden` = "true"),
                         shiny::div(class = "rw-chunks")),
              # The starting text, taken by the editor when the page starts.
              shiny::tags$textarea(class = "rw-initial", style = "display: none",
                                   `aria-hidden` = "true", tabindex = "-1",
                                   start$source$form$text)
            ),
            shiny::div(id = "rw-draft-limit", class = "rw-note", role = "status",
                       `aria-live` = "polite"),
            shiny::uiOutput("draft_notes"),
            shiny::div(
              class = "rw-load",
              shiny::selectInput("draft_eol", "Line ends", c("LF" = "LF", "CR LF" = "CRLF"),
                                 selected = eol_name[[start$source$form$eol]],
                                 selectize = FALSE, width = "auto"),
              shiny::selectInput("draft_encoding", "Encoding",
                                 c("UTF-8" = "UTF-8", "Latin-1" = "latin1"),
                                 selected = start$source$form$encoding, selectize = FALSE,
                                 width = "auto"),
              shiny::checkboxInput("draft_bom", "Byte-order mark", start$source$form$bom),
              shiny::downloadButton("download_draft", "Download draft", class = "rw-end",
                                    icon = NULL)
            )
          ),
          shiny::tags$section(
            `aria-labelledby` = "rw-live-title",
            shiny::h2(id = "rw-live-title", "Live file"),
            shiny::div(
              class = "rw-load",
              shiny::textInput("fetch_url", "Site to fetch robots.txt from",
                               placeholder = "https://site.example/", width = "280px"),
              shiny::actionButton("fetch", "Fetch", class = "rw-end")
            ),
            shiny::uiOutput("fetch_status")
          ),
          shiny::tabsetPanel(
            id = "tabs",
            shiny::tabPanel(
              "Verdicts", value = "verdicts",
              shiny::div(
                class = "row rw-questions",
                shiny::div(
                  class = "col-sm-6",
                  shiny::div(class = "form-group shiny-input-container rw-wide",
                             shiny::tags$label(`for` = "urls_text",
                                               "URLs, one per line (full URLs or paths)"),
                             shiny::tags$textarea(id = "urls_text", class = "form-control",
                                                  spellcheck = "false", wrap = "off", rows = 7,
                                                  paste(start$urls, collapse = "\n"))),
                  shiny::uiOutput("urls_notes")
                ),
                shiny::div(
                  class = "col-sm-6",
                  pick("own"), pick("search"), pick("ai"),
                  shiny::textInput("agents_other", "Other crawlers (separated by commas)",
                                   paste(other, collapse = ", "), width = "100%"),
                  shiny::uiOutput("agents_notes")
                )
              ),
              shiny::div(
                class = "rw-load rw-filters", role = "group", `aria-label` = "Filters",
                shiny::selectInput("filter_agent", "Crawler",
                                   c("All crawlers" = "", start$agent),
                                   selectize = FALSE, width = "auto"),
                shiny::selectInput("filter_reading", "Reading",
                                   c("All readings" = "", stats::setNames(reading_names,
                                                                         app_title(reading_names))),
                                   selectize = FALSE, width = "auto"),
                shiny::selectInput("filter_verdict", "Verdict",
                                   c("Any verdict" = "", "Allowed" = "allowed",
                                     "Disallowed" = "disallowed", "No verdict" = "none"),
                                   selectize = FALSE, width = "auto"),
                shiny::checkboxInput("disagree_only", "Only where the readings disagree"),
                shiny::downloadButton("download_csv", "Download CSV", class = "rw-end", icon = NULL)
              ),
              shiny::uiOutput("results")
            ),
            shiny::tabPanel("Diagnostics", value = "diagnostics", shiny::uiOutput("diagnostics")),
            shiny::tabPanel(
              "Draft vs live", value = "changes",
              shiny::div(
                class = "rw-load rw-filters", role = "group", `aria-label` = "Filters of the changes",
                shiny::selectInput("changes_agent", "Crawler", c("All crawlers" = ""),
                                   selectize = FALSE, width = "auto"),
                shiny::selectInput("changes_reading", "Reading",
                                   c("All readings" = "", stats::setNames(reading_names,
                                                                         app_title(reading_names))),
                                   selectize = FALSE, width = "auto"),
                shiny::selectInput("changes_line", "Cause", c("All causes" = ""),
                                   selectize = FALSE, width = "auto")
              ),
              shiny::uiOutput("changes"))
          ),
          shiny::uiOutput("share_notes")
        )
      )
    )
  }
}

app_asset <- function(name) {
  path <- system.file("app", name, package = "ruleward")
  paste(readLines(path, encoding = "UTF-8", warn = FALSE), collapse = "\n")
}

# ---- Who may use the page ---------------------------------------------------

# Why a request (the page's, or its websocket's) is refused, NULL when it is
# not. The Host a request names must be one the page is served as, exactly:
# on a loopback address, that address or `localhost`, with the port the page
# listens on (httpuv gives it as SERVER_PORT); a name that only looks local
# (`127.attacker.example`, pointed at 127.0.0.1 by a rebinding page) is not
# one. Any other listening address serves only the names given in
# `allowed_hosts`. A browser names the page a connection comes from in
# Origin: only the page's own origin, the accepted host and port, may use
# the app; any other page, another port of this machine included, is
# refused. A request without an Origin (not from a web page) is let
# through; so is one without a Host, which no browser sends.
origin_refusal <- function(request, listen, allowed_hosts = character()) {
  host <- ascii_lower(request$HTTP_HOST %||% "")
  origin <- request$HTTP_ORIGIN %||% ""
  port <- request$SERVER_PORT %||% ""
  if (nzchar(host) && !host_trusted(host, app_host_names(listen, allowed_hosts), port)) {
    return(sprintf(paste0("robots_app(): refused a request for host %s: the page is served ",
                          "as %s only."), show_string(host),
                   paste(app_host_names(listen, allowed_hosts), collapse = ", ")))
  }
  if (!nzchar(origin)) return(NULL)
  scheme <- ascii_lower(sub("^([A-Za-z][A-Za-z0-9+.-]*)://.*$", "\\1", origin))
  from <- ascii_lower(sub("^[A-Za-z][A-Za-z0-9+.-]*://", "", origin))
  if (scheme %in% c("http", "https") && identical(from, host)) return(NULL)
  sprintf(paste0("robots_app(): refused a connection from the page at %s: the tester ",
                 "answers only its own page (%s)."), show_string(origin), show_string(host))
}

# `allowed_hosts` as the page keeps it: host names, lower-cased; required
# when the page listens beyond the loopback address.
check_allowed_hosts <- function(x, host) {
  x <- if (is.null(x)) character() else check_character(x, "allowed_hosts")
  if (anyNA(x) || any(!grepl("^([A-Za-z0-9._-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$", x))) {
    stop("`allowed_hosts` must hold host names such as \"tester.internal\" or ",
         "\"tester.internal:8080\", not URLs.", call. = FALSE)
  }
  if (!length(app_host_names(host, x))) {
    stop(sprintf(paste0("robots_app(): `host` = %s listens beyond this machine's loopback ",
                        "address: give the names the page is reached by in `allowed_hosts` ",
                        "(e.g. allowed_hosts = \"tester.internal\")."), show_string(host)),
         call. = FALSE)
  }
  ascii_lower(x)
}

# The host names the page is served as: a loopback address and the name
# that resolves to it, or, on any other address, the names the person gave.
app_host_names <- function(listen, allowed_hosts = character()) {
  listen <- ascii_lower(gsub("^\\[|\\]$", "", listen))
  own <- if (listen == "localhost") {
    c("localhost", "127.0.0.1", "[::1]")
  } else if (listen == "::1") {
    c("[::1]", "localhost")
  } else if (listen == "127.0.0.1") {
    c("127.0.0.1", "localhost")
  } else if (is_loopback_literal(listen)) {
    listen
  } else {
    character()
  }
  unique(c(own, ascii_lower(allowed_hosts)))
}

# An IPv4 loopback address written as four decimal numbers (127.x.y.z).
is_loopback_literal <- function(x) {
  parts <- strsplit(x, ".", fixed = TRUE)[[1L]]
  length(parts) == 4L && all(grepl("^[0-9]{1,3}$", parts)) && parts[[1L]] == "127" &&
    all(as.integer(parts) <= 255L)
}

# Whether a Host header names one of `names` at the page's port. A name
# given with a port (a proxy's "tester.internal:443") must match as given;
# one without matches at the page's own port, or with no port at all (the
# scheme's default, as a proxy in front of the page may send).
host_trusted <- function(host, names, port) {
  if (!length(names)) return(FALSE)
  pattern <- "^(\\[[0-9a-f:.]+\\]|[^:]+)(?::([0-9]+))?$"
  m <- regmatches(host, regexec(pattern, host, perl = TRUE))[[1L]]
  if (!length(m)) return(FALSE)
  name <- m[[2L]]
  given <- m[[3L]]
  if (host %in% names[grepl(":[0-9]+$", names)]) return(TRUE)
  bare <- names[!grepl(":[0-9]+$", names)]
  name %in% bare && (!nzchar(given) || !nzchar(port) || identical(given, as.character(port)))
}

# ---- Where fetches may go ---------------------------------------------------

# The address checks of the page's fetches, as robots_fetch()'s `vet`:
# a redirect to another site is not followed but offered to the person
# (unless they approved it: `approved`), and without `fetch_local` a host
# that is or resolves to an address of this machine or a private network is
# refused, the address that was checked being the one curl then connects
# to.
app_vet <- function(fetch_local, approved = character(), lookup = curl::nslookup) {
  function(url, from) {
    if (!is.null(from) && !same_site(url, from) && !(url %in% approved)) {
      return(list(stop = sprintf("redirect to another site (%s) not followed", url),
                  ask = TRUE))
    }
    if (fetch_local) return(NULL)
    parts <- url_parts(url)
    local <- sprintf(paste0("not fetched: %s is on this machine or a private network; start the page ",
                            "with robots_app(fetch_local = TRUE) to fetch from there"),
                     parts$host)
    # curl connects to a name in its ASCII form, so that is the name looked
    # up, and the one the pinned address is keyed by.
    name <- ascii_host(gsub("^\\[|\\]$", "", parts$host))
    if (is.na(name)) {
      return(list(stop = sprintf(paste0("the host name %s cannot be written in ASCII (IDNA) ",
                                        "form here: install the urltools package"), parts$host),
                  status = "unreachable"))
    }
    if (name == "localhost" || endsWith(name, ".localhost")) {
      return(list(stop = local, local = TRUE))
    }
    addresses <- lookup(name, multiple = TRUE, error = FALSE)
    if (!length(addresses)) {
      return(list(stop = sprintf("the host name %s was not found", parts$host),
                  status = "unreachable"))
    }
    if (any(is_local_address(addresses))) return(list(stop = local, local = TRUE))
    # An address given as such needs no pinning.
    if (identical(addresses, name)) return(NULL)
    pin_host <- if (grepl(":", name)) sprintf("[%s]", name) else name
    list(options = list(resolve = sprintf("%s:%d:%s", pin_host, parts$port,
                                          if (grepl(":", addresses[[1L]])) {
                                            sprintf("[%s]", addresses[[1L]])
                                          } else {
                                            addresses[[1L]]
                                          })))
  }
}

# A host name in the ASCII form DNS and curl use: lower-cased, each label
# that is not ASCII written as IDNA's "xn--" Punycode (urltools); NA when
# that is needed and urltools is missing.
ascii_host <- function(host) {
  labels <- strsplit(enc2utf8(host), ".", fixed = TRUE)[[1L]]
  wide <- grepl("[^\\x01-\\x7f]", labels, perl = TRUE, useBytes = TRUE)
  labels[!wide] <- ascii_lower(labels[!wide])
  if (any(wide)) {
    if (!requireNamespace("urltools", quietly = TRUE)) return(NA_character_)
    labels[wide] <- urltools::puny_encode(tolower(labels[wide]))
  }
  paste(labels, collapse = ".")
}

# The scheme, host and port of an http(s) URL.
url_parts <- function(url) {
  origin <- url_origin(url)
  scheme <- sub("://.*$", "", origin)
  rest <- sub("^[^:]*://", "", origin)
  port <- regmatches(rest, regexpr(":[0-9]+$", rest))
  host <- if (length(port)) substring(rest, 1L, nchar(rest) - nchar(port)) else rest
  port <- if (length(port)) as.integer(substring(port, 2L)) else
    if (scheme == "https") 443L else 80L
  list(scheme = scheme, host = host, port = port)
}

# One site: the same host, and the same port or each scheme's own (http to
# https on the same host stays within the site).
same_site <- function(a, b) {
  a <- url_parts(a)
  b <- url_parts(b)
  default <- function(p) p$port == if (p$scheme == "https") 443L else 80L
  a$host == b$host && (a$port == b$port || (default(a) && default(b)))
}

# Addresses of this machine, of private networks, link-local and shared
# ranges, and the unspecified ones: none of them a public site's.
is_local_address <- function(x) {
  vapply(ascii_lower(x), function(a) {
    mapped <- regmatches(a, regexpr("^::ffff:[0-9.]+$", a))
    if (length(mapped)) a <- sub("^::ffff:", "", a)
    if (grepl("^[0-9.]+$", a)) {
      o <- as.integer(strsplit(a, ".", fixed = TRUE)[[1L]])
      if (length(o) != 4L || anyNA(o)) return(TRUE)
      return(o[1] %in% c(0L, 10L, 127L) || o[1] >= 224L ||
               (o[1] == 169L && o[2] == 254L) || (o[1] == 172L && o[2] %in% 16:31) ||
               (o[1] == 192L && o[2] == 168L) || (o[1] == 100L && o[2] %in% 64:127))
    }
    a %in% c("::", "::1") || grepl("^f[cd]|^fe[89ab]", a)
  }, NA, USE.NAMES = FALSE)
}

app_server <- function(start) {
  force(start)
  function(input, output, session) {
    # (A test's mock session has no request, and warns that it has none.)
    refusal <- origin_refusal(suppressWarnings(session$request), start$host,
                              start$allowed_hosts)
    if (!is.null(refusal)) {
      message(refusal)
      session$close()
      return(invisible())
    }
    source <- shiny::reactiveVal(start$source)
    live <- shiny::reactiveVal(start$live)
    fetched <- shiny::reactiveVal(if (!is.null(start$live)) list(site = start$live))
    approved <- shiny::reactiveVal(character())
    sorting <- list(results = shiny::reactiveVal(NULL), diagnostics = shiny::reactiveVal(NULL))
    pages <- list(results = shiny::reactiveVal(1L), diagnostics = shiny::reactiveVal(1L))
    share <- shiny::reactiveVal(NULL)
    restored <- shiny::reactiveVal(NULL)

    # The text the editor held before a file was loaded, until the browser
    # sends the new one back: until then the editor's value is stale, not
    # an edit. Not reactive: it only qualifies the editor's value.
    pending <- new.env(parent = emptyenv())
    # A new file in the editor: its bytes become the source, its text and
    # settings the editor's.
    load_draft <- function(bytes, origin, like = NULL) {
      src <- draft_source(bytes, origin, like)
      pending$text <- editor_text(input$draft_text)
      source(src)
      message <- list(readonly = src$form$nul > 0L)
      if (!identical(pending$text, src$form$text)) message$value <- src$form$text
      session$sendInputMessage("draft_text", message)
      shiny::updateSelectInput(session, "draft_eol", selected = eol_name[[src$form$eol]])
      shiny::updateSelectInput(session, "draft_encoding", selected = src$form$encoding)
      shiny::updateCheckboxInput(session, "draft_bom", value = src$form$bom)
    }
    if (start$source$form$nul > 0L) {
      session$sendInputMessage("draft_text", list(readonly = TRUE))
    }
    # Line ends, byte-order mark and encoding are the file's; choosing other
    # ones rewrites the draft with them. Each field is watched alone: after
    # a load the page sends the new file's settings back one by one, and
    # each then equals the file's own.
    convert <- function(field, value) {
      src <- source()
      if (is.null(value) || anyNA(value) || src$form$nul > 0L ||
          identical(value, src$form[[field]])) {
        return()
      }
      want <- src$form[c("eol", "encoding", "bom")]
      want[[field]] <- value
      text <- if (is.null(pending$text)) editor()$text else src$form$text
      bytes <- encode_draft(text, want)
      load_draft(bytes, sprintf("%s, converted", sub(", converted$", "", src$origin)), want)
    }
    shiny::observeEvent(input$draft_eol, convert("eol", eol_bytes[input$draft_eol][[1L]]),
                        ignoreInit = TRUE)
    shiny::observeEvent(input$draft_encoding, convert("encoding", input$draft_encoding),
                        ignoreInit = TRUE)
    shiny::observeEvent(input$draft_bom, convert("bom", isTRUE(input$draft_bom)),
                        ignoreInit = TRUE)
    shiny::observeEvent(input$new_draft, load_draft(raw(0), "a new file"))

    shiny::observeEvent(input$file, {
      file <- input$file
      bytes <- readBin(file$datapath, "raw", file.size(file$datapath))
      load_draft(bytes, sprintf("upload %s", file$name))
    })
    shiny::observeEvent(input$load_example, {
      path <- app_examples()[input$example]
      if (!is.na(path)) load_draft(read_file(path)$bytes, sprintf("example %s", input$example))
    })

    # The live file: fetched beside the draft, never into it.
    fetch_live <- function(url) {
      got <- app_fetch(url, start$fetch_local, approved())
      fetched(got)
      if (!is.null(got$site)) live(got$site)
    }
    shiny::observeEvent(input$fetch, fetch_live(input$fetch_url))
    shiny::observeEvent(input$follow_redirect, {
      f <- fetched()
      if (is.null(f$ask)) return()
      approved(c(approved(), f$ask$url))
      fetch_live(f$url)
    })
    shiny::observeEvent(input$use_live, {
      site <- live()
      if (!is.null(site) && site$status == "ok") {
        load_draft(site$bytes, sprintf("live file %s", site$source))
      }
    })

    # The editor's text, unless it is over the draft limit: then the draft
    # stays as it last was, and the notes say why (the page refuses such a
    # paste before sending it; this holds for any client).
    editor <- shiny::reactive({
      text <- editor_text(input$draft_text)
      size <- if (is.null(text)) 0 else nchar(text, "bytes")
      if (size > app_limits$draft) return(list(text = pending$accepted, over = size))
      pending$accepted <- text
      list(text = text, over = NULL)
    })
    draft <- shiny::reactive({
      src <- source()
      text <- editor()$text
      if (!is.null(pending$text)) {
        if (identical(text, src$form$text)) pending$text <- NULL
        if (is.null(text) || identical(text, pending$text)) return(src$bytes)
      }
      draft_bytes(text, src)
    })
    edited <- shiny::reactive(!identical(draft(), source()$bytes))
    form <- shiny::reactive(draft_form(draft()))
    urls <- shiny::reactive(app_urls(input$urls_text))
    agents <- shiny::reactive(app_agents(lapply(names(app_preset_labels), function(kind) {
      input[[paste0("agents_", kind)]]
    }), input$agents_other))
    results <- shiny::reactive(app_verdicts(draft(), urls()$urls, agents()$names))
    live_results <- shiny::reactive({
      site <- live()
      if (is.null(site)) return(NULL)
      app_verdicts(site, urls()$urls, agents()$names)
    })
    changes <- shiny::reactive({
      lr <- live_results()
      if (is.null(lr)) return(NULL)
      app_changes(results(), lr, draft(), live()$bytes)
    })

    # ---- The answer at the top
    answer <- shiny::reactive(app_answer(draft(), input$test_url, input$test_agent))
    live_answer <- shiny::reactive({
      site <- live()
      if (is.null(site)) return(NULL)
      app_answer(site, input$test_url, input$test_agent)
    })
    output$answer <- shiny::renderUI({
      ex <- tryCatch(answer(), error = function(e) e)
      if (is.null(ex)) {
        return(shiny::p(class = "rw-hint", "Type a URL and a crawler to see each reading's answer."))
      }
      if (inherits(ex, "error")) return(app_notes(list(conditionMessage(ex)), "rw-error"))
      lx <- tryCatch(live_answer(), error = function(e) NULL)
      html_answer(ex, lx, draft(), live())
    })
    shiny::observe({
      ex <- tryCatch(answer(), error = function(e) NULL)
      session$sendCustomMessage("rw-marks", list(lines = editor_marks(ex)))
    })

    # ---- Notes on the inputs
    output$draft_summary <- shiny::renderText({
      draft_summary(draft(), form(), source(), edited())
    })
    output$draft_notes <- shiny::renderUI({
      bytes <- draft()
      form <- form()
      site <- live()
      notes <- list(
        if (!length(bytes)) {
          paste0("The draft is empty: published as it is, it would let every crawler fetch ",
                 "every URL.",
                 if (!is.null(site) && site$status != "ok") {
                   sprintf(" The live file is %s (%s): the live verdicts show what crawlers do now.",
                           site$status, outcome_meaning(site$status))
                 } else "")
        },
        if (form$binary) {
          sprintf(paste0("This file does not look like text%s. The readings read its bytes ",
                         "as they are; the editor shows it%s."),
                  if (form$nul) sprintf(" (%d NUL bytes)", form$nul) else "",
                  if (form$nul) " without the NUL bytes and cannot edit it" else "")
        },
        if (!is.null(editor()$over)) {
          sprintf(paste0("The pasted text (%s bytes) is over the page's limit of %s bytes: it ",
                         "was not read, and the draft is as it was before. For larger files use ",
                         "robots_read() and robots_verdicts() in R."),
                  format(editor()$over, big.mark = ","), format(app_limits$draft, big.mark = ","))
        },
        if (edited() && source()$form$encoding == "latin1" &&
            anyNA(iconv(editor()$text, "UTF-8", "latin1"))) {
          "The draft now holds characters Latin-1 cannot hold: it is saved as UTF-8."
        }
      )
      app_notes(notes)
    })
    output$urls_notes <- shiny::renderUI({
      u <- urls()
      guessed <- tryCatch(attr(results(), "notes"), error = function(e) NULL)
      app_notes(c(as.list(guessed), list(
        if (u$total > length(u$urls)) {
          sprintf("%s URLs given: the first %s are tested.", format(u$total, big.mark = ","),
                  format(length(u$urls), big.mark = ","))
        },
        if (!u$total) "Give one or more URLs to test."
      )))
    })
    output$agents_notes <- shiny::renderUI({
      a <- agents()
      app_notes(list(
        if (!a$total) "Pick or name one or more crawlers.",
        if (a$total > length(a$names)) {
          sprintf("%d crawlers named: the first %d are tested.", a$total, length(a$names))
        },
        if (length(a$not_tokens)) {
          shown <- vapply(a$not_tokens, function(name) {
            token <- product_token_of(name)
            paste0(encodeString(name, quote = "\""),
                   if (!is.na(token)) sprintf(" (use \"%s\")", token) else "")
          }, "", USE.NAMES = FALSE)
          sprintf(paste0("Not a product token (letters, digits, \"-\" and \"_\"): %s. Groups ",
                         "name crawlers by product token, so such a name matches no group of ",
                         "its own and reads only the * groups."), paste(shown, collapse = ", "))
        }
      ))
    })
    output$fetch_status <- shiny::renderUI(html_fetch(fetched(), live()))

    # ---- Tables: sort by a column (again: the other way), page through.
    table_state <- function(id) {
      force(id)
      shiny::observeEvent(input[[paste0(id, "_sort")]], {
        column <- input[[paste0(id, "_sort")]]$column
        now <- sorting[[id]]()
        desc <- !is.null(now) && identical(now$column, column) && !now$desc
        sorting[[id]](list(column = column, desc = desc))
      })
      shiny::observeEvent(input[[paste0(id, "_page")]], {
        pages[[id]](as.integer(input[[paste0(id, "_page")]]$page))
      })
    }
    for (id in names(pages)) table_state(id)
    shiny::observeEvent(list(input$disagree_only, input$filter_agent, input$filter_reading,
                             input$filter_verdict, urls(), agents()), pages$results(1L))
    shiny::observeEvent(agents(), {
      names <- agents()$names
      keep <- if (isTRUE(input$filter_agent %in% names)) input$filter_agent else ""
      shiny::updateSelectInput(session, "filter_agent", choices = c("All crawlers" = "", names),
                               selected = keep)
    }, ignoreInit = TRUE)

    shown <- shiny::reactive({
      tab <- app_table(results(), live_results(), input$filter_agent, input$filter_reading,
                       input$filter_verdict, input$disagree_only)
      sort_rows(tab, sorting$results())
    })
    output$results <- shiny::renderUI({
      tab <- tryCatch(shown(), error = function(e) e)
      if (inherits(tab, "error")) return(app_notes(list(conditionMessage(tab)), "rw-error"))
      columns <- c("url", "agent", "reading", "allowed", "line", "rule", "status", "agree",
                   if (!is.null(live())) c("live", "live_status"))
      filtered <- nzchar(input$filter_agent %||% "") || nzchar(input$filter_reading %||% "") ||
        nzchar(input$filter_verdict %||% "") || isTRUE(input$disagree_only)
      shiny::tagList(
        app_notes(list(fold_note(results()))),
        html_table("results", tab, columns, pages$results(), sorting$results(),
                   caption = "Verdicts: one row per URL, crawler and reading",
                   empty = if (filtered) "No row passes the filters." else
                     "No rows: give URLs and crawlers.")
      )
    })

    output$diagnostics <- shiny::renderUI({
      d <- tryCatch(app_diagnostics(draft()), error = function(e) e)
      if (inherits(d, "error")) return(app_notes(list(conditionMessage(d)), "rw-error"))
      d$reading <- app_title(d$reading)
      html_table("diagnostics", sort_rows(d, sorting$diagnostics()),
                 c("line", "reading", "code", "what"), pages$diagnostics(),
                 sorting$diagnostics(), caption = "What each reading finds in the draft",
                 empty = "No reading finds anything to say about a line.")
    })
    shiny::observeEvent(draft(), pages$diagnostics(1L), ignoreInit = TRUE)

    output$changes <- shiny::renderUI({
      site <- live()
      if (is.null(site)) {
        return(shiny::p(class = "rw-hint", paste0(
          "Fetch a site's robots.txt to compare the draft with the live file: ",
          "the verdicts that publishing the draft would change are listed here.")))
      }
      ch <- tryCatch(changes(), error = function(e) e)
      if (inherits(ch, "error")) return(app_notes(list(conditionMessage(ch)), "rw-error"))
      got <- app_change_groups(ch, input$changes_agent, input$changes_reading, input$changes_line)
      head <- sprintf("Live: %s (%s). %s would change, in %s by cause and crawler.", site$source,
                      site$status, plural(nrow(ch), "verdict"), plural(nrow(got$all), "group"))
      if (nrow(got$rows) < nrow(ch)) {
        head <- sprintf("%s The filters show %s of them.", head, format(nrow(got$rows), big.mark = ","))
      }
      shiny::tagList(
        shiny::p(class = "rw-changes-head", head),
        html_change_groups(got$rows, got$groups)
      )
    })
    # The filters offer the crawlers and causes that change something.
    shiny::observeEvent(changes(), {
      # A failure is said by the tab itself.
      ch <- tryCatch(changes(), error = function(e) NULL)
      keep <- function(id, choices) {
        now <- input[[id]]
        shiny::updateSelectInput(session, id, choices = choices,
                                 selected = if (isTRUE(now %in% choices)) now else "")
      }
      keep("changes_agent", c("All crawlers" = "", intersect(agents()$names, ch$agent)))
      keep("changes_line", c("All causes" = "", change_cause_choices(ch)))
    }, ignoreNULL = FALSE)

    output$download_draft <- shiny::downloadHandler(
      filename = function() "robots.txt",
      content = function(file) writeBin(draft(), file),
      contentType = "text/plain"
    )
    # The rows the filters show; cells a spreadsheet would run as a formula
    # are written as text.
    output$download_csv <- shiny::downloadHandler(
      filename = function() "verdicts.csv",
      content = function(file) {
        tab <- shown()
        tab[] <- lapply(tab, csv_safe)
        utils::write.csv(tab, file, row.names = FALSE, fileEncoding = "UTF-8")
      },
      contentType = "text/csv"
    )

    # ---- The address holds the page's state: the inputs shiny keeps by
    # itself, and the draft and the URLs as compressed bytes (exact, and
    # short).
    shiny::setBookmarkExclude(c("draft_text", "urls_text", "file", "fetch", "load_example",
                                "new_draft", "use_live", "follow_redirect", "results_sort",
                                "results_page",
                                "diagnostics_sort", "diagnostics_page", "tabs", "changes_agent",
                                "changes_reading", "changes_line"))
    shiny::onBookmark(function(state) {
      kept <- bookmark_values(draft(), input$urls_text, source()$origin)
      for (name in names(kept$values)) state$values[[name]] <- kept$values[[name]]
      share(kept$note)
    })
    shiny::onBookmarked(function(url) {
      if (nchar(url) <= app_limits$address) {
        shiny::updateQueryString(url)
      } else {
        share(sprintf(paste0("The page's settings do not fit in an address (links are ",
                             "kept under %s characters): a reload starts afresh."),
                      format(app_limits$address, big.mark = ",")))
      }
    })
    shiny::onRestore(function(state) {
      got <- restore_values(state$values)
      if (!is.null(got$draft)) {
        load_draft(got$draft, sprintf("link (%s)", got$origin))
      }
      if (!is.null(got$urls)) shiny::updateTextAreaInput(session, "urls_text", value = got$urls)
      restored(got$notes)
    })
    output$share_notes <- shiny::renderUI(app_notes(c(list(share()), as.list(restored()))))
    state_changed <- shiny::debounce(shiny::reactive({
      list(draft(), input$urls_text, agents(), input$disagree_only, input$fetch_url,
           input$example, input$test_url, input$test_agent)
    }), 1000)
    shiny::observeEvent(state_changed(), session$doBookmark(), ignoreInit = TRUE)
  }
}

# A fetch from the page: the site's robots.txt, fetched as robots_fetch()
# does (no cache), under the page's address rules. The answer: `site` (the
# live file), `error` (a message and no fetch), or `ask` (a redirect to
# another site, offered to the person), and `url` as given.
app_fetch <- function(url, fetch_local, approved = character()) {
  url <- trimws(url %||% "")
  if (!nzchar(url)) return(list(error = "Give a site's URL to fetch its robots.txt."))
  origin <- tryCatch(url_origin(url, "fetch_url"), error = function(e) e)
  if (inherits(origin, "error")) {
    return(list(error = sprintf("%s is not a site to fetch from: give an http or https URL.",
                                show_string(url))))
  }
  site <- fetch_sites(origin, default_agent(), app_limits$fetch_seconds, 2L, 20L, FALSE,
                      vet = app_vet(fetch_local, approved))[[1L]]
  stopped <- attr(site, "stopped")
  attributes(site) <- attributes(site)[c("names", "class")]
  if (isTRUE(stopped$ask)) {
    return(list(ask = stopped, url = url, from = site$url))
  }
  if (isTRUE(stopped$local)) return(list(error = paste0(upper_first(stopped$stop), ".")))
  list(site = site, url = url)
}

# What the address's values restore: the draft and the URLs, each only when
# its packed form is within the address limit and unpacks within the
# upload limit; the URLs only as text without NUL. `notes` say what was
# refused.
restore_values <- function(values) {
  notes <- character()
  draft <- NULL
  urls <- NULL
  if (!is.null(values$draft)) {
    draft <- unpack_bytes(values$draft)
    if (is.null(draft)) notes <- c(notes, "The link's draft could not be read: it was left out.")
  }
  if (!is.null(values$urls)) {
    bytes <- unpack_bytes(values$urls)
    if (is.null(bytes)) {
      notes <- c(notes, "The link's URLs could not be read: they were left out.")
    } else if (any(bytes == as.raw(0L))) {
      notes <- c(notes, "The link's URLs hold a NUL byte, which no URL can hold: they were left out.")
    } else {
      urls <- rawToChar(bytes)
      Encoding(urls) <- "UTF-8"
      if (!validUTF8(urls)) {
        notes <- c(notes, "The link's URLs are not UTF-8 text: they were left out.")
        urls <- NULL
      }
    }
  }
  origin <- values$origin
  if (!is.character(origin) || length(origin) != 1L || is.na(origin) || grepl("\\x00", origin)) {
    origin <- "draft"
  }
  list(draft = draft, urls = urls, origin = substr(origin, 1L, 200L), notes = notes)
}

# What the page's address keeps besides the inputs: the URLs, and the
# draft with its origin, each while it fits in an address; a note says
# what was left out.
bookmark_values <- function(draft, urls_text, origin, limit = app_limits$address) {
  urls <- pack_bytes(charToRaw(enc2utf8(urls_text %||% "")))
  packed <- pack_bytes(draft)
  # Room for the inputs shiny keeps by itself, and for the escaping of
  # the values (JSON, then the address's own).
  room <- limit - 1000L
  keep_urls <- nchar(urls) <= room
  keep_draft <- nchar(packed) <= room - if (keep_urls) nchar(urls) else 0L
  if (keep_draft && !keep_urls && nchar(urls) + nchar(packed) <= room) keep_urls <- TRUE
  values <- c(if (keep_urls) list(urls = urls),
              if (keep_draft) list(draft = packed, origin = origin))
  left_out <- c(if (!keep_draft) sprintf("the draft (%s bytes)",
                                         format(length(draft), big.mark = ",")),
                if (!keep_urls) "the URLs")
  note <- if (length(left_out)) {
    sprintf(paste0("%s too big to keep in the page's address (links are kept under %s ",
                   "characters): a reload or a link keeps the rest of the page but not %s.%s"),
            paste(c(toupper(substring(left_out[1L], 1L, 1L)), substring(left_out[1L], 2L),
                    if (length(left_out) > 1L) paste(" and", left_out[2L]),
                    if (length(left_out) > 1L || !keep_urls) " are" else " is"),
                  collapse = ""),
            format(limit, big.mark = ","), if (length(left_out) > 1L) "them" else "it",
            if (!keep_draft) " Download the draft to share it." else "")
  }
  list(values = values, note = note)
}

# Bytes for the page's address: gzip data in URL-safe base64.
pack_bytes <- function(bytes) {
  path <- tempfile(fileext = ".gz")
  on.exit(unlink(path))
  con <- gzfile(path, "wb")
  writeBin(bytes, con)
  close(con)
  packed <- jsonlite::base64_enc(readBin(path, "raw", file.size(path)))
  chartr("+/", "-_", gsub("[=\n]", "", packed))
}

# The bytes back, or NULL: for text that is not such data, for text longer
# than an address holds, and for data that unpacks to more than the upload
# limit (unpacked only that far).
unpack_bytes <- function(text, packed_limit = app_limits$address, limit = app_limits$upload) {
  if (!is.character(text) || length(text) != 1L || is.na(text) || nchar(text) > packed_limit ||
      !grepl("^[A-Za-z0-9_-]*$", text)) {
    return(NULL)
  }
  text <- chartr("-_", "+/", text)
  text <- paste0(text, strrep("=", (4L - nchar(text) %% 4L) %% 4L))
  gz <- tryCatch(jsonlite::base64_dec(text), error = function(e) NULL)
  if (length(gz) < 18L || gz[1L] != as.raw(0x1f) || gz[2L] != as.raw(0x8b)) return(NULL)
  bytes <- tryCatch(suppressWarnings(gunzip_capped(gz, limit)), error = function(e) NULL)
  if (is.null(bytes) || length(bytes) > limit) return(NULL)
  bytes
}

# ---- HTML -------------------------------------------------------------------

app_notes <- function(notes, class = "rw-note") {
  notes <- Filter(function(x) !is.null(x) && length(x) && nzchar(x), notes)
  if (!length(notes)) return(NULL)
  shiny::tags$ul(class = paste("rw-notes", class), lapply(notes, shiny::tags$li))
}

sort_rows <- function(tab, sorting) {
  if (is.null(sorting) || !(sorting$column %in% names(tab)) || !nrow(tab)) return(tab)
  tab[order(tab[[sorting$column]], decreasing = sorting$desc, method = "radix"), , drop = FALSE]
}

escape <- function(x) htmltools::htmlEscape(x, attribute = TRUE)

cell_text <- function(x) {
  if (is.logical(x)) return(ifelse(is.na(x), "\u2013", ifelse(x, "yes", "no")))
  out <- as.character(x)
  out[is.na(out)] <- "\u2013"
  out
}

verdict_word <- function(allowed) {
  if (is.na(allowed)) "No verdict" else if (allowed) "Allowed" else "Disallowed"
}

verdict_class <- function(allowed) {
  if (is.na(allowed)) "rw-none" else if (allowed) "rw-allowed" else "rw-disallowed"
}

# The live file: where it came from, its outcome and what the outcome
# means for crawlers (from the outcome table), what else is worth knowing
# about it (cut short, an HTML page), or the redirect to another site that
# waits for the person's word.
html_fetch <- function(f, site) {
  if (!is.null(f$error)) return(app_notes(list(f$error), "rw-fetch rw-error"))
  if (!is.null(f$ask)) {
    return(shiny::div(
      class = "rw-fetch rw-ask",
      shiny::p(sprintf("%s redirects to %s, on another site: not followed.",
                       f$from, f$ask$url)),
      shiny::actionButton("follow_redirect", sprintf("Follow it to %s", url_origin(f$ask$url)))
    ))
  }
  if (is.null(site)) {
    return(shiny::p(class = "rw-hint", paste0(
      "Fetch a site's robots.txt to see what crawlers do now beside what the draft would ",
      "make them do.")))
  }
  detail <- c(if (!is.na(site$http_status)) sprintf("HTTP %d", site$http_status),
              if (!is.na(site$redirects) && site$redirects > 0L) {
                sprintf("after %s", plural(site$redirects, "redirect"))
              },
              if (site$status == "ok") format_bytes(site$size),
              if (!is.na(site$error) && !isTRUE(site$truncated)) site$error)
  flags <- list(
    if (isTRUE(site$truncated)) {
      sprintf("The body was cut at %s: rules past the cut are not read.", format_bytes(site$size))
    },
    if (isTRUE(site$html)) {
      "It looks like an HTML page, not robots.txt: read as rules all the same, it mostly holds none."
    }
  )
  shiny::div(
    class = paste("rw-fetch", paste0("rw-", site$status)),
    shiny::p(shiny::tags$b(site$source), ": ", shiny::span(class = "rw-outcome", site$status),
             sprintf(" (%s): %s.", paste(detail, collapse = ", "), outcome_meaning(site$status))),
    app_notes(flags),
    if (site$status == "ok") {
      shiny::actionButton("use_live", "Edit the live file", class = "btn-sm",
                          title = "Copy the live file into the draft")
    }
  )
}

# The answer at the top: for each reading, the draft's verdict, the
# deciding line and why, the live file's verdict beside it, and the lines
# that took part.
html_answer <- function(ex, live_ex, bytes, site) {
  pick <- ex[[1L]]$verdict
  parts <- lapply(reading_names, function(reading) {
    e <- ex[[reading]]
    v <- e$verdict
    line <- if (!is.na(v$line)) {
      shiny::p(class = "rw-deciding", sprintf("Line %d: ", v$line),
               shiny::code(substr(e$lines[v$line], 1L, 200L)))
    }
    live <- if (!is.null(live_ex)) {
      l <- live_ex[[reading]]$verdict
      shiny::p(class = "rw-live", "Live file: ",
               shiny::span(class = paste("rw-verdict", verdict_class(l$allowed)),
                           verdict_word(l$allowed)),
               sprintf(" \u2014 %s", answer_why(live_ex[[reading]], site$bytes)))
    }
    shiny::tags$section(
      class = paste0("rw-reading rw-reading-", reading),
      shiny::h3(shiny::span(class = "rw-title", app_title(reading)), " ",
                shiny::span(class = paste("rw-verdict", verdict_class(v$allowed)),
                            verdict_word(v$allowed))),
      line,
      shiny::p(class = "rw-why", answer_why(e, bytes)),
      if (length(e$notes)) shiny::p(class = "rw-compared", e$notes),
      html_usage(e),
      live,
      shiny::HTML(html_excerpt(e))
    )
  })
  shiny::div(
    class = "rw-answer",
    shiny::p(class = "rw-question", shiny::code(pick$url), " for ", shiny::code(pick$agent)),
    app_notes(as.list(sub("^The URLs hold", "The URL holds", attr(ex, "notes")))),
    parts,
    shiny::p(class = "rw-legend", paste0(
      "Beside a rule, the number is its pattern's length in characters, as the reading ",
      "counts them (the REP reading after decoding escapes of unreserved characters): the ",
      "longest matching pattern decides."))
  )
}

# The uses a file states beside the crawl verdict, for the REP reading's
# answer when the file has usage lines: may fetch, then may use for
# training and for search in each vocabulary, with the deciding line.
usage_questions <- list(
  training = c(`content-usage` = "train-ai", `content-signal` = "ai-train"),
  search = c(`content-usage` = "search", `content-signal` = "search")
)

html_usage <- function(e) {
  u <- e[["usage"]]
  if (is.null(u)) return(NULL)
  cell <- function(vocabulary, label) {
    at <- which(u$vocabulary == vocabulary & u$label == label)[1L]
    p <- u$preference[at]
    if (u$status[at] == "disallowed") return("no preference: may not fetch")
    word <- switch(p %|NA|% "none", y = "yes", n = "no", unknown = "unknown",
                   none = "not stated")
    if (is.na(p)) word else sprintf("%s (line %d)", word, u$line[at])
  }
  row <- function(title, labels) {
    shiny::tags$tr(shiny::tags$th(scope = "row", title),
                   lapply(names(labels), function(v) shiny::tags$td(cell(v, labels[[v]]))))
  }
  shiny::tags$table(
    class = "rw-uses",
    shiny::tags$caption("May fetch, and may use what it fetches"),
    shiny::tags$thead(shiny::tags$tr(shiny::tags$th(scope = "col", "Question"),
                                     shiny::tags$th(scope = "col", "Content-Usage"),
                                     shiny::tags$th(scope = "col", "Content-Signal"))),
    shiny::tags$tbody(
      shiny::tags$tr(shiny::tags$th(scope = "row", "May fetch"),
                     shiny::tags$td(colspan = "2", verdict_word(e$verdict$allowed))),
      row("May use for training", usage_questions$training),
      row("May use for search", usage_questions$search)
    )
  )
}

`%|NA|%` <- function(x, y) if (is.na(x)) y else x

# The lines of the file that took part in one reading's answer, with a
# line of context around them.
html_excerpt <- function(e, context = 1L) {
  lines <- e$lines
  marks <- character(length(lines))
  notes <- character(length(lines))
  add <- function(at, class, note) {
    keep <- !is.na(at) & at >= 1L & at <= length(lines)
    marks[at[keep]] <<- class
    notes[at[keep]] <<- note[keep]
  }
  add(e$groups$line, "rw-group", rep("group", nrow(e$groups)))
  add(e$rules$line, "rw-match", sprintf("matches: pattern of %s", e$rules$length))
  u <- e[["usage"]]
  if (!is.null(u)) {
    stated <- !is.na(u$preference)
    for (k in unique(u$line[stated])) {
      here <- stated & u$line == k
      add(k, "rw-usage", sprintf("decides use: %s", paste0(u$label[here], "=", u$preference[here],
                                                             collapse = ", ")))
    }
  }
  decides <- e$verdict$line
  if (!is.na(decides)) {
    hit <- e$rules$line == decides
    add(decides, "rw-decides",
        if (any(hit)) sprintf("decides: pattern of %s", e$rules$length[hit][1L]) else "decides")
  }
  at <- which(nzchar(marks))
  if (!length(at)) return("")
  show <- sort(unique(unlist(lapply(at, function(k) seq.int(k - context, k + context)))))
  show <- show[show >= 1L & show <= length(lines)]
  gap <- c(FALSE, diff(show) > 1L)
  rows <- sprintf(paste0("%s<div class=\"rw-line %s\" data-line=\"%d\"><span class=\"rw-num\">%d",
                         "</span><span class=\"rw-text\">%s</span><span class=\"rw-mark\">%s",
                         "</span></div>"),
                  ifelse(gap, "<div class=\"rw-gap\">\u2026</div>", ""), marks[show], show, show,
                  escape(substr(lines[show], 1L, 200L)), notes[show])
  paste0("<div class=\"rw-file\">", paste(rows, collapse = ""), "</div>")
}

# The editor's marks for an answer: the lines that decided, matched or
# named the group, for each reading that numbers lines as the editor does
# (the REP reading always; the others unless lone CRs break lines for the
# REP reading alone, which then has more lines than the one it counts
# after a closing line break).
editor_marks <- function(ex) {
  if (is.null(ex)) return(list())
  n <- length(ex$rep$lines)
  rank <- c(group = 1L, match = 2L, decides = 3L)
  line <- integer()
  kind <- character()
  who <- character()
  for (reading in reading_names) {
    e <- ex[[reading]]
    if (abs(length(e$lines) - n) > 1L) next
    at <- c(e$groups$line, e$rules$line, e$verdict$line)
    what <- c(rep("group", nrow(e$groups)), rep("match", nrow(e$rules)), "decides")
    keep <- !is.na(at)
    line <- c(line, at[keep])
    kind <- c(kind, what[keep])
    who <- c(who, rep(app_title(reading), sum(keep)))
  }
  if (!length(line)) return(list())
  lapply(sort(unique(line)), function(k) {
    mine <- line == k
    top <- names(rank)[max(rank[kind[mine]])]
    list(line = k, kind = top,
         note = paste(unique(sprintf("%s (%s)", kind[mine], who[mine])), collapse = ", "))
  })
}

# One page of a table as HTML: the column heads are buttons that sort, the
# rows of the verdicts table are picked by their URL's button (or a click
# anywhere on the row), the diagnostics' lines are buttons that go to the
# line in the editor, and the pager moves through the rest.
html_table <- function(id, tab, columns, page, sorting, caption, empty) {
  n <- nrow(tab)
  if (!n) return(shiny::p(class = "rw-hint", id = paste0("rw-", id, "-empty"), empty))
  per <- app_limits$page
  pages <- max(1L, ceiling(n / per))
  page <- min(max(1L, page), pages)
  rows <- seq.int((page - 1L) * per + 1L, min(n, page * per))
  part <- tab[rows, columns, drop = FALSE]
  head <- paste0(vapply(columns, function(column) {
    now <- !is.null(sorting) && identical(sorting$column, column)
    sprintf(paste0("<th scope=\"col\"%s><button type=\"button\" class=\"rw-sort\" ",
                   "data-table=\"%s\" data-column=\"%s\">%s%s</button></th>"),
            if (now) sprintf(" aria-sort=\"%s\"", if (sorting$desc) "descending" else "ascending")
            else "",
            id, column, escape(gsub("_", " ", column)),
            if (!now) "" else if (sorting$desc) " \u25bc" else " \u25b2")
  }, ""), collapse = "")
  cells <- lapply(columns, function(column) {
    x <- part[[column]]
    text <- escape(cell_text(x))
    class <- if (is.logical(x)) {
      ifelse(is.na(x), "rw-na", ifelse(x, "rw-yes", "rw-no"))
    } else {
      rep("", length(x))
    }
    if (id == "results" && column == "url") {
      text <- sprintf("<button type=\"button\" class=\"rw-pick\" data-url=\"%s\" data-agent=\"%s\">%s</button>",
                      escape(part$url), escape(part$agent), text)
    }
    if (id == "diagnostics" && column == "line") {
      text <- sprintf("<button type=\"button\" class=\"rw-goto\" data-line=\"%d\">line %d</button>",
                      x, x)
    }
    sprintf("<td class=\"rw-col-%s %s\">%s</td>", column, class, text)
  })
  body_cells <- do.call(paste0, cells)
  # The page marks the rows of the URL and crawler in the answer itself,
  # so that the table is not drawn again for them.
  row_attrs <- if (id == "results") {
    sprintf(" class=\"rw-row\" data-url=\"%s\" data-agent=\"%s\" data-reading=\"%s\"",
            escape(part$url), escape(part$agent), escape(part$reading))
  } else {
    rep("", length(rows))
  }
  body <- paste0("<tr", row_attrs, ">", body_cells, "</tr>", collapse = "\n")
  button <- function(to, label, off) {
    sprintf(paste0("<button type=\"button\" class=\"btn btn-default btn-xs rw-page\" ",
                   "data-table=\"%s\" data-page=\"%d\"%s>%s</button>"),
            id, to, if (off) " disabled" else "", label)
  }
  pager <- sprintf(paste0(
    "<nav class=\"rw-pager\" id=\"rw-%s-pager\" aria-label=\"Pages of the table\">",
    "Rows %s\u2013%s of %s &nbsp; %s page %d of %s %s</nav>"),
    id, format(rows[1L], big.mark = ","), format(rows[length(rows)], big.mark = ","),
    format(n, big.mark = ","), button(page - 1L, "Previous", page == 1L), page,
    format(pages, big.mark = ","), button(page + 1L, "Next", page == pages))
  shiny::HTML(sprintf(paste0(
    "%s<div class=\"rw-table-wrap\"><table class=\"table table-condensed rw-table\" id=\"rw-%s\">",
    "<caption class=\"sr-only\">%s</caption><thead><tr>%s</tr></thead><tbody>%s</tbody>",
    "</table></div>"), pager, id, escape(caption), head, body))
}

app_title <- function(reading) {
  vapply(reading, function(r) sub(" reading$", "", readings[[r]]$title), "", USE.NAMES = FALSE)
}
