#' Try a robots.txt draft in the browser
#'
#' Opens a local web page for testing a robots.txt file before it is
#' published: paste, upload, fetch or pick a file, edit it, list URLs and
#' crawlers, and see every verdict under the three readings (REP, Yandex,
#' Bing) with the deciding line highlighted in the file, the reason, the
#' diagnostics of each reading, and which verdicts publishing the draft
#' would change against the live file.
#'
#' @section The page:
#' * **Draft**: an editor with line numbers. A file loaded from an upload, a
#'   fetch or the bundled examples keeps its exact bytes (a byte-order mark,
#'   CR LF line ends, Latin-1 text) until it is edited; an edited draft keeps
#'   the file's line ends, byte-order mark and encoding where its text allows
#'   it. "Download draft" saves those bytes. A file holding NUL bytes is
#'   shown but not editable.
#' * **URLs**: one per line, full URLs or paths (the Yandex and Bing readings
#'   need a URL with `://` or a path beginning with `/`). At most 20,000 are
#'   tested; the page says when more were given.
#' * **Crawlers**: presets (the readings' own crawlers, search crawlers, AI
#'   crawlers) and names of your own, separated by commas. A name that is not
#'   a product token (letters, `_` and `-` only, such as `GPTBot/1.0` or a
#'   name with spaces) is tested as given, with a warning: groups name
#'   crawlers by product token.
#' * **Verdicts**: one row per URL, crawler and reading: allowed, the deciding
#'   line, the rule, the status and whether the readings that evaluated the
#'   row agree. Sort by a column, show only disagreements, page through
#'   thousands of rows, download them all as CSV. Clicking a row explains it:
#'   for each reading, the groups that applied and the rules that matched,
#'   with the deciding line highlighted in the file.
#' * **Diagnostics**: the lines each reading repaired or left out, linked to
#'   the editor.
#' * **Draft vs live**: after a fetch, the verdicts that would change if the
#'   draft replaced the live file (or the fetch outcome: a site whose
#'   robots.txt is unavailable allows everything, an unreachable one
#'   nothing).
#'
#' The page's address keeps the draft, the URLs and the crawlers, so a
#' reload or a shared link brings them back; a draft too big for an address
#' (links are kept under 8,000 characters) is left out, and the page says
#' so.
#'
#' @param robots The file to start with: a body as [rep_verdicts()] takes it
#'   (a string, a raw vector, a `robots` object from [robots_read()] or
#'   [robots_fetch()]). A fetched object is also the live file the draft is
#'   compared with. `NULL` starts with a bundled example.
#' @param urls URLs (or paths) to start with, a character vector; `NULL`
#'   gives a few that suit the example.
#' @param agent Crawler names to start with; `NULL` picks `Yandex`,
#'   `bingbot`, `adidxbot`, `Googlebot` and `GPTBot`.
#' @param host The address to listen on: `"127.0.0.1"` keeps the page on
#'   this machine.
#' @param ... Passed to [shiny::runApp()] when the app runs, for example
#'   `port` and `launch.browser`.
#' @return A Shiny app object; printing it (as happens at the console, or
#'   with `Rscript -e 'ruleward::robots_app()'`) runs the app until it is
#'   stopped. [shiny::runApp()] runs it too.
#' @seealso [robots_explain()], [robots_compare()] and [robots_diagnostics()]
#'   for the same answers as data.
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
robots_app <- function(robots = NULL, urls = NULL, agent = NULL, host = "127.0.0.1", ...) {
  if (!requireNamespace("shiny", quietly = TRUE)) {
    stop(paste0("robots_app() needs the shiny package: install it with ",
                "install.packages(\"shiny\") (on Debian: apt install r-cran-shiny)."),
         call. = FALSE)
  }
  host <- check_string(host)
  start <- app_start(robots, urls, agent)
  # Uploads up to the limit while the app runs, and the option as it was
  # afterwards.
  on_start <- function() {
    old <- options(shiny.maxRequestSize = app_limits$upload)
    shiny::onStop(function() options(old))
  }
  shiny::shinyApp(app_ui(start), app_server(start), onStart = on_start,
                  enableBookmarking = "url", options = c(list(host = host), list(...)))
}

