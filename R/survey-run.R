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
         body = sites$body[index], size = sites$size[index], status = sites$status[index],
         truncated = sites$truncated[index])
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
# daemon) goes back to the front of the queue and runs once more, on
# whichever worker is free, and if that fails too its rows say
# "worker_failed". When no worker is left at all (every daemon lost), the
# chunks wait `ruleward.survey_worker_wait` seconds (60 by default) for
# one to come back, and then end as "worker_failed" rather than wait for
# ever. Errors of R code in a chunk are not failures of a worker and stop
# the survey as they would sequentially.
#
# `record(k, value)` is called for each chunk as it finishes, in the order
# the chunks finish (a survey to disk records its parts there); the values
# are returned in the order of the chunks, with the number of chunks run
# again in the attribute "rerun_chunks" (said once, in a message).
survey_map <- function(chunks, question, record = function(k, value) NULL) {
  step <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = length(chunks))
  } else {
    function(...) invisible(NULL)
  }
  if (!(survey_parallel() && length(chunks) > 1L)) {
    out <- vector("list", length(chunks))
    for (k in seq_along(chunks)) {
      out[[k]] <- survey_run(chunks[[k]], question, step)
      record(k, out[[k]])
    }
    return(out)
  }
  survey_check_workers()
  survey_schedule(chunks, question, step, record)
}

# Workers that cannot load the package (daemons started without its
# library on their path, a cluster node without it installed) would fail
# every chunk with an error of the future framework's own, and workers that
# cannot even load the future package fail to start any task at all (a
# survey scheduled on them waited for ever); one small future asks first,
# and the message says what to do. Other errors of the framework (a worker
# that died) are left to the scheduler, which runs such chunks again.
survey_check_workers <- function() {
  f <- tryCatch(future::future(
    quote(if (requireNamespace("ruleward", quietly = TRUE)) {
      as.character(utils::packageVersion("ruleward"))
    } else FALSE),
    substitute = FALSE, seed = FALSE, globals = FALSE, packages = character()),
    FutureError = function(e) e)
  ok <- if (inherits(f, "FutureError")) f else
    tryCatch(future::value(f), error = function(e) e)
  if (is.character(ok)) {
    survey_check_version(ok)
    return(invisible())
  }
  if (inherits(ok, "FutureError") && !inherits(ok, "FutureLaunchError")) return(invisible())
  why <- if (inherits(ok, "error")) conditionMessage(ok) else "requireNamespace(\"ruleward\") is FALSE there"
  stop(sprintf(paste0("The survey's workers cannot load the ruleward package (%s). Install ",
                      "ruleward and the future package where the workers run, or give them ",
                      "their library: for mirai daemons, ",
                      "`mirai::everywhere(.libPaths(c(%s, .libPaths())))` after starting them; ",
                      "for future's workers, the `rscript_libs` argument of the plan."),
               why, deparse(dirname(system.file(package = "ruleward")))),
       call. = FALSE)
}

# Workers that run another version of the package could answer otherwise:
# the survey stops, naming both versions.
survey_check_version <- function(there, here = as.character(utils::packageVersion("ruleward"))) {
  if (identical(there, here)) return(invisible())
  stop(sprintf(paste0("The survey's workers run ruleward %s, this session %s: their answers ",
                      "could differ. Install the same version where the workers run."),
               there, here), call. = FALSE)
}

# Seconds a chunk may run on a worker: what `chunk_deadline` says, else 10
# minutes and a second per MB of its bodies or archive file (an hour for an
# archive that must be downloaded first).
survey_chunk_deadline <- function(chunk, question) {
  if (!is.null(question$chunk_deadline)) return(question$chunk_deadline)
  bytes <- if (!is.null(chunk$warc)) {
    if (grepl("^https?://", chunk$warc, ignore.case = TRUE)) return(3600)
    suppressWarnings(file.size(chunk$warc))
  } else {
    sum(chunk$size, na.rm = TRUE)
  }
  600 + (if (is.na(bytes)) 0 else bytes) / 1e6
}

