# ---- one chunk -------------------------------------------------------------

# Reads the chunk's bodies, asks every reading and returns the chunk's rows
# as a list of columns, all but the site, crawler and reading. Runs on the
# worker: everything it needs arrives in `chunk` and `question`. Sites that
# serve the same bytes (a default file, an empty one) share one distinct
# body: each distinct body is compiled once, asked once per reading, and its
# answers are given to every site that serves it. Sites whose body was not
# read answer alike when their status is the same: each reading's answers
# are worked out per distinct body and per such status (a site's `key`),
# and every column of the chunk is then taken from them in one indexing.
survey_chunk <- function(chunk, question) {
  n_sites <- length(chunk$index)
  if (!is.null(chunk$path)) chunk <- survey_read(chunk, question$max_bytes)
  status <- chunk$status
  read <- which(is.na(status))
  distinct <- distinct_bodies(chunk$body[read])
  bodies <- chunk$body[read][distinct$first]
  site_body <- distinct$index
  kind <- survey_kinds(bodies, chunk$html[read][distinct$first])
  agents <- question$agents
  paths <- question$paths
  n_agents <- length(agents)
  n_bodies <- length(bodies)
  published <- isTRUE(question$published)
  probes <- if (published && n_bodies) probe_paths(bodies) else NULL

  unread <- unique(status[!is.na(status)])
  key <- integer(n_sites)
  key[read] <- site_body
  key[!is.na(status)] <- n_bodies + match(status[!is.na(status)], unread)
  key_status <- c(rep(NA_character_, n_bodies), unread)
  n_keys <- length(key_status)
  effect <- outcome_rows(key_status)

  per_reading <- lapply(question$readings, function(reading) {
    out <- survey_blank(n_keys, n_agents, key_status)
    if (!survey_reads_usage(reading)) out$usage_status[] <- "not_read"
    if (published) out$disallow <- rep(NA_character_, n_keys * n_agents)
    supported <- survey_supported(reading, agents)
    out$status[rep(!supported, times = n_keys)] <- "unsupported_crawler"
    k <- sum(supported)
    if (n_bodies && k) {
      per_body <- survey_answers(reading, bodies, agents[supported], paths, probes)
      # (distinct body, crawler), body-major, as the answers come.
      cells <- if (k == n_agents) seq_len(n_bodies * k) else
        survey_cells(seq_len(n_bodies), which(supported), n_agents)
      for (col in names(per_body$decided)) out[[col]][cells] <- per_body$decided[[col]]
      cell_body <- rep(seq_len(n_bodies), each = k)
      evaluated <- out$status[cells] == "evaluated"
      out$status[cells[evaluated & kind[cell_body] == "empty"]] <- "empty"
      # An HTML page served as robots.txt is read as rules all the same (a
      # crawler cannot tell), and said so, so that it is counted apart.
      out$status[cells[evaluated & kind[cell_body] == "html"]] <- "html"
      out$parse_status[cells] <- per_body$parse_status[cell_body]
      if (!is.null(per_body$repaired)) out$problem_lines[cells] <- per_body$repaired[cell_body]
      if (published) out$disallow[cells] <- per_body$disallow
    }
    # Files that were not read but whose outcome decides (the outcome
    # table's "allow_all" and "disallow_all").
    for (e in intersect(c("allow_all", "disallow_all"), effect)) {
      cells <- survey_cells(which(effect %in% e), which(supported), n_agents)
      blocked <- e == "disallow_all"
      out$access[cells] <- if (blocked) "blocked" else "allowed"
      out$blocked_paths[cells] <- if (blocked) paste(paths, collapse = " ") else ""
      out$blocking_lines[cells] <- ""
      # As the access column has it: nothing is disallowed when the file is
      # unavailable, everything when the site is unreachable.
      if (published) out$disallow[cells] <- if (blocked) "full" else "none"
    }
    out
  })

  # Rows run by site, then agent, then reading: each row's place among the
  # readings' answers laid end to end. The site, crawler and reading
  # columns are written when the chunks are put together.
  n_readings <- length(question$readings)
  at <- rep(as.vector(outer(seq_len(n_agents), (key - 1L) * n_agents, `+`)), each = n_readings) +
    rep((seq_len(n_readings) - 1L) * (n_keys * n_agents), times = n_sites * n_agents)
  names <- setdiff(names(per_reading[[1L]]), "disallow")
  columns <- lapply(stats::setNames(nm = names), function(col) {
    unlist(lapply(per_reading, `[[`, col), use.names = FALSE)[at]
  })
  columns$size <- rep(as.double(chunk$size), each = n_agents * n_readings)
  columns$truncated <- rep(as.logical(chunk$truncated), each = n_agents * n_readings)
  if (published) {
    columns$disallow <- unlist(lapply(per_reading, `[[`, "disallow"), use.names = FALSE)[at]
    outcome <- survey_outcome(status, read, site_body, kind, probes$has_rules)
    columns$outcome <- rep(outcome, each = n_agents * n_readings)
  }
  columns
}

