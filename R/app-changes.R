# ---- Draft against live ------------------------------------------------------

# The rows whose verdict the draft changes against the live file: allowed
# where it was not, or the other way, or evaluated where it was not (the
# tables come from the same URLs and crawlers, so their rows line up). With
# the two bodies (bytes, or bodies from prepared_body()), each change has
# its cause as robots_changes() gives it: `cause` ("new" for the draft,
# "old" for the live file), `line`, `text`.
app_changes <- function(draft, live, draft_body = raw(0), live_body = raw(0)) {
  changed <- which(verdicts_differ(live$allowed, live$status, draft$allowed, draft$status))
  reading <- draft$reading[changed]
  text_of <- function(body, line) {
    out <- rep(NA_character_, length(line))
    todo <- unique(reading[!is.na(line)])
    if (length(todo)) body <- prepared_body(body)
    for (r in todo) {
      at <- which(reading == r & !is.na(line))
      out[at] <- prepared_lines(body, r)[line[at]]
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
    new_text = text_of(draft_body, out$draft_line), old_text = text_of(live_body, out$live_line),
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

# The changes tab: its filters, and the groups of changes.
changes_tab <- function() {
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
}

# Draft against live: the verdicts publishing the draft would change,
# grouped by cause, with filters that offer what changes. `tables`: the
# verdicts part's reactives; `live`: the live file. The value: the
# changes.
changes_server <- function(input, output, session, tables, live, draft_body, live_body) {
  changes <- shiny::reactive({
    lr <- tables$live_results()
    if (is.null(lr)) return(NULL)
    app_changes(tables$results(), lr, draft_body(), live_body())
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
    keep("changes_agent", c("All crawlers" = "", intersect(tables$agents()$names, ch$agent)))
    keep("changes_line", c("All causes" = "", change_cause_choices(ch)))
  }, ignoreNULL = FALSE)

  changes
}
