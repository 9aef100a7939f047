# ---- The page's address ------------------------------------------------------

# The address holds the page's state: the inputs shiny keeps by itself, and
# the draft and the URLs as compressed bytes (exact, and short). `drafted`:
# the draft part's value.
share_server <- function(input, output, session, drafted, agents) {
  draft <- drafted$draft
  source <- drafted$source
  load_draft <- drafted$load_draft
  share <- shiny::reactiveVal(NULL)
  restored <- shiny::reactiveVal(NULL)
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