# Limits that keep the page responsive and its address shareable.
app_limits <- list(urls = 20000L, agents = 20L, page = 50L, address = 8000L,
                   upload = 10 * 1024^2)

# Line ends as the page names them.
eol_name <- c("\n" = "LF", "\r\n" = "CRLF")
eol_bytes <- c(LF = "\n", CRLF = "\r\n")

# The crawlers offered as presets, by kind.
app_presets <- list(
  own = c("Yandex", "YandexAdditionalBot", "bingbot", "adidxbot"),
  search = c("Googlebot", "Applebot", "DuckDuckBot", "Baiduspider"),
  ai = c("GPTBot", "ClaudeBot", "CCBot", "Applebot-Extended", "PerplexityBot", "Bytespider")
)

# The readings, each described once: the name the page shows and the
# function that gives its verdicts.

app_examples <- function() {
  files <- list.files(system.file("extdata", package = "ruleward"), pattern = "[.]txt$",
                      full.names = TRUE)
  stats::setNames(files, basename(files))
}

# What the page starts with: the draft's source, its text, the URLs, the
# crawlers, and the live file when the body was fetched.
app_start <- function(robots, urls, agent) {
  live <- NULL
  if (is.null(robots)) {
    path <- app_examples()[["three-readings.txt"]]
    source <- draft_source(read_file(path)$bytes, "example three-readings.txt")
    if (is.null(urls)) {
      urls <- c("https://example.org/", "https://example.org/private/report",
                "https://example.org/private/press/2024", "https://example.org/search?q=rain",
                "https://example.org/search/help", "https://example.org/drafts/plan.html",
                "https://example.org/files/annual.pdf", "https://example.org/shop/cart?id=7")
    }
  } else {
    # One fetched site comes as a list of one.
    if (inherits(robots, "robots_list") && length(robots) == 1L) robots <- robots[[1L]]
    input <- robots_one(robots)
    origin <- if (is_robots(robots)) robots$source else "the robots argument"
    source <- draft_source(input$bytes[[1L]], origin)
    if (is_robots(robots) && !is.na(robots$url %||% NA)) live <- robots
  }
  urls <- check_character(urls %||% character(), "urls", allow_na = FALSE)
  agent <- agent %||% c("Yandex", "bingbot", "adidxbot", "Googlebot", "GPTBot")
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

# The page warns about names that are not product tokens itself.
quiet_tokens <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl("not (a product token|product tokens)", conditionMessage(w))) {
      invokeRestart("muffleWarning")
    }
  })
}

# The verdicts of every reading for every URL and crawler, one row per
# (URL, crawler, reading), the readings of a question next to each other.
# `agree` is TRUE where every reading that evaluated the (URL, crawler)
# gave the same verdict, FALSE where they differ, NA where fewer than two
# evaluated it.
app_verdicts <- function(robots, urls, agents) {
  if (length(agents) == 0L) {
    return(as_table(list(url = character(), target = character(), agent = character(),
                         reading = character(), allowed = logical(), line = integer(),
                         rule = character(), status = character(), agree = logical())))
  }
  out <- quiet_tokens(robots_verdicts(robots, urls, agents, pairing = "each"))
  out <- out[c("url", "target", "agent", "reading", "allowed", "line", "rule", "status")]
  # Rows come by URL and crawler, each with its readings together.
  allowed <- matrix(out$allowed, ncol = length(reading_names), byrow = TRUE)
  out$agree <- rep(readings_agree(allowed), each = length(reading_names))
  out
}