# Why a chunk's result cannot be kept, or NULL: a worker that misbehaves (a
# chunk a row short, a column of another type, a part that is not the one
# asked for) must not put answers on the wrong sites. What every result
# must be follows from the chunk and the question.
survey_result_problem <- function(value, chunk, question) {
  if (!is.list(value)) return("its result is not a list")
  version <- attr(value, "ruleward_version")
  if (!is.null(version) && !identical(version, question$version)) {
    return(sprintf("its worker runs ruleward %s", version))
  }
  per_site <- length(question$agents) * length(question$readings)
  sites <- if (is.null(chunk$warc)) length(chunk$index) else NA_real_
  if (!is.null(question$output)) {
    want <- names(survey_manifest_empty())
    if (!identical(names(value), want)) return("its part's entry lacks fields")
    if (!identical(value$from, as.integer(chunk$from)) ||
        !identical(value$to, as.integer(chunk$to)) ||
        !identical(value$file, survey_part_name(chunk$from, question$format))) {
      return("it wrote the part of other inputs")
    }
    if (!is.na(sites) && !identical(value$rows, as.double(sites * per_site))) {
      return(sprintf("its part has %s rows where %s were due", format(value$rows),
                     format(sites * per_site)))
    }
    path <- file.path(survey_parts_path(question$output), value$file)
    if (!identical(suppressWarnings(file.size(path)), value$bytes) ||
        !identical(unname(tools::md5sum(path)), value$md5)) {
      return("its part is not the file it reported")
    }
    return(NULL)
  }
  empty <- survey_empty_columns(question$published)
  labelled <- !is.null(chunk$warc) || !is.null(chunk$site)
  want <- if (labelled) names(empty) else setdiff(names(empty), c("site", "agent", "reading"))
  if (length(value) != length(want) || !setequal(names(value), want)) {
    return("its columns are not the survey's")
  }
  n <- NULL
  for (col in want) {
    x <- value[[col]]
    if (is.list(x)) {
      ok <- is.character(x$values) && (is.raw(x$code) || is.integer(x$code)) &&
        survey_codes_fit(x$code, length(x$values)) && is.character(empty[[col]])
      len <- length(x$code)
    } else {
      ok <- identical(typeof(x), typeof(empty[[col]]))
      len <- length(x)
    }
    if (!ok) return(sprintf("its column `%s` is not of the survey's type", col))
    if (is.null(n)) n <- len
    if (len != n) return("its columns differ in length")
  }
  if (!is.null(chunk$range)) {
    piece <- attr(value, "warc_piece")
    if (!is.list(piece) || !is.character(piece$site)) return("it lacks its piece's captures")
    sites <- length(piece$site)
  }
  due <- if (is.na(sites)) NULL else sites * per_site
  if (!is.null(due) && !identical(as.double(n), as.double(due))) {
    return(sprintf("it has %s rows where %s were due", format(n), format(due)))
  }
  if (is.null(due) && n %% per_site != 0) {
    return("its rows are not a whole number of sites")
  }
  NULL
}

# Whether codes (raw or integer) all point at one of `n` values, checked
# without a copy of the codes for each comparison.
survey_codes_fit <- function(code, n) {
  if (!length(code)) return(TRUE)
  if (is.raw(code)) {
    return(!any(code == as.raw(0L)) && as.integer(max(as.integer(code))) <= n)
  }
  !anyNA(code) && min(code) >= 1L && max(code) <= n
}

