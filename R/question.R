# A question: files paired with URLs, and crawler names, checked once. What
# the readings need of it is made the first time one asks and kept for the
# question's life (in the pairs' `cache`): the request targets, the distinct
# bodies, and per reading the prepared bodies its rows routine is handed.
# Verdict tables, the *_allowed() functions, the comparison, the changes,
# the expectations and the usage preferences all ask their readings through
# one, so that nothing is cut, told apart or prepared twice for the same
# question.

# A question's arguments checked and its files and URLs paired: what every
# table of answers starts from.
verdict_question <- function(robots, urls, agent, pairing) {
  input <- robots_input(robots)
  urls <- check_urls(urls)
  agent <- check_agents(agent)
  pairing <- check_choice(pairing, pairings)
  list(pairs = verdict_pairs(input, urls, pairing), urls = urls, agent = agent)
}

# The (file, URL) pairs of a verdict question: the file of each pair (NA
# where a URL's site has no file), its URL, the status it has before any
# reading looks at it (a fetch outcome, a missing URL, a site without a
# file; NA otherwise, and NULL when no pair has one), and the file labels.
# Targets and distinct bodies are found on first use (pair_targets(),
# pair_distinct()).
verdict_pairs <- function(input, urls, pairing) {
  n_bodies <- length(input$bytes)
  n_urls <- length(urls)
  if (pairing == "auto") {
    pairing <- if (n_bodies > 1L && !anyNA(input$origins)) "site" else "each"
  }
  labels <- input$labels
  if (pairing == "site") {
    if (anyNA(input$origins)) {
      i <- which(is.na(input$origins))[1L]
      stop(sprintf(paste0("`robots[[%d]]` does not know its site: name each file by its ",
                          "origin (c(\"https://a.example\" = body)) or use robots_fetch(), ",
                          "or choose another `pairing`."), i), call. = FALSE)
    }
    # Each URL's file, its origin found and matched in one native pass: 0
    # for a URL without an origin (a path), NA for a site without a file.
    body <- native_url_sites(urls_as_text(urls), input$origins)
    # A path has no site: with a single file, that file is its site.
    body[which(body == 0L)] <- if (n_bodies == 1L) 1L else NA_integer_
    url <- seq_len(n_urls)
    labels <- input$origins
  } else if (pairing == "all") {
    body <- rep(seq_len(n_bodies), each = n_urls)
    url <- rep(seq_len(n_urls), times = n_bodies)
  } else {
    n <- if (n_bodies == 0L || n_urls == 0L) 0L else max(n_bodies, n_urls)
    if (n_bodies != n && n_bodies != 1L) {
      stop(sprintf(paste0("`robots` must hold 1 file or one per URL (%d), not %d; to ask every ",
                          "file about every URL use `pairing = \"all\"`."), n_urls, n_bodies),
           call. = FALSE)
    }
    if (n_urls != n && n_urls != 1L) {
      stop(sprintf("`urls` must have length 1 or one per file (%d), not %d.", n_bodies, n_urls),
           call. = FALSE)
    }
    body <- if (n_bodies == 1L) rep.int(1L, n) else seq_len(n)
    url <- if (n_urls == n) seq_len(n) else rep.int(1L, n)
  }
  # The status a pair has before any reading looks at it; NULL while no pair
  # has one, which is the common case, and costs nothing.
  status <- NULL
  set <- function(rows, value) {
    if (is.null(status)) status <<- rep(NA_character_, length(body))
    status[rows] <<- value
  }
  if (anyNA(body)) set(is.na(body), "no_robots_file")
  if (!all(is.na(input$outcome))) {
    outcome <- input$outcome[body]
    if (any(!is.na(outcome))) set(!is.na(outcome), outcome[!is.na(outcome)])
  }
  if (!is.list(urls) && anyNA(urls)) set(is.na(urls)[url], "missing_url")
  list(n = length(body), body = body, url = url, urls = urls, status = status,
       labels = labels, input = input,
       # Whether row i of the pairs is URL i (so that columns of the URLs
       # need no indexing).
       url_rows = length(url) == n_urls,
       cache = new.env(parent = emptyenv()))
}

# The request target of each URL, cut once per question, when a reading or
# the table first needs them.
pair_targets <- function(pairs) {
  if (is.null(pairs$cache$targets)) pairs$cache$targets <- targets_of(pairs$urls)
  pairs$cache$targets
}

# The distinct bodies among those the pairs use, found once per question:
# `first`, the position in the input of each distinct body, and `index`, for
# each input body, its distinct body (NA for bodies no pair uses).
pair_distinct <- function(pairs) {
  if (is.null(pairs$cache$distinct)) {
    bytes <- pairs$input$bytes
    # The bodies some pair uses, in order (tabulate() skips NA and counts
    # in one pass where sort(unique()) would hash and sort).
    used <- if (length(bytes) == 1L) 1L else which(tabulate(pairs$body, length(bytes)) > 0L)
    d <- distinct_bodies(bytes[used])
    index <- rep(NA_integer_, length(bytes))
    index[used] <- d$index
    pairs$cache$distinct <- list(first = used[d$first], index = index)
  }
  pairs$cache$distinct
}

# What a reading's rows routine is handed as `policies` for the distinct
# bodies of the question, made by the reading's description once per
# question (see `policies` in readings.R).
pair_policies <- function(pairs, reading) {
  key <- paste0("policies_", reading)
  if (is.null(pairs$cache[[key]])) {
    distinct <- pair_distinct(pairs)
    pairs$cache[[key]] <- list(readings[[reading]]$policies(pairs$input$compiled[distinct$first]))
  }
  pairs$cache[[key]][[1L]]
}