# The rows whose verdict the draft changes against the live file: allowed
# where it was not, or the other way, or evaluated where it was not (the
# tables come from the same URLs and crawlers, so their rows line up).
app_changes <- function(draft, live) {
  same <- function(a, b) (is.na(a) & is.na(b)) | (!is.na(a) & !is.na(b) & a == b)
  # A crawler a reading does not read for is no change, whatever a fetch
  # outcome says for it.
  unread <- draft$status == "unsupported_crawler" | live$status == "unsupported_crawler"
  changed <- which(!unread & !same(draft$allowed, live$allowed))
  as_table(list(url = draft$url[changed], agent = draft$agent[changed],
                reading = draft$reading[changed],
                live_allowed = live$allowed[changed], live_line = live$line[changed],
                live_status = live$status[changed],
                draft_allowed = draft$allowed[changed], draft_line = draft$line[changed],
                draft_status = draft$status[changed]))
}

# The problems each reading finds in the file, with their lines: the lines
# the REP parser repaired, and the Yandex and Bing diagnostics.
app_diagnostics <- function(bytes) {
  v <- rep_validate(bytes)
  repaired <- list(
    is_typo = "misspelt key, read as the directive it resembles",
    missing_colon = "no colon: split at the blank after the key",
    line_too_long = "longer than 16,663 bytes: cut"
  )
  rep_rows <- lapply(names(repaired), function(flag) {
    at <- which(v[[flag]])
    list(line = v$line[at], code = rep(flag, length(at)),
         message = rep(repaired[[flag]], length(at)))
  })
  d <- robots_diagnostics(bytes)
  rep_line <- unlist(lapply(rep_rows, `[[`, "line"))
  out <- as_table(list(
    reading = c(rep("rep", length(rep_line)), d$reading),
    line = c(rep_line, d$line),
    code = c(unlist(lapply(rep_rows, `[[`, "code")), d$code),
    severity = c(rep("repaired", length(rep_line)), d$severity),
    message = c(unlist(lapply(rep_rows, `[[`, "message")), d$message)
  ))
  out[order(out$line, match(out$reading, reading_names)), , drop = FALSE]
}

# ---- The page ---------------------------------------------------------------

app_ui <- function(start) {
  force(start)
  function(request) {
    examples <- names(app_examples())
    presets <- stats::setNames(unlist(app_presets, use.names = FALSE),
                               unlist(app_presets, use.names = FALSE))
    chosen <- intersect(start$agent, presets)
    other <- setdiff(start$agent, presets)
    pick <- function(id, label, names) {
      shiny::checkboxGroupInput(id, label, choices = names, selected = intersect(chosen, names),
                                inline = TRUE)
    }
    shiny::fluidPage(
      title = "robots.txt tester",
      shiny::tags$head(
        shiny::tags$style(shiny::HTML(app_asset("app.css"))),
        shiny::tags$script(shiny::HTML(app_asset("app.js")))
      ),
      shiny::h3("robots.txt tester", shiny::tags$small(" three readings of one draft")),
      shiny::fluidRow(
        shiny::column(
          7,
          shiny::div(
            class = "rw-load",
            shiny::fileInput("file", NULL, buttonLabel = "Upload...", placeholder = "a file",
                             width = "210px"),
            shiny::textInput("fetch_url", NULL, placeholder = "https://site.example/",
                             width = "200px"),
            shiny::actionButton("fetch", "Fetch"),
            shiny::selectInput("example", NULL, examples, selected = "three-readings.txt",
                               selectize = FALSE, width = "170px"),
            shiny::actionButton("load_example", "Load example")
          ),
          shiny::uiOutput("fetch_status"),
          shiny::div(id = "rw-draft-summary", shiny::textOutput("draft_summary", inline = TRUE)),
          shiny::div(
            id = "draft_text", class = "rw-editor-input form-group shiny-input-container rw-wide",
            shiny::div(class = "rw-scroll",
                       shiny::div(id = "rw-gutter", "aria-hidden" = "true"),
                       shiny::div(class = "rw-chunks")),
            # The starting text, taken by the editor when the page starts.
            shiny::tags$textarea(class = "rw-initial", style = "display: none",
                                 start$source$form$text)
          ),
          shiny::uiOutput("draft_notes"),
          shiny::div(
            class = "rw-load",
            shiny::selectInput("draft_eol", NULL, c("LF line ends" = "LF", "CR LF line ends" = "CRLF"),
                               selected = eol_name[[start$source$form$eol]], selectize = FALSE,
                               width = "130px"),
            shiny::selectInput("draft_encoding", NULL, c("UTF-8" = "UTF-8", "Latin-1" = "latin1"),
                               selected = start$source$form$encoding, selectize = FALSE,
                               width = "90px"),
            shiny::checkboxInput("draft_bom", "byte-order mark", start$source$form$bom),
            shiny::downloadButton("download_draft", "Download draft"),
            shiny::actionButton("new_draft", "New file")
          )
        ),
        shiny::column(
          5,
          shiny::div(class = "form-group shiny-input-container rw-wide",
                     shiny::tags$label(`for` = "urls_text", "URLs, one per line (full URLs or paths)"),
                     shiny::tags$textarea(id = "urls_text", class = "form-control",
                                          spellcheck = "false", wrap = "off", rows = 7,
                                          paste(start$urls, collapse = "\n"))),
          shiny::uiOutput("urls_notes"),
          pick("agents_own", "The readings' own crawlers", app_presets$own),
          pick("agents_search", "Search crawlers", app_presets$search),
          pick("agents_ai", "AI crawlers", app_presets$ai),
          shiny::textInput("agents_other", "Other crawlers (separated by commas)",
                           paste(other, collapse = ", "), width = "100%"),
          shiny::uiOutput("agents_notes"),
          shiny::uiOutput("share_notes")
        )
      ),
      shiny::tabsetPanel(
        id = "tabs",
        shiny::tabPanel(
          "Verdicts", value = "verdicts",
          shiny::div(class = "rw-inline",
                     shiny::checkboxInput("disagree_only", "Only rows where the readings disagree"),
                     shiny::downloadButton("download_csv", "Download CSV")),
          shiny::uiOutput("results"),
          shiny::uiOutput("explanation")
        ),
        shiny::tabPanel("Diagnostics", value = "diagnostics", shiny::uiOutput("diagnostics")),
        shiny::tabPanel("Draft vs live", value = "changes", shiny::uiOutput("changes"))
      )
    )
  }
}