survey_schedule <- function(chunks, question, step, record) {
  n <- length(chunks)
  out <- vector("list", n)
  attempts <- integer(n)
  queue <- seq_len(n)
  running <- list()
  failures <- character()
  last_error <- NULL
  wait <- survey_worker_wait()
  none_since <- NULL
  nap <- survey_first_nap
  launch <- function(chunk, attempt) {
    # Waiting for a free worker, the backend collects the futures that are
    # done, and one whose worker died is reset to be run again, with a
    # warning: the survey notes the error, runs such a chunk again itself
    # (see below) and gives its own warning.
    withCallingHandlers(
      # The call is built here and its functions handed over as globals, so
      # the worker needs nothing of this session.
      future::future(quote(run(chunk, question, step, attempt)), substitute = FALSE,
                     seed = FALSE, lazy = FALSE,
                     globals = list(run = survey_run, chunk = chunk, question = question,
                                    step = step, attempt = attempt),
                     packages = "ruleward"),
      warning = function(w) {
        text <- conditionMessage(w)
        if (grepl("^\\[FUTURE (INTERRUPTED|BACKEND FAILURE)\\]", text)) {
          last_error <<- sub("^[^:]*: Caught [^ ]+ with error message: ", "", text)
          invokeRestart("muffleWarning")
        }
      })
  }
  finish <- function(k, value) {
    attr(value, "ruleward_version") <- NULL
    out[[k]] <<- value
    record(k, value)
  }
  # A result that cannot be kept is one more try of its chunk, as a lost
  # worker is; a worker of another version stops the survey.
  take <- function(k, value) {
    problem <- survey_result_problem(value, chunks[[k]], question)
    if (is.null(problem)) return(finish(k, value))
    version <- attr(value, "ruleward_version")
    if (is.character(version) && !identical(version, question$version)) {
      survey_check_version(version, question$version)
    }
    bad[k] <<- TRUE
    why <- sprintf("chunk %d was refused: %s", k, problem)
    last_error <<- why
    if (attempts[k] >= 2L) fail(k, "its result was refused twice") else queue <<- c(k, queue)
  }
  started <- numeric(n)
  deadline <- vapply(chunks, survey_chunk_deadline, 0, question = question)
  bad <- late <- logical(n)
  fail <- function(k, why) {
    failures[[as.character(k)]] <<- why
    finish(k, survey_failed(chunks[[k]], question))
  }
  # A chunk whose worker is gone runs again first, while the queue waits.
  lost <- function(k, error) {
    last_error <<- conditionMessage(error)
    if (attempts[k] >= 2L) fail(k, "failed twice on its workers") else queue <<- c(k, queue)
  }
  while (length(queue) || length(running)) {
    progressed <- FALSE
    # Done futures first: the backend counts a done future as busy until
    # its value is taken, and would hold the next launch until then.
    for (key in names(running)) {
      if (identical(running[[key]][["state"]], "created")) {
        # Reset by the backend: its worker died. Dropped, not left for
        # resolved() to launch again unseen.
        running[[key]] <- NULL
        lost(as.integer(key), simpleError(last_error %||% "its worker died"))
        progressed <- TRUE
        next
      }
      k <- as.integer(key)
      if (!survey_resolved(running[[key]])) {
        # Given up on after its deadline (a worker stopped or gone silent):
        # run elsewhere, and whatever it sends later is never looked at.
        if (as.double(Sys.time()) - started[k] > deadline[k]) {
          survey_cancel(running[[key]])
          running[[key]] <- NULL
          late[k] <- TRUE
          why <- sprintf("its worker did not finish within %s s", format(deadline[k]))
          last_error <- why
          if (attempts[k] >= 2L) fail(k, "it did not finish in time twice") else queue <- c(k, queue)
          progressed <- TRUE
        }
        next
      }
      value <- survey_value(running[[key]])
      running[[key]] <- NULL
      if (inherits(value, "FutureError")) lost(k, value) else take(k, value)
      progressed <- TRUE
    }
    # One chunk per worker at a time: a future launched while every worker
    # is taken would wait inside the backend, where this loop sees nothing.
    workers <- survey_worker_count()
    if (is.na(workers)) workers <- Inf
    while (length(queue) && length(running) < workers && survey_free_workers() > 0) {
      k <- queue[1L]
      queue <- queue[-1L]
      attempts[k] <- attempts[k] + 1L
      f <- tryCatch(launch(chunks[[k]], attempts[k]), FutureError = function(e) e)
      if (inherits(f, "FutureError")) {
        lost(k, f)
      } else {
        running[[as.character(k)]] <- f
        started[k] <- as.double(Sys.time())
      }
      progressed <- TRUE
    }
    if (!length(queue) && !length(running)) break
    # Counted from the first moment no worker was there.
    if (!isTRUE(workers == 0)) {
      none_since <- NULL
    } else if (is.null(none_since)) {
      none_since <- Sys.time()
    } else if (difftime(Sys.time(), none_since, units = "secs") > wait) {
      # Futures still "running" now wait in a queue no worker takes from.
      why <- sprintf("no worker was left for %s s", format(wait))
      for (key in names(running)) {
        survey_cancel(running[[key]])
        fail(as.integer(key), why)
      }
      running <- list()
      for (k in queue) fail(k, why)
      queue <- integer()
    }
    # Asking a future whether it is done returns at once on some backends
    # (mirai) and waits a little on others; either way a round that
    # changed nothing sleeps, a little longer each time up to a fifth of a
    # second, so that this session does not spin on a core the workers
    # need while they work. Any progress starts the waits short again.
    if (progressed) {
      nap <- survey_first_nap
    } else {
      Sys.sleep(nap)
      nap <- min(2 * nap, survey_longest_nap)
    }
  }
  survey_schedule_report(chunks, failures, attempts, bad, late, last_error)
  attr(out, "rerun_chunks") <- sum(attempts >= 2L)
  out
}

