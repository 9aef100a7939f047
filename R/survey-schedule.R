# ---- the map over chunks: futures, their results and the workers they run on --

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
        !identical(value$piece, as.integer(chunk$part %||% 0L)) ||
        !identical(value$file, survey_chunk_part(chunk, question$format))) {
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
        native_codes_fit(x$code, length(x$values)) && is.character(empty[[col]])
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

survey_schedule <- function(chunks, question, step, record) {
  s <- survey_schedule_state(chunks, question, step, record)
  wait <- survey_worker_wait()
  nap <- survey_first_nap
  while (length(s$queue) || length(s$running)) {
    progressed <- survey_take_done(s)
    workers <- survey_worker_count()
    if (is.na(workers)) workers <- Inf
    progressed <- survey_launch_free(s, workers) || progressed
    if (!length(s$queue) && !length(s$running)) break
    survey_check_left(s, workers, wait)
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
  survey_schedule_report(chunks, s$failures, s$attempts, s$bad, s$late, s$last_error)
  out <- s$out
  attr(out, "rerun_chunks") <- sum(s$attempts >= 2L)
  out
}

# What a schedule keeps while it runs, changed in place by its steps: the
# chunks' results, the tries of each, the queue (chunks to run again go to
# its front), the futures running by chunk number, when each started and
# may run until, which chunks were refused or late, and what went wrong.
survey_schedule_state <- function(chunks, question, step, record) {
  n <- length(chunks)
  s <- new.env(parent = emptyenv())
  s$chunks <- chunks
  s$question <- question
  s$step <- step
  s$record <- record
  s$out <- vector("list", n)
  s$attempts <- integer(n)
  s$queue <- seq_len(n)
  s$running <- list()
  s$failures <- character()
  s$last_error <- NULL
  s$started <- numeric(n)
  s$deadline <- vapply(chunks, survey_chunk_deadline, 0, question = question)
  s$bad <- logical(n)
  s$late <- logical(n)
  s$none_since <- NULL
  s
}

# Takes the futures that are done, and gives up on those past their
# deadline; TRUE when any was. Done futures come first in a round: the
# backend counts a done future as busy until its value is taken, and would
# hold the next launch until then.
survey_take_done <- function(s) {
  progressed <- FALSE
  for (key in names(s$running)) {
    k <- as.integer(key)
    f <- s$running[[key]]
    if (identical(f[["state"]], "created")) {
      # Reset by the backend: its worker died. Dropped, not left for
      # resolved() to launch again unseen.
      s$running[[key]] <- NULL
      survey_chunk_lost(s, k, simpleError(s$last_error %||% "its worker died"))
      progressed <- TRUE
    } else if (survey_resolved(f)) {
      value <- survey_value(f)
      s$running[[key]] <- NULL
      if (inherits(value, "FutureError")) survey_chunk_lost(s, k, value) else
        survey_chunk_take(s, k, value)
      progressed <- TRUE
    } else if (as.double(Sys.time()) - s$started[k] > s$deadline[k]) {
      # Given up on after its deadline (a worker stopped or gone silent):
      # run elsewhere, and whatever it sends later is never looked at.
      survey_cancel(f)
      s$running[[key]] <- NULL
      s$late[k] <- TRUE
      s$last_error <- sprintf("its worker did not finish within %s s", format(s$deadline[k]))
      survey_chunk_again(s, k, "it did not finish in time twice")
      progressed <- TRUE
    }
  }
  progressed
}

# Launches queued chunks while workers are free; TRUE when any was. One
# chunk per worker at a time: a future launched while every worker is
# taken would wait inside the backend, where the schedule sees nothing.
survey_launch_free <- function(s, workers) {
  progressed <- FALSE
  while (length(s$queue) && length(s$running) < workers && survey_free_workers() > 0) {
    k <- s$queue[1L]
    s$queue <- s$queue[-1L]
    s$attempts[k] <- s$attempts[k] + 1L
    f <- tryCatch(survey_launch(s, k), FutureError = function(e) e)
    if (inherits(f, "FutureError")) {
      survey_chunk_lost(s, k, f)
    } else {
      s$running[[as.character(k)]] <- f
      s$started[k] <- as.double(Sys.time())
    }
    progressed <- TRUE
  }
  progressed
}

# A chunk's future. Waiting for a free worker, the backend collects the
# futures that are done, and one whose worker died is reset to be run
# again, with a warning: the schedule notes the error, runs such a chunk
# again itself and gives its own warning.
survey_launch <- function(s, k) {
  withCallingHandlers(
    # The call is built here and its functions handed over as globals, so
    # the worker needs nothing of this session.
    future::future(quote(run(chunk, question, step, attempt)), substitute = FALSE,
                   seed = FALSE, lazy = FALSE,
                   globals = list(run = survey_run, chunk = s$chunks[[k]],
                                  question = s$question, step = s$step,
                                  attempt = s$attempts[k]),
                   packages = "ruleward"),
    warning = function(w) {
      text <- conditionMessage(w)
      if (grepl("^\\[FUTURE (INTERRUPTED|BACKEND FAILURE)\\]", text)) {
        s$last_error <- sub("^[^:]*: Caught [^ ]+ with error message: ", "", text)
        invokeRestart("muffleWarning")
      }
    })
}

# With no worker there, the chunks wait `wait` seconds, counted from the
# first moment none was, and then fail: futures still "running" then wait
# in a queue no worker takes from.
survey_check_left <- function(s, workers, wait) {
  if (!isTRUE(workers == 0)) {
    s$none_since <- NULL
    return(invisible())
  }
  if (is.null(s$none_since)) {
    s$none_since <- Sys.time()
    return(invisible())
  }
  if (difftime(Sys.time(), s$none_since, units = "secs") <= wait) return(invisible())
  why <- sprintf("no worker was left for %s s", format(wait))
  for (key in names(s$running)) {
    survey_cancel(s$running[[key]])
    survey_chunk_fail(s, as.integer(key), why)
  }
  s$running <- list()
  for (k in s$queue) survey_chunk_fail(s, k, why)
  s$queue <- integer()
  invisible()
}

# A result that cannot be kept is one more try of its chunk, as a lost
# worker is; a worker of another version stops the survey.
survey_chunk_take <- function(s, k, value) {
  problem <- survey_result_problem(value, s$chunks[[k]], s$question)
  if (is.null(problem)) return(survey_chunk_finish(s, k, value))
  version <- attr(value, "ruleward_version")
  if (is.character(version) && !identical(version, s$question$version)) {
    survey_check_version(version, s$question$version)
  }
  s$bad[k] <- TRUE
  s$last_error <- sprintf("chunk %d was refused: %s", k, problem)
  survey_chunk_again(s, k, "its result was refused twice")
}

# A chunk whose worker is gone runs again first, while the queue waits.
survey_chunk_lost <- function(s, k, error) {
  s$last_error <- conditionMessage(error)
  survey_chunk_again(s, k, "failed twice on its workers")
}

# Back to the front of the queue, or failed for `why` after a second try.
survey_chunk_again <- function(s, k, why) {
  if (s$attempts[k] >= 2L) survey_chunk_fail(s, k, why) else s$queue <- c(k, s$queue)
}

survey_chunk_fail <- function(s, k, why) {
  s$failures[[as.character(k)]] <- why
  survey_chunk_finish(s, k, survey_failed(s$chunks[[k]], s$question))
}

survey_chunk_finish <- function(s, k, value) {
  attr(value, "ruleward_version") <- NULL
  s$out[k] <- list(value)
  s$record(k, value)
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