app_asset <- function(name) {
  path <- system.file("app", name, package = "ruleward")
  paste(readLines(path, encoding = "UTF-8", warn = FALSE), collapse = "\n")
}

app_server <- function(start) {
  force(start)
  function(input, output, session) {
    source <- shiny::reactiveVal(start$source)
    live <- shiny::reactiveVal(start$live)
    fetched <- shiny::reactiveVal(NULL)
    selected <- shiny::reactiveVal(NULL)
    sorting <- list(results = shiny::reactiveVal(NULL), changes = shiny::reactiveVal(NULL))
    pages <- list(results = shiny::reactiveVal(1L), changes = shiny::reactiveVal(1L))
    share <- shiny::reactiveVal(NULL)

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
      text <- if (is.null(pending$text)) editor_text(input$draft_text) else src$form$text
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
    shiny::observeEvent(input$fetch, {
      url <- trimws(input$fetch_url %||% "")
      if (!nzchar(url)) {
        fetched(list(error = "Give a site's URL to fetch its robots.txt."))
        return()
      }
      site <- tryCatch(
        robots_fetch(url, cache = "none", progress = FALSE, timeout = 10)[[1L]],
        error = function(e) conditionMessage(e))
      if (is.character(site)) {
        fetched(list(error = site))
        return()
      }
      fetched(list(site = site))
      live(site)
      if (site$status == "ok") load_draft(site$bytes, sprintf("fetch of %s", site$source))
    })

    draft <- shiny::reactive({
      src <- source()
      text <- editor_text(input$draft_text)
      if (!is.null(pending$text)) {
        if (identical(text, src$form$text)) pending$text <- NULL
        if (is.null(text) || identical(text, pending$text)) return(src$bytes)
      }
      draft_bytes(text, src)
    })
    edited <- shiny::reactive(!identical(draft(), source()$bytes))
    form <- shiny::reactive(draft_form(draft()))
    urls <- shiny::reactive(app_urls(input$urls_text))
    agents <- shiny::reactive(app_agents(list(input$agents_own, input$agents_search,
                                              input$agents_ai), input$agents_other))
    results <- shiny::reactive(app_verdicts(draft(), urls()$urls, agents()$names))
    live_results <- shiny::reactive({
      site <- live()
      if (is.null(site)) return(NULL)
      app_verdicts(site, urls()$urls, agents()$names)
    })
    changes <- shiny::reactive({
      lr <- live_results()
      if (is.null(lr)) return(NULL)
      app_changes(results(), lr)
    })

    output$draft_summary <- shiny::renderText({
      draft_summary(draft(), form(), source(), edited())
    })
    output$draft_notes <- shiny::renderUI({
      bytes <- draft()
      form <- form()
      notes <- list(
        if (!length(bytes)) {
          "The file is empty: every reading allows every URL."
        },
        if (form$binary) {
          sprintf(paste0("This file does not look like text%s. The readings read its bytes ",
                         "as they are; the editor shows it%s."),
                  if (form$nul) sprintf(" (%d NUL bytes)", form$nul) else "",
                  if (form$nul) " without the NUL bytes and cannot edit it" else "")
        },
        if (edited() && source()$form$encoding == "latin1" &&
            anyNA(iconv(editor_text(input$draft_text), "UTF-8", "latin1"))) {
          "The draft now holds characters Latin-1 cannot hold: it is saved as UTF-8."
        }
      )
      app_notes(notes)
    })
    output$urls_notes <- shiny::renderUI({
      u <- urls()
      app_notes(list(
        if (u$total > length(u$urls)) {
          sprintf("%s URLs given: the first %s are tested.", format(u$total, big.mark = ","),
                  format(length(u$urls), big.mark = ","))
        },
        if (!u$total) "Give one or more URLs to test."
      ))
    })
    output$agents_notes <- shiny::renderUI({
      a <- agents()
      app_notes(list(
        if (!a$total) "Pick or name one or more crawlers.",
        if (a$total > length(a$names)) {
          sprintf("%d crawlers named: the first %d are tested.", a$total, length(a$names))
        },
        if (length(a$not_tokens)) {
          sprintf(paste0("Not a product token (letters, \"_\" and \"-\" only): %s. Groups name ",
                         "crawlers by product token, so such a name matches no group of its ",
                         "own and reads only the * groups."),
                  paste(encodeString(a$not_tokens, quote = "\""), collapse = ", "))
        }
      ))
    })
    output$fetch_status <- shiny::renderUI({
      f <- fetched()
      if (is.null(f)) return(NULL)
      if (!is.null(f$error)) return(app_notes(list(f$error), "rw-fetch"))
      s <- f$site
      meaning <- c(ok = "its rules apply",
                   unavailable = "crawlers may fetch everything (RFC 9309)",
                   unreachable = "crawlers may fetch nothing (RFC 9309)")
      detail <- c(if (!is.na(s$http_status)) sprintf("HTTP %d", s$http_status),
                  if (s$status == "ok") sprintf("%s bytes", format(s$size, big.mark = ",")),
                  if (!is.na(s$error)) s$error)
      shiny::div(class = paste("rw-fetch", paste0("rw-", s$status)),
                 shiny::tags$b(s$source), ": ", shiny::span(class = "rw-outcome", s$status),
                 sprintf(" (%s): %s.", paste(detail, collapse = ", "), meaning[[s$status]]))
    })

    # Tables: sort by a column (again: the other way), page through.
    table_state <- function(id) {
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
    table_state("results")
    table_state("changes")
    shiny::observeEvent(list(input$disagree_only, urls(), agents()), pages$results(1L))

    shown <- shiny::reactive({
      tab <- results()
      if (isTRUE(input$disagree_only)) tab <- tab[tab$agree %in% FALSE, , drop = FALSE]
      sort_rows(tab, sorting$results())
    })

    output$results <- shiny::renderUI({
      tab <- tryCatch(shown(), error = function(e) e)
      if (inherits(tab, "error")) return(app_notes(list(conditionMessage(tab)), "rw-error"))
      html_table("results", tab, c("url", "agent", "reading", "allowed", "line", "rule",
                                   "status", "agree"),
                 pages$results(), sorting$results(), selected(),
                 empty = if (isTRUE(input$disagree_only)) {
                   "The readings agree on every row."
                 } else {
                   "No rows: give URLs and crawlers."
                 })
    })

    shiny::observeEvent(input$rw_row, {
      selected(list(url = input$rw_row$url, agent = input$rw_row$agent))
    })
    # After an edit the explanation follows the verdicts a moment later,
    # so that the table is not held back by it.
    explained_draft <- shiny::debounce(draft, 150)
    explained <- shiny::reactive({
      pick <- selected()
      if (is.null(pick)) return(NULL)
      quiet_tokens(robots_explain(explained_draft(), pick$url, agent = pick$agent))
    })
    output$explanation <- shiny::renderUI({
      ex <- tryCatch(explained(), error = function(e) e)
      if (is.null(ex)) {
        return(shiny::p(class = "rw-hint", "Click a row to see why, line by line."))
      }
      if (inherits(ex, "error")) return(app_notes(list(conditionMessage(ex)), "rw-error"))
      html_explanations(ex)
    })
    shiny::observe({
      ex <- tryCatch(explained(), error = function(e) NULL)
      rep_ex <- if (is.null(ex)) NULL else ex$rep
      session$sendCustomMessage("rw-marks", list(
        decides = if (is.null(rep_ex) || is.na(rep_ex$verdict$line)) list() else
          list(rep_ex$verdict$line),
        matches = if (is.null(rep_ex)) list() else as.list(rep_ex$rules$line)))
    })

    output$diagnostics <- shiny::renderUI({
      d <- tryCatch(app_diagnostics(draft()), error = function(e) e)
      if (inherits(d, "error")) return(app_notes(list(conditionMessage(d)), "rw-error"))
      html_diagnostics(d)
    })

    output$changes <- shiny::renderUI({
      site <- live()
      if (is.null(site)) {
        return(shiny::p(class = "rw-hint", paste0(
          "Fetch a site's robots.txt to compare the draft with the live file: ",
          "the verdicts that publishing the draft would change are listed here.")))
      }
      ch <- tryCatch(changes(), error = function(e) e)
      if (inherits(ch, "error")) return(app_notes(list(conditionMessage(ch)), "rw-error"))
      ch <- sort_rows(ch, sorting$changes())
      head <- sprintf("Live: %s (%s). %s verdict%s would change.", site$source, site$status,
                      format(nrow(ch), big.mark = ","), if (nrow(ch) == 1L) "" else "s")
      shiny::tagList(
        shiny::p(class = "rw-changes-head", head),
        html_table("changes", ch, names(ch), pages$changes(), sorting$changes(), NULL,
                   empty = "Publishing the draft changes no verdict.")
      )
    })

    output$download_draft <- shiny::downloadHandler(
      filename = function() "robots.txt",
      content = function(file) writeBin(draft(), file),
      contentType = "text/plain"
    )
    output$download_csv <- shiny::downloadHandler(
      filename = function() "verdicts.csv",
      content = function(file) utils::write.csv(results(), file, row.names = FALSE,
                                                fileEncoding = "UTF-8"),
      contentType = "text/csv"
    )

    # The address holds the page's state: the inputs shiny keeps by itself,
    # and the draft and the URLs as compressed bytes (exact, and short).
    shiny::setBookmarkExclude(c("draft_text", "urls_text", "file", "fetch", "load_example", "new_draft",
                                "rw_row", "results_sort", "results_page", "changes_sort",
                                "changes_page", "tabs"))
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
      values <- state$values
      if (!is.null(values$draft)) {
        bytes <- unpack_bytes(values$draft)
        if (!is.null(bytes)) load_draft(bytes, sprintf("link (%s)", values$origin %||% "draft"))
      }
      if (!is.null(values$urls)) {
        text <- unpack_bytes(values$urls)
        if (!is.null(text)) {
          shiny::updateTextAreaInput(session, "urls_text", value = rawToChar(text))
        }
      }
    })
    output$share_notes <- shiny::renderUI(app_notes(list(share())))
    state_changed <- shiny::debounce(shiny::reactive({
      list(draft(), input$urls_text, agents(), input$disagree_only, input$fetch_url,
           input$example)
    }), 1000)
    shiny::observeEvent(state_changed(), session$doBookmark(), ignoreInit = TRUE)
  }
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

