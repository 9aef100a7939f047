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

# ---- One body, many questions -----------------------------------------------

# A body asked several questions at once, as the tester page asks its draft
# (and its live file) after every keystroke: the verdicts of many URLs, one
# URL's explanation, the diagnostics, the lines that changes quote. Each
# reading prepares the body once, when this is made (see the readings'
# `prepare`); whatever else is made from it is kept the first time it is
# asked, so that no part of the page reads the bytes a second time. An
# environment, so that every part that holds it shares what is kept.
prepared_body <- function(robots) {
  if (inherits(robots, "prepared_body")) return(robots)
  input <- robots_one(robots)
  bytes <- input$bytes[[1L]]
  body <- new.env(parent = emptyenv())
  body$robots <- robots
  body$bytes <- bytes
  body$prepared <- lapply(readings, function(described) described$prepare_body(robots, bytes))
  body$parts <- list()
  class(body) <- "prepared_body"
  body
}

# A part made from the prepared body the first time it is asked.
body_part <- function(body, name, make) {
  part <- body$parts[[name]]
  if (is.null(part)) {
    part <- make()
    body$parts[[name]] <- part
  }
  part
}

# What a reading holds about the body besides its rules (sitemaps, delays,
# diagnostics), as its engine gives it.
prepared_info <- function(body, reading) {
  body_part(body, paste0("info:", reading), function() {
    readings[[reading]]$info_prepared(body$prepared[[reading]])
  })
}

# A reading's diagnostics of the body, in the columns of
# robots_diagnostics().
prepared_problems <- function(body, reading) {
  body_part(body, paste0("problems:", reading), function() {
    readings[[reading]]$problems_prepared(body)
  })
}

# The body's lines as a reading cuts them.
prepared_lines <- function(body, reading) {
  if (reading == "rep") return(rep_body_lines(body$prepared$rep))
  body_part(body, paste0("lines:", reading), function() reading_lines(body$bytes, reading))
}

# The REP reading's directive listing of the body.
prepared_directives <- function(body) rep_body_directives(body$prepared$rep)

# The verdict table of every reading, as robots_verdicts() gives it, from
# the prepared body.
prepared_verdicts <- function(body, urls, agents, pairing = "each") {
  verdict_table(body$robots, urls, agents, pairing, reading_names,
                prepared = lapply(body$prepared, list))
}

# The three readings' explanations of one URL for one crawler, as
# robots_explain() gives them, from the prepared body.
prepared_explain <- function(body, url, agent) {
  agent <- check_reading_agents(agent)
  out <- lapply(reading_names, function(r) {
    readings[[r]]$explain_prepared(body, url, agent[[r]])
  })
  names(out) <- reading_names
  structure(out, class = "robots_explanations")
}

# A reading's explanation of one URL from a prepared body, for a reading
# whose engine explains from its prepared form: `explain(prepared, agent,
# target)` gives the verdict, the groups, the matched rules and the lines,
# cut into the object robots_explain() gives.
prepared_explainer <- function(reading, explain) {
  force(explain)
  function(body, url, agent) {
    input <- robots_one(body$robots)
    url <- warn_url_guesses(check_string(url), "url")
    agent <- check_string(agent)
    target <- targets_of(url)
    if (!is.na(input$outcome)) {
      return(fetch_explanations(reading, input, url, target, agent,
                                prepared_lines(body, reading))[[1L]])
    }
    res <- explain(body$prepared[[reading]], agent, target)
    # One URL: every group and rule is its.
    res$groups$row <- rep.int(1L, length(res$groups$line))
    res$rules$row <- rep.int(1L, length(res$rules$line))
    cut_explanations(reading, url, target, agent, res, list(res$lines))[[1L]]
  }
}

# Every reading's diagnostics, as robots_diagnostics() gives them.
prepared_diagnostics <- function(body) {
  as_table(by_reading(function(described, r) prepared_problems(body, r),
                      c("line", "column", "code", "severity", "message")))
}
