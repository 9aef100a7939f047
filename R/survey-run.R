# ---- chunks and the map over them ------------------------------------------

survey_workers <- function() {
  if (!survey_parallel()) return(1)
  max(1, suppressWarnings(future::nbrOfWorkers()))
}

survey_parallel <- function() {
  requireNamespace("future.apply", quietly = TRUE) &&
    !inherits(future::plan(), "sequential")
}

# Sites are dealt out to the chunks like cards: chunk k of m holds sites k,
# k + m, k + 2m, ... What a file costs follows its lines more than its
# bytes, and costly files can come in runs (a sorted directory keeps one
# host's files side by side), so dealt-out chunks cost alike where
# consecutive stretches need not. There are as many chunks as `chunk_size`
# and `chunk_bytes` need, rounded up to a whole number per worker when their
# number is known; a scheduler that takes any number of jobs gets the chunks
# as asked.
# Each chunk is one future, and a future costs some milliseconds however
# small it is, so a small survey makes just one chunk per worker. A chunk
# over `chunk_bytes` (the deal can put several large bodies together) is
# cut further. Each chunk knows the positions of its sites, by which the
# rows are put back in order.
#
# Rows written to files as they come are read back in the order of the
# files, so there the chunks are consecutive stretches of sites instead.
survey_chunks <- function(sites, chunk_size, chunk_bytes, workers, contiguous = FALSE) {
  n <- length(sites$site)
  if (!n) return(list())
  weight <- ifelse(is.na(sites$status) & !is.na(sites$size), sites$size, 0)
  m <- max(ceiling(n / chunk_size), ceiling(sum(weight) / chunk_bytes), 1)
  # A whole number of chunks per worker, so that no worker is left with one
  # more chunk than the others while they wait.
  if (is.finite(workers)) m <- min(n, ceiling(m / workers) * workers)
  dealt <- if (contiguous) {
    split(seq_len(n), ceiling(seq_len(n) * m / n))
  } else {
    split(seq_len(n), (seq_len(n) - 1L) %% m)
  }
  pieces <- unlist(lapply(dealt, function(index) {
    unname(split(index, survey_byte_runs(weight[index], chunk_bytes)))
  }), recursive = FALSE, use.names = FALSE)
  lapply(pieces, function(index) {
    list(index = index, root = sites$root, path = sites$path[index],
         body = sites$body[index], size = sites$size[index], status = sites$status[index])
  })
}

# A run number per body: a new run starts where the bytes so far would pass
# the limit.
survey_byte_runs <- function(weight, limit) {
  run <- integer(length(weight))
  k <- 1L
  bytes <- 0
  for (i in seq_along(weight)) {
    if (bytes > 0 && bytes + weight[i] > limit) {
      k <- k + 1L
      bytes <- 0
    }
    run[i] <- k
    bytes <- bytes + weight[i]
  }
  run
}

# The chunks' rows, put back in the order of the sites: every site has the
# same number of rows, so a site's rows are one block. The site, crawler and
# reading of a row follow from its place, so they are written here rather
# than sent back; a text column comes back as codes into its chunk's
# distinct values, and the codes are put in order before the strings are.
survey_combine <- function(parts, chunks, sites, question) {
  n_agents <- length(question$agents)
  n_readings <- length(question$readings)
  rows_per_site <- n_agents * n_readings
  index <- unlist(lapply(chunks, `[[`, "index"), use.names = FALSE)
  rows <- NULL
  if (is.unsorted(index)) {
    block <- order(index)
    rows <- rep((block - 1L) * rows_per_site, each = rows_per_site) +
      rep(seq_len(rows_per_site), length(index))
  }
  in_order <- function(x) if (is.null(rows)) x else x[rows]
  sent <- lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    pieces <- lapply(parts, `[[`, col)
    if (!is.list(pieces[[1L]])) return(in_order(unlist(pieces, use.names = FALSE)))
    values <- unique(unlist(lapply(pieces, `[[`, "values"), use.names = FALSE))
    code <- unlist(lapply(pieces, function(p) match(p$values, values)[as.integer(p$code)]),
                   use.names = FALSE)
    values[in_order(code)]
  })
  n_sites <- length(sites$site)
  c(list(site = rep(sites$site, each = rows_per_site),
         agent = rep(rep(question$agents, each = n_readings), times = n_sites),
         reading = rep(question$readings, times = n_sites * n_agents)),
    sent)[c(survey_columns, if (question$published) survey_published_columns)]
}

