# ---- The verdicts ------------------------------------------------------------

# The verdicts of every reading for every URL and crawler, from the
# package's pipeline: one row per (URL, crawler, reading), the readings of
# a question next to each other. `robots`: a body, or one prepared by
# prepared_body(), whose prepared readings answer. `agree` is TRUE where every reading that
# evaluated the (URL, crawler) gave the same verdict, FALSE where they
# differ, NA where fewer than two evaluated it: a reading that does not
# read robots.txt for the crawler has no say.
app_verdicts <- function(robots, urls, agents) {
  if (length(agents) == 0L) {
    return(as_table(list(url = character(), target = character(), agent = character(),
                         reading = character(), allowed = logical(), line = integer(),
                         rule = character(), status = character(), agree = logical())))
  }
  out <- page_notes(prepared_verdicts(prepared_body(robots), urls, agents))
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

# The verdicts tab: the URLs and crawlers asked about, the filters, and
# the table. `kinds`: the presets by kind; `chosen`, `other`: the crawlers
# to start with among them and beside them.
verdicts_tab <- function(start, kinds, chosen, other) {
  pick <- function(kind) {
    shiny::checkboxGroupInput(paste0("agents_", kind), app_preset_labels[[kind]],
                              choices = kinds[[kind]],
                              selected = intersect(chosen, kinds[[kind]]), inline = TRUE)
  }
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
  )
}

# The verdicts: the URLs and crawlers asked about (and notes on them), the
# draft's and the live file's verdict tables, the filters, the table shown
# and its CSV. The value holds the reactives the other parts read.
table_server <- function(input, output, session, live, draft_body, live_body) {
  urls <- shiny::reactive(app_urls(input$urls_text))
  agents <- shiny::reactive(app_agents(lapply(names(app_preset_labels), function(kind) {
    input[[paste0("agents_", kind)]]
  }), input$agents_other))
  results <- shiny::reactive(app_verdicts(draft_body(), urls()$urls, agents()$names))
  live_results <- shiny::reactive({
    body <- live_body()
    if (is.null(body)) return(NULL)
    app_verdicts(body, urls()$urls, agents()$names)
  })
  questions_notes(input, output, urls, agents, results)
  paging <- table_paging(input, "results")
  shiny::observeEvent(list(input$disagree_only, input$filter_agent, input$filter_reading,
                           input$filter_verdict, urls(), agents()), paging$page(1L))
  shiny::observeEvent(agents(), {
    names <- agents()$names
    keep <- if (isTRUE(input$filter_agent %in% names)) input$filter_agent else ""
    shiny::updateSelectInput(session, "filter_agent", choices = c("All crawlers" = "", names),
                             selected = keep)
  }, ignoreInit = TRUE)

  shown <- shiny::reactive({
    tab <- app_table(results(), live_results(), input$filter_agent, input$filter_reading,
                     input$filter_verdict, input$disagree_only)
    sort_rows(tab, paging$sorting())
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
      html_table("results", tab, columns, paging$page(), paging$sorting(),
                 caption = "Verdicts: one row per URL, crawler and reading",
                 empty = if (filtered) "No row passes the filters." else
                   "No rows: give URLs and crawlers.")
    )
  })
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

  list(urls = urls, agents = agents, results = results, live_results = live_results,
       shown = shown)
}

# Notes on the URLs and crawlers asked about: too many, none, names that
# are not product tokens, URLs the package guessed at.
questions_notes <- function(input, output, urls, agents, results) {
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
}

# A table's sorting (by a column; again: the other way) and its page, as
# the page's buttons send them in `<id>_sort` and `<id>_page`.
table_paging <- function(input, id) {
  sorting <- shiny::reactiveVal(NULL)
  page <- shiny::reactiveVal(1L)
  shiny::observeEvent(input[[paste0(id, "_sort")]], {
    column <- input[[paste0(id, "_sort")]]$column
    now <- sorting()
    desc <- !is.null(now) && identical(now$column, column) && !now$desc
    sorting(list(column = column, desc = desc))
  })
  shiny::observeEvent(input[[paste0(id, "_page")]], {
    page(as.integer(input[[paste0(id, "_page")]]$page))
  })
  list(sorting = sorting, page = page)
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

sort_rows <- function(tab, sorting) {
  if (is.null(sorting) || !(sorting$column %in% names(tab)) || !nrow(tab)) return(tab)
  tab[order(tab[[sorting$column]], decreasing = sorting$desc, method = "radix"), , drop = FALSE]
}

cell_text <- function(x) {
  if (is.logical(x)) return(ifelse(is.na(x), "\u2013", ifelse(x, "yes", "no")))
  out <- as.character(x)
  out[is.na(out)] <- "\u2013"
  out
}
