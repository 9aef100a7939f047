# ---- The answer for one URL -------------------------------------------------

# The three readings' explanations of one URL for one crawler, from the
# package's pipeline; NULL without a URL or a crawler. `robots`: a body, or
# one from prepared_body().
app_answer <- function(robots, url, agent) {
  url <- trimws(url %||% "")
  agent <- trimws(agent %||% "")
  if (!nzchar(url) || !nzchar(agent)) return(NULL)
  page_notes(prepared_explain(prepared_body(robots), url, agent))
}

# Whether a reading never reads the `*` group for a crawler, as its engine
# answers it: asked about a file of one `*` group, it finds no group. The
# answer depends on the reading and the name alone, so each is asked once.
skips_star <- function(reading, agent) {
  key <- paste(reading, agent)
  known <- skips_star_known[[key]]
  if (!is.null(known)) return(known)
  e <- quiet_tokens(readings[[reading]]$explain("User-agent: *\nDisallow: /\n", "/", agent))
  known <- identical(e$verdict$reason, "no_group")
  skips_star_known[[key]] <- known
  known
}
skips_star_known <- new.env(parent = emptyenv())

# Why, in plain words: the reason the pipeline gives, said for this URL.
# `body`: the file's bytes, or its body from prepared_body().
answer_why <- function(e, body) {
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
      star <- star_lines(body)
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
star_lines <- function(body) {
  d <- prepared_directives(prepared_body(body))
  d$line[d$type == "user-agent" & d$value == "*"]
}

# The answer at the top: first in the page, so that a phone shows it
# first; beside the draft on a wide screen, where it stays in view.
answer_ui <- function(start) {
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
}

# The answer at the top for the URL and crawler typed there, the live
# file's beside it, and the editor's marks of the lines that decided. The
# value: the draft's answer.
answer_server <- function(input, output, session, draft_body, live_body) {
  answer <- shiny::reactive(app_answer(draft_body(), input$test_url, input$test_agent))
  live_answer <- shiny::reactive({
    body <- live_body()
    if (is.null(body)) return(NULL)
    app_answer(body, input$test_url, input$test_agent)
  })
  output$answer <- shiny::renderUI({
    ex <- tryCatch(answer(), error = function(e) e)
    if (is.null(ex)) {
      return(shiny::p(class = "rw-hint", "Type a URL and a crawler to see each reading's answer."))
    }
    if (inherits(ex, "error")) return(app_notes(list(conditionMessage(ex)), "rw-error"))
    lx <- tryCatch(live_answer(), error = function(e) NULL)
    html_answer(ex, lx, draft_body(), live_body())
  })
  shiny::observe({
    ex <- tryCatch(answer(), error = function(e) NULL)
    session$sendCustomMessage("rw-marks", list(lines = editor_marks(ex)))
  })

  answer
}

# The answer at the top: for each reading, the draft's verdict, the
# deciding line and why, the live file's verdict beside it, and the lines
# that took part.
html_answer <- function(ex, live_ex, body, live_body) {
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
               sprintf(" \u2014 %s", answer_why(live_ex[[reading]], live_body)))
    }
    shiny::tags$section(
      class = paste0("rw-reading rw-reading-", reading),
      shiny::h3(shiny::span(class = "rw-title", app_title(reading)), " ",
                shiny::span(class = paste("rw-verdict", verdict_class(v$allowed)),
                            verdict_word(v$allowed))),
      line,
      shiny::p(class = "rw-why", answer_why(e, body)),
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