# What each distinct body is, as far as the survey tells bodies apart
# ("empty", "html" or else "text"): an archive's records were sniffed when
# they were read (`html`, one flag per body), so their bytes are not looked
# at again; other bodies are sniffed here.
survey_kinds <- function(bodies, html = NULL) {
  if (is.null(html)) return(body_kinds(bodies))
  kind <- rep("text", length(bodies))
  kind[html] <- "html"
  kind[lengths(bodies) == 0L] <- "empty"
  kind
}

# One reading's answers for distinct bodies, per (body, crawler), body-major:
# the verdict columns of survey_verdicts(), and per body its parse status
# and (REP) repaired lines; with probes, the published method's class. The
# bodies are compiled and asked a few hundred at a time, so that memory
# holds the answers of a few hundred bodies, not of a whole archive. The
# first probes are asked in the same call as the probe paths, so that each
# body is read and prepared for them once. Crawlers that read the same
# groups of a body get the same answers there: only the first of them is
# asked (the cells that `lead`), and the others take its answers.
survey_answers <- function(reading, bodies, agents, paths, probes, piece = 500L) {
  n <- length(bodies)
  groups <- split(seq_len(n), (seq_len(n) - 1L) %/% piece)
  # Every whole piece asks the same rows of its bodies.
  grid <- if (n >= piece) survey_grid(piece, agents, paths)
  # Each piece's probes, found once for all pieces: they come body by body,
  # so a piece's probes are one run of them.
  probe_piece <- if (!is.null(probes)) {
    ends <- findInterval(c(0, seq_along(groups)) * piece, probes$body)
    lapply(seq_along(groups), function(g) seq_len(ends[[g + 1L]] - ends[[g]]) + ends[[g]])
  }
  parts <- lapply(seq_along(groups), function(g) {
    b <- groups[[g]]
    policies <- survey_policies(reading, bodies[b])
    share <- survey_shared_cells(reading, policies, agents)
    lead <- if (!is.null(share)) which(share == seq_along(share))
    # Each cell's place among the cells asked.
    pos <- if (!is.null(share)) match(share, lead)
    each <- function(x) if (is.null(pos)) x else x[pos]
    local <- plan <- NULL
    if (!is.null(probes)) {
      mine <- probe_piece[[g]]
      local <- list(body = probes$body[mine] - (b[[1L]] - 1L), path = probes$path[mine])
      plan <- survey_probe_plan(local, length(b), length(agents), lead)
    }
    answers <- survey_engine(reading, bodies[b], agents, paths, policies, extra = plan$rows,
                             grid = if (length(b) == piece && is.null(lead)) grid, cells = lead)
    decided <- survey_verdicts(answers, paths, length(b), length(agents))
    out <- list(decided = lapply(decided, each), parse_status = answers$parse_status,
                repaired = policies$repaired)
    if (survey_reads_usage(reading)) {
      root <- seq(1L, by = length(paths), length.out = length(decided$status))
      out$decided <- c(out$decided,
                       survey_usage(bodies[b], agents, policies,
                                    list(status = each(answers$status[root]),
                                         allowed = each(answers$allowed[root]))))
    }
    if (!is.null(probes)) {
      # One class per cell, the cells not asked taking theirs from the
      # cell they share.
      disallow <- survey_disallow(reading, bodies[b], agents, local, policies, plan, answers$extra)
      out$disallow <- if (is.null(share)) disallow else disallow[share]
    }
    out
  })
  if (length(parts) == 1L) return(parts[[1L]])
  join <- function(get) unlist(lapply(parts, get), use.names = FALSE)
  decided <- lapply(stats::setNames(nm = names(parts[[1L]]$decided)),
                    function(col) join(function(p) p$decided[[col]]))
  list(decided = decided, parse_status = join(function(p) p$parse_status),
       repaired = join(function(p) p$repaired), disallow = join(function(p) p$disallow))
}

# ---- the published method ------------------------------------------------------
#
# Each site is probed at "/", at every path its file names in an Allow or
# Disallow rule (the literal part, up to the first "*" or "$") and at one
# path no file names; a crawler is "full"y disallowed when every probe is
# disallowed, "none" when every probe is allowed, "partial" otherwise.

survey_dummy_path <- "/ruleward-unnamed-probe-7c1d2e/"