# What a schedule tells the caller once every chunk is done: a warning for
# the chunks that could not be run, a message for those that ran again.
survey_schedule_report <- function(chunks, failures, attempts, bad, late, last_error) {
  if (length(failures)) {
    sites <- sum(vapply(chunks[as.integer(names(failures))], survey_chunk_sites, 0))
    why <- table(factor(failures, unique(failures)))
    warning(sprintf(paste0("%s (%s) could not be run (%s); their rows have the status ",
                           "\"worker_failed\".%s"),
                    plural(length(failures), "survey chunk"),
                    if (is.null(chunks[[1L]]$warc)) plural(sites, "site") else
                      plural(sites, "archive file"),
                    paste(sprintf("%s: %d", names(why), why), collapse = "; "),
                    if (is.null(last_error)) "" else paste0(" The last worker error: ", last_error)),
            call. = FALSE)
  }
  # A chunk run again leaves rows like any other: the count and the
  # message are what say it happened.
  again <- which(attempts >= 2L)
  if (length(again)) {
    sites <- sum(vapply(chunks[again], survey_chunk_sites, 0))
    causes <- c(if (any(!bad[again] & !late[again])) "a worker died",
                if (any(late[again])) "a worker did not finish in time",
                if (any(bad[again])) "a result was refused")
    message(sprintf("%s (%s) ran again (%s).",
                    plural(length(again), "survey chunk"),
                    if (is.null(chunks[[1L]]$warc)) plural(sites, "site") else
                      plural(sites, "archive file"),
                    paste(causes, collapse = "; ")))
  }
}

# Seconds the scheduler sleeps after a round in which no chunk finished or
# started: the first time, and at most (doubling in between).
survey_first_nap <- 0.002
survey_longest_nap <- 0.2

# How many chunks of a survey run were run again after their worker died.
survey_rerun_count <- function(parts) attr(parts, "rerun_chunks") %||% 0L

survey_chunk_sites <- function(chunk) {
  if (!is.null(chunk$warc)) 1 else length(chunk$index)
}

survey_worker_wait <- function() {
  wait <- getOption("ruleward.survey_worker_wait", 60)
  check_seconds(wait, "options(ruleward.survey_worker_wait)", zero = TRUE)
}

# Workers free for another chunk. A backend that cannot tell takes every
# chunk at once (a scheduler queues them itself).
survey_free_workers <- function() {
  tryCatch(suppressWarnings(future::nbrOfFreeWorkers()), error = function(e) Inf)
}

# Workers there are, busy or not: a daemon pool can shrink to none. NA for
# a backend that cannot say.
survey_worker_count <- function() {
  tryCatch(suppressWarnings(future::nbrOfWorkers()), error = function(e) NA_real_)
}

# Takes a future that will not be waited for off its backend's queue.
survey_cancel <- function(f) {
  tryCatch(suppressWarnings(future::cancel(f)), error = function(e) NULL)
  invisible()
}

# Whether a future is done; a future whose worker is gone is done, and its
# value says so.
survey_resolved <- function(f) {
  tryCatch(future::resolved(f), error = function(e) TRUE)
}

