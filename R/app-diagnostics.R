# ---- Diagnostics ------------------------------------------------------------

# A byte-order mark read as part of line 1's field name, said in those
# words, for the codes a reading gives such a line (its `bom_codes`); the
# readings' own codes in plain words are their `words`.
bom_words <- paste0("line 1 begins with a byte-order mark (the bytes EF BB BF), which the %s ",
                    "takes as part of the field name, so the line is not read as %s; save the ",
                    "file without the mark")

# What each reading finds in the file, one row per finding: the rows of
# robots_diagnostics(), the engines' own in plain words. `body`: bytes, or
# a body from prepared_body().
app_diagnostics <- function(body) {
  body <- prepared_body(body)
  d <- prepared_diagnostics(body)
  bom <- has_bom(body$bytes)
  words <- mapply(function(reading, code, line, message) {
    if (bom && line == 1L && code %in% readings[[reading]]$bom_codes) {
      return(sprintf(bom_words, readings[[reading]]$title, dquote_field(body)))
    }
    w <- readings[[reading]]$words[code]
    if (is.null(w) || is.na(w)) message else w
  }, d$reading, d$code, d$line, d$message, USE.NAMES = FALSE)
  out <- as_table(list(line = d$line, reading = d$reading, code = d$code,
                       severity = d$severity, what = as.character(words)))
  out[order(out$line, match(out$reading, reading_names)), , drop = FALSE]
}

# The field name of line 1 as a person reads it (after the mark).
dquote_field <- function(body) {
  first <- prepared_directives(body)
  key <- first$key[first$line == 1L]
  if (length(key) && nzchar(key[[1L]])) sprintf("\"%s\"", key[[1L]]) else "a directive"
}

diagnostics_tab <- function() {
  shiny::tabPanel("Diagnostics", value = "diagnostics", shiny::uiOutput("diagnostics"))
}

# What each reading finds in the draft, paged like the verdicts.
diagnostics_server <- function(input, output, session, draft, draft_body) {
  paging <- table_paging(input, "diagnostics")
  output$diagnostics <- shiny::renderUI({
    d <- tryCatch(app_diagnostics(draft_body()), error = function(e) e)
    if (inherits(d, "error")) return(app_notes(list(conditionMessage(d)), "rw-error"))
    d$reading <- app_title(d$reading)
    html_table("diagnostics", sort_rows(d, paging$sorting()),
               c("line", "reading", "code", "what"), paging$page(),
               paging$sorting(), caption = "What each reading finds in the draft",
               empty = "No reading finds anything to say about a line.")
  })
  shiny::observeEvent(draft(), paging$page(1L), ignoreInit = TRUE)
}