# The probes of each body, built in native code: list(body, path) flat, body
# by body and each body's in its order, and `has_rules` per body.
probe_paths <- function(bodies) {
  native_probe_paths(bodies, survey_dummy_path)
}

# One class per (body, crawler), body-major. A class is settled once a
# crawler has met an allowed and a disallowed probe ("partial"), so every
# (body, crawler) is first asked its first few probes ("/", the unnamed one,
# the first rule paths: `plan`, answered in `early`), and only those still
# all allowed or all disallowed are asked the rest: a file of thousands of
# rules costs a few probes for most crawlers. A probe the reading could not
# evaluate leaves the class NA.
survey_disallow <- function(reading, bodies, agents, probes, policies, plan, early) {
  n_cells <- length(bodies) * length(agents)
  cells <- plan$cells
  tally <- native_survey_tally(NULL, c(list(group = plan$rows$group), early), n_cells)
  counts <- lapply(tally[c("allowed", "blocked", "bad")], `[`, cells)
  open <- cells[counts$bad == 0L & (counts$allowed == 0L | counts$blocked == 0L)]
  late <- survey_probe_rows(open, plan$late, length(agents), probes)
  if (length(late$group)) {
    answers <- survey_rows(reading, bodies, late$body, agents[late$agent], late$target,
                           rows_detail[["verdict"]], policies$pointers)
    tally <- native_survey_tally(tally, list(group = late$group, status = answers$status,
                                             allowed = answers$allowed), n_cells)
  }
  tally$class
}

# Which probes each body is asked: its first `first` (asked of every
# crawler, as `rows`) and the rest (`late`, asked only where the first ones
# settle nothing), as where each body's run of probes starts and how many
# it holds (the probes come body by body, each body's in its order). Only
# the (body, crawler) `cells` are asked (NULL: all of them).
survey_probe_plan <- function(probes, n_bodies, n_agents, cells = NULL, first = 4L) {
  count <- tabulate(probes$body, n_bodies)
  start <- cumsum(c(1L, count))[seq_len(n_bodies)]
  early <- pmin(count, first)
  cells <- cells %||% seq_len(n_bodies * n_agents)
  list(late = list(start = start + early, count = count - early), cells = cells,
       rows = survey_probe_rows(cells, list(start = start, count = early), n_agents, probes))
}

# The rows that ask the probes `runs` (per body, where its run starts and
# how many) of the (body, crawler) cells `groups`: each row's cell, body,
# crawler (its place among the crawlers) and probe path.
survey_probe_rows <- function(groups, runs, n_agents, probes) {
  group_body <- (groups - 1L) %/% n_agents + 1L
  size <- runs$count[group_body]
  row_probe <- rep(runs$start[group_body], size) + sequence(size) - 1L
  list(group = rep(groups, size), body = rep(group_body, size),
       agent = rep((groups - 1L) %% n_agents + 1L, size), target = probes$path[row_probe])
}

# What a site's capture or file was: "empty", "no_rules" or "with_rules"
# for a body, the fetch outcome otherwise ("unavailable", "unreachable",
# "redirect_unresolved", "no_capture"), and "unreadable" for a body that
# could not be read or is no robots.txt.
survey_outcome <- function(status, read, site_body, kind, has_rules) {
  out <- rep("unreadable", length(status))
  fetch <- status %in% c("unavailable", "unreachable", "redirect_unresolved", "no_capture")
  out[fetch] <- status[fetch]
  if (length(read)) {
    out[read] <- ifelse(kind[site_body] == "empty", "empty",
                        ifelse(has_rules[site_body], "with_rules", "no_rules"))
  }
  out
}

# Rows of one reading for a chunk (site-major, then agent), before any
# answer: the site's status where it has one, no verdict.
survey_blank <- function(n_sites, n_agents, status) {
  n <- n_sites * n_agents
  status <- rep(ifelse(is.na(status), "evaluated", status), each = n_agents)
  c(list(access = rep(NA_character_, n), blocked_paths = rep(NA_character_, n),
         root_line = rep(NA_integer_, n), root_rule = rep(NA_character_, n),
         blocking_lines = rep(NA_character_, n), parse_status = rep(NA_character_, n),
         problem_lines = rep(NA_integer_, n), status = status),
    survey_usage_blank(status))
}

# Positions, among a chunk's rows of one reading, of the given sites and
# agents (site-major).
survey_cells <- function(sites, agents, n_agents) {
  as.vector(outer(agents, (sites - 1L) * n_agents, `+`))
}

# Which crawler names a reading evaluates, asked of its engine (a reading
# that reads robots.txt for any name compiles nothing to say so; the others
# are asked on an empty body), so that the survey never keeps its own list.
survey_supported <- function(reading, agents) {
  if (is.null(reading_crawlers(reading))) return(rep(TRUE, length(agents)))
  answers <- survey_engine(reading, list(raw(0)), agents, "/")
  answers$status != "unsupported_crawler"
}

