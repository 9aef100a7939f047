# ---- faults that tests ask for ----------------------------------------------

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