# Each chunk is a future of its own, so that one failing chunk loses only
# its own rows: a chunk whose worker died (the process killed, a lost
# daemon) is run once more, on whichever worker is free, and if that fails
# too its rows say "worker_failed". Errors of R code in a chunk are not
# failures of a worker and stop the survey as they would sequentially.
survey_map <- function(chunks, question) {
  step <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = length(chunks))
  } else {
    function(...) invisible(NULL)
  }
  if (!(survey_parallel() && length(chunks) > 1L)) {
    return(lapply(chunks, survey_run, question = question, step = step))
  }
  launch <- function(chunk, attempt) {
    # The call is built here and its functions handed over as globals, so
    # the worker needs nothing of this session.
    future::future(quote(run(chunk, question, step, attempt)), substitute = FALSE,
                   seed = FALSE, lazy = FALSE,
                   globals = list(run = survey_run, chunk = chunk, question = question,
                                  step = step, attempt = attempt),
                   packages = "ruleward")
  }
  futures <- vector("list", length(chunks))
  out <- vector("list", length(chunks))
  for (k in seq_along(chunks)) {
    futures[[k]] <- tryCatch(launch(chunks[[k]], 1L), FutureError = function(e) e)
  }
  for (k in seq_along(chunks)) {
    out[[k]] <- survey_value(futures[[k]])
    futures[k] <- list(NULL)
    if (inherits(out[[k]], "FutureError")) {
      again <- survey_value(tryCatch(launch(chunks[[k]], 2L), FutureError = function(e) e))
      out[[k]] <- if (inherits(again, "FutureError")) {
        survey_failed(chunks[[k]], question, conditionMessage(again))
      } else {
        again
      }
    }
  }
  out
}

# The value of a future, or the FutureError that says its worker is gone.
survey_value <- function(f) {
  if (inherits(f, "FutureError")) return(f)
  tryCatch(future::value(f), FutureError = function(e) e)
}

survey_run <- function(chunk, question, step, attempt = 1L) {
  survey_fault(chunk, question, attempt)
  rows <- if (!is.null(chunk$warc)) {
    survey_warc_rows(chunk, question)
  } else if (!is.null(chunk$site)) {
    survey_label(survey_chunk(chunk, question), chunk$site, question)
  } else {
    survey_chunk(chunk, question)
  }
  step()
  if (!is.null(question$output)) return(survey_write(rows, chunk$number, question))
  survey_pack(rows)
}

# Stands in for a worker that dies: the option
# `ruleward.survey_fault = list(chunk = k, attempts = n, dir = d)` kills the
# process that runs chunk k, the first n times any process runs it
# (counted by files in the directory d, since a scheduler may run a chunk
# again on its own), and never the session that asked for the survey.
survey_fault <- function(chunk, question, attempt) {
  fault <- question$fault
  if (is.null(fault) || !identical(as.integer(fault$chunk), as.integer(chunk$number))) return()
  if (Sys.getpid() == question$main) return()
  runs <- length(list.files(fault$dir, pattern = "^run-"))
  if (runs < (fault$attempts %||% 1L)) {
    file.create(file.path(fault$dir, sprintf("run-%d", Sys.getpid())))
    tools::pskill(Sys.getpid(), tools::SIGKILL)
    Sys.sleep(5)
  }
}

