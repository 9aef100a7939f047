# ---- one chunk -------------------------------------------------------------

# Reads the chunk's bodies, asks every reading and returns the chunk's rows
# as a list of columns, all but the site, crawler and reading. Runs on the worker: everything it needs arrives in
# `chunk` and `question`.
survey_chunk <- function(chunk, question) {
  n_sites <- length(chunk$index)
  if (!is.null(chunk$path)) chunk <- survey_read(chunk, question$max_bytes)
  status <- chunk$status
  read <- which(is.na(status))
  bodies <- chunk$body[read]
  agents <- question$agents
  paths <- question$paths
  n_agents <- length(agents)

  per_reading <- lapply(question$readings, function(reading) {
    out <- survey_blank(n_sites, n_agents, status)
    supported <- survey_supported(reading, agents)
    out$status[rep(!supported, times = n_sites)] <- "unsupported_crawler"
    if (length(read) && any(supported)) {
      answers <- survey_engine(reading, bodies, agents[supported], paths)
      cells <- survey_cells(read, which(supported), n_agents)
      decided <- survey_verdicts(answers, paths, length(read), sum(supported))
      for (col in names(decided)) out[[col]][cells] <- decided[[col]]
      empty <- rep(lengths(bodies) == 0L, each = sum(supported))
      out$status[cells[empty & decided$status == "evaluated"]] <- "empty"
      # An HTML page served as robots.txt is read as rules all the same (a
      # crawler cannot tell), and said so, so that it is counted apart.
      html <- rep(vapply(bodies, looks_like_html, NA, fields = list()), each = sum(supported))
      out$status[cells[html & decided$status == "evaluated"]] <- "html"
      out$parse_status[cells] <- rep(answers$parse_status, each = sum(supported))
      if (reading == "rep") {
        out$problem_lines[cells] <- rep(answers$problem_lines, each = sum(supported))
      }
    }
    for (outcome in intersect(c("unavailable", "unreachable"), status)) {
      cells <- survey_cells(which(status == outcome), which(supported), n_agents)
      blocked <- outcome == "unreachable"
      out$access[cells] <- if (blocked) "blocked" else "allowed"
      out$blocked_paths[cells] <- if (blocked) paste(paths, collapse = " ") else ""
      out$blocking_lines[cells] <- ""
    }
    out
  })

  # Interleave the readings: rows run by site, then agent, then reading.
  # The site, crawler and reading columns are written when the chunks are
  # put together.
  n_readings <- length(question$readings)
  order <- as.vector(matrix(seq_len(n_sites * n_agents * n_readings), nrow = n_readings,
                            byrow = TRUE))
  columns <- lapply(stats::setNames(nm = names(per_reading[[1L]])),
                    function(col) unlist(lapply(per_reading, `[[`, col))[order])
  columns$size <- rep(as.double(chunk$size), each = n_agents * n_readings)
  if (isTRUE(question$published)) {
    columns$disallow <- survey_disallow(chunk, status, question)
    columns$outcome <- rep(survey_outcome(chunk$body, status), each = n_agents * n_readings)
  }
  columns
}

# ---- the published method ------------------------------------------------------
#
# Each site is probed at "/", at every path its file names in an Allow or
# Disallow rule (the literal part, up to the first "*" or "$") and at one
# path no file names; a crawler is "full"y disallowed when every probe is
# disallowed, "none" when every probe is allowed, "partial" otherwise.

survey_dummy_path <- "/ruleward-unnamed-probe-7c1d2e/"

survey_site_probes <- function(body) {
  if (!length(body)) return(c("/", survey_dummy_path))
  rules <- .Call(`_ruleward_ruleward_rep_directives_raw_`, body)
  value <- rules$value[rules$type %in% c("allow", "disallow")]
  value <- sub("[*$].*$", "", value, useBytes = TRUE)
  # Only paths a request can have: from "/" on, without blanks or "#".
  value <- value[startsWith(value, "/") & !grepl("[[:space:]#]", value, useBytes = TRUE)]
  unique(c("/", value, survey_dummy_path))
}