# From the answers for every (body, agent, path), path varying fastest, to
# one verdict per (body, agent), worked out in native code; the few
# distinct sets of blocked paths come back as the paths' positions and are
# pasted here, once each.
survey_verdicts <- function(answers, paths, n_bodies, n_agents) {
  v <- native_survey_verdicts(list(status = answers$status, allowed = answers$allowed,
                                   line = as.integer(answers$line), rule = answers$rule),
                              length(paths))
  text <- vapply(v$patterns, function(b) paste(paths[b], collapse = " "), "")
  list(access = v$access, blocked_paths = text[v$pattern], root_line = v$root_line,
       root_rule = v$root_rule, blocking_lines = v$blocking_lines, status = v$status)
}

# ---- engines ---------------------------------------------------------------
#
# Every reading through its rows routine, as the verdict functions ask it
# (see `readings`): a list of raw bodies, crawler names and probe paths
# answered for every (body, agent, path), path varying fastest, with the
# columns `status`, `allowed`, `line` (NA when no line decided) and `rule`,
# plus per body `parse_status` and, for the REP reading, `problem_lines`.
# `grid`, when given, is survey_grid() of these bodies, made once for
# pieces of the same size; `cells`, when given, the (body, agent) cells
# asked, body-major, each body's first agent among them (NULL: all).

survey_engine <- function(reading, bodies, agents, paths, policies = survey_policies(reading, bodies),
                          extra = NULL, grid = NULL, cells = NULL) {
  k <- length(agents)
  rows <- if (!is.null(cells)) {
    cell_agent <- (cells - 1L) %% k + 1L
    list(body = rep((cells - 1L) %/% k + 1L, each = length(paths)),
         agent = rep(agents[cell_agent], each = length(paths)),
         target = rep(paths, times = length(cells)))
  } else {
    grid %||% survey_grid(length(bodies), agents, paths)
  }
  m <- length(rows$body)
  if (length(extra$body)) {
    rows <- list(body = c(rows$body, extra$body), agent = c(rows$agent, agents[extra$agent]),
                 target = c(rows$target, extra$target))
  }
  out <- survey_rows(reading, bodies, rows$body, rows$agent, rows$target, rows_detail[["all"]],
                     policies$pointers)
  # Each body's first row: that of its first agent.
  first_cell <- (seq_along(bodies) - 1L) * k + 1L
  per_body <- if (is.null(cells)) (first_cell - 1L) * length(paths) + 1L else
    (match(first_cell, cells) - 1L) * length(paths) + 1L
  grid <- if (length(rows$body) > m) seq_len(m) else TRUE
  answers <- list(status = out$status[grid], allowed = out$allowed[grid], line = out$line[grid],
                  rule = out$rule[grid],
                  parse_status = if (is.null(out$parse_status)) rep("parsed", length(bodies)) else
                    out$parse_status[per_body])
  # The rows asked besides the grid, in the order given.
  if (!is.null(extra)) {
    more <- seq_len(length(rows$body) - m) + m
    answers$extra <- list(status = out$status[more], allowed = out$allowed[more])
  }
  answers
}

# For each (body, crawler) cell, body-major, the cell whose answers it
# shares (the first crawler that reads the same groups of the body), as the
# reading's description tells it; NULL when every cell answers for itself.
survey_shared_cells <- function(reading, policies, agents) {
  same <- readings[[reading]]$same_answers
  if (is.null(same) || length(agents) < 2L) return(NULL)
  first <- same(policies, agents)
  if (all(first == seq_along(agents))) return(NULL)
  share <- as.vector(first) + rep((seq_len(ncol(first)) - 1L) * length(agents),
                                  each = length(agents))
  share
}

# A reading's rows as a survey asks them (see `survey_rows` in readings.R).
survey_rows <- function(reading, bodies, index, agents, inputs, detail, policies) {
  rows <- readings[[reading]]$survey_rows %||% function(...) reading_rows(reading, ...)
  rows(bodies, index, agents, inputs, detail, policies)
}

# What a reading's rows routine is handed besides the bodies, as its
# description prepares them (for the REP reading each body compiled once,
# with the count of lines it repaired): the policies serve both the probe
# paths and the published method's probes.
survey_policies <- function(reading, bodies) readings[[reading]]$prepare(bodies)

survey_grid <- function(n_bodies, agents, paths) {
  list(body = rep(seq_len(n_bodies), each = length(agents) * length(paths)),
       agent = rep(rep(agents, each = length(paths)), times = n_bodies),
       target = rep(paths, times = n_bodies * length(agents)))
}