# The site, crawler and reading columns in front of a chunk's rows.
survey_label <- function(columns, site, question) {
  n_agents <- length(question$agents)
  n_readings <- length(question$readings)
  n_sites <- length(site)
  c(list(site = rep(as.character(site), each = n_agents * n_readings),
         agent = rep(rep(question$agents, each = n_readings), times = n_sites),
         reading = rep(question$readings, times = n_sites * n_agents)),
    columns)[c(survey_columns, if (question$published) survey_published_columns)]
}

# The rows of one WARC file: read on the worker, one site per kept capture.
survey_warc_rows <- function(chunk, question) {
  sites <- robots_read_warc(chunk$warc, max_bytes = max(1, question$max_bytes))
  table <- survey_sites_fetched(unclass(sites), question$max_bytes)
  rm(sites)
  # A file holds thousands of sites, and the readings' answers for every
  # site, crawler and probe path take far more memory than the bodies: the
  # sites are asked some thousands at a time (the distinct bodies among them
  # a few hundred at a time).
  pieces <- split(seq_along(table$site), (seq_along(table$site) - 1L) %/% 20000L)
  rows <- lapply(pieces, function(index) {
    part <- list(index = index, root = NULL, path = NULL, body = table$body[index],
                 size = table$size[index], status = table$status[index])
    survey_label(survey_chunk(part, question), table$site[index], question)
  })
  if (!length(rows)) {
    return(survey_label(survey_chunk(list(index = integer(), body = list(), size = double(),
                                          status = character()), question),
                        character(), question))
  }
  lapply(stats::setNames(nm = names(rows[[1L]])), function(col) {
    unlist(lapply(rows, `[[`, col), use.names = FALSE)
  })
}

# Rows for a chunk that could not be run: the sites it held (for a WARC
# file, the file itself), every row with the status "worker_failed".
survey_failed <- function(chunk, question, message) {
  warning(sprintf("A survey chunk failed twice on its workers (%s); its rows have the status \"worker_failed\".",
                  message), call. = FALSE)
  n_sites <- if (!is.null(chunk$warc)) 1L else length(chunk$index)
  columns <- survey_blank(n_sites, length(question$agents) * length(question$readings),
                          rep("worker_failed", n_sites))
  columns$problem_lines <- columns$problem_lines
  columns$size <- rep(NA_real_, length(columns$status))
  if (question$published) {
    columns$disallow <- rep(NA_character_, length(columns$status))
    columns$outcome <- rep("worker_failed", length(columns$status))
  }
  columns <- columns[setdiff(c(survey_columns, if (question$published) survey_published_columns),
                             c("site", "agent", "reading"))]
  if (!is.null(chunk$warc)) {
    columns <- survey_label(columns, chunk$warc, question)
  } else if (!is.null(chunk$site)) {
    columns <- survey_label(columns, chunk$site, question)
  }
  if (!is.null(question$output)) return(survey_write(columns, chunk$number, question))
  survey_pack(columns)
}

# Chunks that carry their own site, crawler and reading columns, one after
# the other.
survey_concat <- function(parts) {
  lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    pieces <- lapply(parts, `[[`, col)
    if (!is.list(pieces[[1L]])) return(unlist(pieces, use.names = FALSE))
    unlist(lapply(pieces, function(p) p$values[as.integer(p$code)]), use.names = FALSE)
  })
}

# A chunk's rows travel back with each text column as its distinct values
# and a code per row: a few verdict, status and path words repeat over
# thousands of rows, and R writes every string of a character vector out in
# full.
survey_pack <- function(columns) {
  lapply(columns, function(x) {
    if (!is.character(x)) return(x)
    values <- unique(x)
    code <- match(x, values)
    # A byte per row where the distinct values are few, as they mostly are.
    if (length(values) < 256L) code <- as.raw(code)
    list(code = code, values = values)
  })
}