# One class per row of the chunk (site, then agent, then reading).
survey_disallow <- function(chunk, status, question) {
  agents <- question$agents
  n_agents <- length(agents)
  per_reading <- lapply(question$readings, function(reading) {
    out <- rep(NA_character_, length(status) * n_agents)
    supported <- survey_supported(reading, agents)
    if (!any(supported)) return(out)
    for (i in which(is.na(status))) {
      body <- chunk$body[[i]]
      probes <- survey_site_probes(body)
      answers <- survey_engine(reading, list(body), agents[supported], probes)
      ok <- matrix(answers$status == "evaluated", length(probes))
      blocked <- matrix(!answers$allowed, length(probes))
      n_blocked <- colSums(blocked & ok)
      class <- ifelse(n_blocked == length(probes), "full", ifelse(n_blocked == 0L, "none",
                                                                   "partial"))
      class[colSums(!ok) > 0L] <- NA_character_
      out[(i - 1L) * n_agents + which(supported)] <- class
    }
    # As the access column has it: nothing is disallowed when the file is
    # unavailable, everything when the site is unreachable.
    for (outcome in c("unavailable", "unreachable")) {
      sites <- which(status %in% outcome)
      cells <- survey_cells(sites, which(supported), n_agents)
      out[cells] <- if (outcome == "unreachable") "full" else "none"
    }
    out
  })
  n_readings <- length(question$readings)
  order <- as.vector(matrix(seq_len(length(status) * n_agents * n_readings),
                            nrow = n_readings, byrow = TRUE))
  unlist(per_reading)[order]
}

# What a site's capture or file was: "empty", "no_rules" or "with_rules"
# for a body, the fetch outcome otherwise ("unavailable", "unreachable",
# "redirect_unresolved", "no_capture"), and "unreadable" for a body that
# could not be read or was too large.
survey_outcome <- function(body, status) {
  out <- rep("unreadable", length(status))
  fetch <- status %in% c("unavailable", "unreachable", "redirect_unresolved", "no_capture")
  out[fetch] <- status[fetch]
  for (i in which(is.na(status))) {
    b <- body[[i]]
    out[i] <- if (!length(b)) {
      "empty"
    } else {
      type <- .Call(`_ruleward_ruleward_rep_directives_raw_`, b)$type
      if (any(type %in% c("allow", "disallow"))) "with_rules" else "no_rules"
    }
  }
  out
}

# Rows of one reading for a chunk (site-major, then agent), before any
# answer: the site's status where it has one, no verdict.
survey_blank <- function(n_sites, n_agents, status) {
  n <- n_sites * n_agents
  list(access = rep(NA_character_, n), blocked_paths = rep(NA_character_, n),
       root_line = rep(NA_integer_, n), root_rule = rep(NA_character_, n),
       blocking_lines = rep(NA_character_, n), parse_status = rep(NA_character_, n),
       problem_lines = rep(NA_integer_, n),
       status = rep(ifelse(is.na(status), "evaluated", status), each = n_agents))
}

# Positions, among a chunk's rows of one reading, of the given sites and
# agents (site-major).
survey_cells <- function(sites, agents, n_agents) {
  as.vector(outer(agents, (sites - 1L) * n_agents, `+`))
}

# Which crawler names a reading evaluates, asked of the reading itself on
# an empty body, so that the survey never keeps its own list.
survey_supported <- function(reading, agents) {
  answers <- survey_engine(reading, list(raw(0)), agents, "/")
  answers$status != "unsupported_crawler"
}

