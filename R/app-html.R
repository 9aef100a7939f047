# ---- HTML and words the page's parts share ------------------------------------

app_notes <- function(notes, class = "rw-note") {
  notes <- Filter(function(x) !is.null(x) && length(x) && nzchar(x), notes)
  if (!length(notes)) return(NULL)
  shiny::tags$ul(class = paste("rw-notes", class), lapply(notes, shiny::tags$li))
}

escape <- function(x) htmltools::htmlEscape(x, attribute = TRUE)

verdict_word <- function(allowed) {
  if (is.na(allowed)) "No verdict" else if (allowed) "Allowed" else "Disallowed"
}

verdict_class <- function(allowed) {
  if (is.na(allowed)) "rw-none" else if (allowed) "rw-allowed" else "rw-disallowed"
}

upper_first <- function(x) paste0(toupper(substring(x, 1L, 1L)), substring(x, 2L))

app_title <- function(reading) {
  vapply(reading, function(r) sub(" reading$", "", readings[[r]]$title), "", USE.NAMES = FALSE)
}