# The value of a future, or the FutureError that says its worker is gone
# (the future framework's own warning about it is the survey's to give).
survey_value <- function(f) {
  if (inherits(f, "FutureError")) return(f)
  withCallingHandlers(
    tryCatch(future::value(f), FutureError = function(e) e),
    FutureWarning = function(w) invokeRestart("muffleWarning"))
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
  out <- if (!is.null(question$output)) {
    survey_write(rows, chunk, question)
  } else if (identical(question$main, Sys.getpid())) {
    # Rows made in this session need not travel: only a worker's are packed.
    rows
  } else {
    survey_keep_piece(survey_pack(rows), rows)
  }
  survey_fault_result(out, chunk, question)
}

# Stands in for a worker that dies: the option
# `ruleward.survey_fault = list(chunk = k, attempts = n, dir = d)` kills the
# process that runs chunk k, the first n times any process runs it
# (counted by files in the directory d, since a scheduler may run a chunk
# again on its own), and never the session that asked for the survey.
# With `writing = TRUE` it kills the process that writes chunk k's part,
# this session too, when half the part is written (see
# survey_fault_writing()).
#
# `kind` stands in for other misbehaviour, the same first n times: "stop"
# stops the worker (SIGSTOP: it neither answers nor dies), "short" sends the
# chunk's result a row short, "version" says it comes from another version
# of the package.
survey_fault <- function(chunk, question, attempt) {
  fault <- question$fault
  if (is.null(fault) || isTRUE(fault$writing) ||
      !identical(as.integer(fault$chunk), as.integer(chunk$number))) return()
  if (Sys.getpid() == question$main) return()
  kind <- fault$kind %||% "kill"
  if (kind == "kill") survey_fault_kill(fault)
  if (kind == "stop" && survey_fault_due(fault)) tools::pskill(Sys.getpid(), tools::SIGSTOP)
}

# A worker's result, marked with the version of the package that made it
# (and spoilt as the fault option asks).
survey_fault_result <- function(out, chunk, question) {
  if (Sys.getpid() == question$main) return(out)
  fault <- question$fault
  kind <- fault$kind %||% "kill"
  version <- as.character(utils::packageVersion("ruleward"))
  if (!is.null(fault) && identical(as.integer(fault$chunk), as.integer(chunk$number)) &&
      kind %in% c("short", "version") && survey_fault_due(fault)) {
    if (kind == "short" && !is.null(question$output)) {
      out$rows <- out$rows - 1
    } else if (kind == "short") {
      col <- names(out)[[length(out)]]
      x <- out[[col]]
      out[[col]] <- if (is.list(x)) list(code = x$code[-1L], values = x$values) else x[-1L]
    }
    if (kind == "version") version <- "0.0.1"
  }
  attr(out, "ruleward_version") <- version
  out
}

# Whether a fault is still to happen: the first `attempts` runs, counted by
# files in its directory.
survey_fault_due <- function(fault) {
  runs <- length(list.files(fault$dir, pattern = "^run-"))
  if (runs >= (fault$attempts %||% 1L)) return(FALSE)
  file.create(file.path(fault$dir, sprintf("run-%d-%d", Sys.getpid(), runs)))
  TRUE
}

survey_fault_writing <- function(chunk, question, tmp) {
  fault <- question$fault
  if (is.null(fault) || !isTRUE(fault$writing) ||
      !identical(as.integer(fault$chunk), as.integer(chunk$number))) return()
  bytes <- readBin(tmp, "raw", file.size(tmp))
  writeBin(bytes[seq_len(length(bytes) %/% 2L)], tmp)
  survey_fault_kill(fault)
}

survey_fault_kill <- function(fault) {
  if (survey_fault_due(fault)) {
    tools::pskill(Sys.getpid(), tools::SIGKILL)
    Sys.sleep(5)
  }
}



# Rows for a chunk that could not be run: the sites it held (for a WARC
# file, the file itself), every row with the status "worker_failed".
survey_failed <- function(chunk, question) {
  n_sites <- survey_chunk_sites(chunk)
  columns <- survey_blank(n_sites, length(question$agents) * length(question$readings),
                          rep("worker_failed", n_sites))
  columns$size <- rep(NA_real_, length(columns$status))
  columns$truncated <- rep(NA, length(columns$status))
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
  if (!is.null(question$output)) return(survey_write(columns, chunk, question, failed = TRUE))
  survey_pack(columns)
}
