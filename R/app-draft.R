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

# ---- The draft on the page --------------------------------------------------

# The draft: where it comes from, the editor, its bytes' settings.
draft_ui <- function(start, examples) {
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
  )
}

# The draft: the file loaded (its bytes are the source), the editor's text,
# conversions of its line ends, byte-order mark and encoding, and the notes
# and download that describe its bytes. `live`: the live file, which the
# notes about an empty draft speak of.
draft_server <- function(input, output, session, start, live) {
  source <- shiny::reactiveVal(start$source)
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

  output$draft_summary <- shiny::renderText({
    draft_summary(draft(), form(), source(), edited())
  })
  output$draft_notes <- shiny::renderUI({
    over <- editor()$over
    lost <- edited() && source()$form$encoding == "latin1" &&
      anyNA(iconv(editor()$text, "UTF-8", "latin1"))
    app_notes(draft_notes(draft(), form(), live(), over, lost))
  })
  output$download_draft <- shiny::downloadHandler(
    filename = function() "robots.txt",
    content = function(file) writeBin(draft(), file),
    contentType = "text/plain"
  )
  list(source = source, draft = draft, load_draft = load_draft)
}

# What the page says about the draft's bytes: empty (and what the live file
# then means), not text, a paste over the limit (`over`: its size, NULL for
# none), characters its Latin-1 cannot hold (`lost`).
draft_notes <- function(bytes, form, site, over, lost) {
  list(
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
    if (!is.null(over)) {
      sprintf(paste0("The pasted text (%s bytes) is over the page's limit of %s bytes: it ",
                     "was not read, and the draft is as it was before. For larger files use ",
                     "robots_read() and robots_verdicts() in R."),
              format(over, big.mark = ","), format(app_limits$draft, big.mark = ","))
    },
    if (lost) "The draft now holds characters Latin-1 cannot hold: it is saved as UTF-8."
  )
}