# From the answers for every (body, agent, path), path varying fastest, to
# one verdict per (body, agent).
survey_verdicts <- function(answers, paths, n_bodies, n_agents) {
  n_paths <- length(paths)
  n <- n_bodies * n_agents
  row_status <- matrix(answers$status, n_paths, n)
  done <- colSums(row_status != "evaluated") == 0L
  first_bad <- rep("evaluated", n)
  first_bad[!done] <- apply(row_status[, !done, drop = FALSE], 2L,
                            function(s) s[s != "evaluated"][1L])
  blocked <- matrix(!answers$allowed, n_paths, n)
  blocked[, !done] <- FALSE
  n_blocked <- colSums(blocked)
  verdict <- ifelse(n_blocked == n_paths, "blocked", ifelse(n_blocked == 0L, "allowed", "partly"))
  root <- seq(1L, by = n_paths, length.out = n)
  root_line <- answers$line[root]
  root_line[root_line %in% 0L] <- NA_integer_
  list(access = ifelse(done, verdict, NA_character_),
       blocked_paths = ifelse(done, survey_blocked_paths(blocked, paths), NA_character_),
       root_line = ifelse(done, root_line, NA_integer_),
       root_rule = ifelse(done, answers$rule[root], NA_character_),
       blocking_lines = ifelse(done, survey_blocking_lines(blocked, answers$line), NA_character_),
       status = ifelse(done, "evaluated", first_bad))
}

# A survey has few distinct patterns of blocked paths: each pattern is
# pasted once and looked up by its number.
survey_blocked_paths <- function(blocked, paths) {
  if (length(paths) > 50L) {
    return(apply(blocked, 2L, function(b) paste(paths[b], collapse = " ")))
  }
  code <- colSums(blocked * 2^(seq_along(paths) - 1L))
  distinct <- unique(code)
  text <- vapply(distinct, function(k) {
    paste(paths[(k %/% 2^(seq_along(paths) - 1L)) %% 2 == 1], collapse = " ")
  }, "")
  text[match(code, distinct)]
}

# The distinct lines that blocked a column's paths, ascending. Mostly one
# line blocks them all (or none does), which row-wise minima and maxima
# settle for every column at once; the other columns are sorted one by one.
survey_blocking_lines <- function(blocked, line) {
  line <- matrix(line, nrow(blocked), ncol(blocked))
  line[!blocked | is.na(line) | line <= 0L] <- NA_integer_
  low <- high <- rep(NA_integer_, ncol(line))
  for (r in seq_len(nrow(line))) {
    low <- pmin(low, line[r, ], na.rm = TRUE)
    high <- pmax(high, line[r, ], na.rm = TRUE)
  }
  out <- ifelse(is.na(low), "", as.character(low))
  several <- which(!is.na(low) & low != high)
  out[several] <- vapply(several, function(k) {
    paste(sort(unique(line[!is.na(line[, k]), k])), collapse = " ")
  }, "")
  out
}

# ---- engines ---------------------------------------------------------------
#
# Every reading through its rows routine, as the verdict functions ask it
# (see `readings`): a list of raw bodies, crawler names and probe paths
# answered for every (body, agent, path), path varying fastest, with the
# columns `status`, `allowed`, `line` (NA when no line decided) and `rule`,
# plus per body `parse_status` and, for the REP reading, `problem_lines`.

survey_engine <- function(reading, bodies, agents, paths) {
  rows <- survey_grid(length(bodies), agents, paths)
  policies <- vector("list", length(bodies))
  problem_lines <- NULL
  if (reading == "rep") {
    # Compiled here, so that the parse that compiles a body also gives the
    # count of lines it repaired.
    policies <- lapply(bodies, function(body) .Call(`_ruleward_ruleward_rep_policy_compile_`, body))
    problem_lines <- vapply(policies, function(p) {
      .Call(`_ruleward_ruleward_rep_policy_stats_`, p)$repaired_lines
    }, integer(1))
  }
  out <- readings[[reading]]$rows(bodies, rows$body, rows$agent, rows$target, FALSE, policies)
  per_body <- seq(1L, by = length(agents) * length(paths), length.out = length(bodies))
  list(status = package_status(out$status), allowed = out$allowed, line = out$line,
       rule = out$rule,
       parse_status = if (is.null(out$parse_status)) rep("parsed", length(bodies)) else
         out$parse_status[per_body],
       problem_lines = problem_lines)
}

survey_grid <- function(n_bodies, agents, paths) {
  list(body = rep(seq_len(n_bodies), each = length(agents) * length(paths)),
       agent = rep(rep(agents, each = length(paths)), times = n_bodies),
       target = rep(paths, times = n_bodies * length(agents)))
}