# Bytes for the page's address: gzip-compressed, in URL-safe base64.
pack_bytes <- function(bytes) {
  packed <- jsonlite::base64_enc(memCompress(bytes, "gzip"))
  chartr("+/", "-_", gsub("[=\n]", "", packed))
}

unpack_bytes <- function(text) {
  text <- chartr("-_", "+/", text)
  text <- paste0(text, strrep("=", (4L - nchar(text) %% 4L) %% 4L))
  tryCatch(memDecompress(jsonlite::base64_dec(text), "gzip"), error = function(e) NULL)
}

# ---- HTML -------------------------------------------------------------------

app_notes <- function(notes, class = "rw-note") {
  notes <- Filter(Negate(is.null), notes)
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

# One page of a table as HTML: the column heads sort, the rows of the
# verdicts table can be clicked, and the pager moves through the rest.
html_table <- function(id, tab, columns, page, sorting, selected, empty) {
  n <- nrow(tab)
  if (!n) return(shiny::p(class = "rw-hint", id = paste0("rw-", id, "-empty"), empty))
  per <- app_limits$page
  pages <- max(1L, ceiling(n / per))
  page <- min(max(1L, page), pages)
  rows <- seq.int((page - 1L) * per + 1L, min(n, page * per))
  part <- tab[rows, columns, drop = FALSE]
  arrow <- function(column) {
    if (is.null(sorting) || !identical(sorting$column, column)) return("")
    if (sorting$desc) " \u25bc" else " \u25b2"
  }
  head <- paste0(vapply(columns, function(column) {
    sprintf("<th class=\"rw-sort\" data-table=\"%s\" data-column=\"%s\">%s%s</th>",
            id, column, escape(column), arrow(column))
  }, ""), collapse = "")
  cells <- lapply(columns, function(column) {
    x <- part[[column]]
    text <- cell_text(x)
    class <- if (is.logical(x)) {
      ifelse(is.na(x), "rw-na", ifelse(x, "rw-yes", "rw-no"))
    } else {
      rep("", length(x))
    }
    sprintf("<td class=\"rw-col-%s %s\">%s</td>", column, class, escape(text))
  })
  body_cells <- do.call(paste0, cells)
  row_attrs <- if (id == "results") {
    chosen <- if (is.null(selected)) rep(FALSE, length(rows)) else
      part$url == selected$url & part$agent == selected$agent
    sprintf(" class=\"rw-row%s\" data-url=\"%s\" data-agent=\"%s\" data-reading=\"%s\"",
            ifelse(chosen, " rw-selected", ""), escape(part$url), escape(part$agent),
            escape(part$reading))
  } else {
    rep("", length(rows))
  }
  body <- paste0("<tr", row_attrs, ">", body_cells, "</tr>", collapse = "\n")
  pager <- sprintf(paste0(
    "<div class=\"rw-pager\" id=\"rw-%s-pager\">Rows %s\u2013%s of %s &nbsp; ",
    "<button class=\"btn btn-default btn-xs rw-page\" data-table=\"%s\" data-page=\"%d\"%s>",
    "Previous</button> page %d of %s ",
    "<button class=\"btn btn-default btn-xs rw-page\" data-table=\"%s\" data-page=\"%d\"%s>",
    "Next</button></div>"),
    id, format(rows[1L], big.mark = ","), format(rows[length(rows)], big.mark = ","),
    format(n, big.mark = ","), id, page - 1L, if (page == 1L) " disabled" else "", page,
    format(pages, big.mark = ","), id, page + 1L, if (page == pages) " disabled" else "")
  shiny::HTML(sprintf(
    "%s<table class=\"table table-condensed rw-table\" id=\"rw-%s\"><thead><tr>%s</tr></thead><tbody>%s</tbody></table>",
    pager, id, head, body))
}

# The three readings of the selected row side by side: the verdict and its
# reason, then the lines of the file that took part, as each reading cut
# them, with a few lines around them.
html_explanations <- function(ex) {
  columns <- lapply(reading_names, function(reading) {
    e <- ex[[reading]]
    v <- e$verdict
    verdict <- if (is.na(v$allowed)) "not evaluated" else if (v$allowed) "allowed" else "disallowed"
    why <- reason_text()[v$reason]
    shiny::div(
      class = paste0("col-sm-4 rw-view rw-view-", reading),
      shiny::h5(paste0(app_title(reading), ": "),
                shiny::span(class = paste0("rw-verdict rw-", gsub(" ", "-", verdict)), verdict),
                .noWS = "inside"),
      shiny::p(class = "rw-reason", shiny::code(v$reason),
               if (!is.na(why)) paste0(": ", why)),
      shiny::HTML(html_excerpt(e))
    )
  })
  pick <- ex$rep$verdict
  shiny::div(class = "rw-explanation",
             shiny::h4("Why: ", shiny::code(pick$url), " for ", shiny::code(pick$agent)),
             shiny::div(class = "row", columns))
}

html_excerpt <- function(e, context = 2L) {
  lines <- e$lines
  marks <- character(length(lines))
  notes <- character(length(lines))
  add <- function(at, class, note) {
    at <- at[!is.na(at) & at >= 1L & at <= length(lines)]
    marks[at] <<- class
    notes[at] <<- note
  }
  add(e$groups$line, "rw-group", "group")
  add(e$rules$line, "rw-match", sprintf("matches (%s)", e$rules$length))
  decides <- e$verdict$line
  if (!is.na(decides)) {
    hit <- e$rules$line == decides
    add(decides, "rw-decides",
        if (any(hit)) sprintf("decides (%s)", e$rules$length[hit][1L]) else "decides")
  }
  at <- which(nzchar(marks))
  if (!length(at)) return("<p class=\"rw-hint\">No line of the file took part.</p>")
  show <- sort(unique(unlist(lapply(at, function(k) seq.int(k - context, k + context)))))
  show <- show[show >= 1L & show <= length(lines)]
  gap <- c(FALSE, diff(show) > 1L)
  rows <- sprintf("%s<div class=\"rw-line %s\" data-line=\"%d\"><span class=\"rw-no\">%d</span><span class=\"rw-text\">%s</span><span class=\"rw-mark\">%s</span></div>",
                  ifelse(gap, "<div class=\"rw-gap\">\u2026</div>", ""), marks[show], show, show,
                  escape(substr(lines[show], 1L, 200L)), notes[show])
  paste0("<div class=\"rw-file\">", paste(rows, collapse = ""), "</div>")
}

html_diagnostics <- function(d) {
  if (!nrow(d)) {
    return(shiny::p(class = "rw-hint", id = "rw-diagnostics-empty",
                    "No reading repaired or left out a line."))
  }
  rows <- sprintf(paste0("<tr><td><a href=\"#\" class=\"rw-goto\" data-line=\"%d\">line %d</a>",
                         "</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>"),
                  d$line, d$line, escape(app_title(d$reading)), escape(d$code),
                  escape(d$severity), escape(d$message))
  shiny::HTML(sprintf(paste0(
    "<table class=\"table table-condensed rw-table\" id=\"rw-diagnostics\"><thead><tr>",
    "<th>line</th><th>reading</th><th>code</th><th>severity</th><th>message</th></tr></thead>",
    "<tbody>%s</tbody></table>"), paste(rows, collapse = "")))
}

app_title <- function(reading) {
  vapply(reading, function(r) sub(" reading$", "", readings[[r]]$title), "", USE.NAMES = FALSE)
}
