# A survey written to a directory as it runs. Each chunk's rows become one
# part, written by the worker that made them, so neither the workers nor
# this session ever hold more than a chunk of rows. The folder:
#
#   survey.rds       the survey's record, written by this session alone:
#                    its id, the question (crawlers, probe paths, readings,
#                    the published method, the size limit, the format), a
#                    fingerprint of the inputs, the runs, and the manifest
#                    of finished parts with the inputs each covers;
#   parts/           the parts, part-<first input>.parquet (or .csv), and
#                    nothing else, so that other tools read the folder as
#                    one dataset;
#   .lock/           present while a survey writes to the folder.
#
# Every file is written under a temporary name, checked (its size, and a
# Parquet part's footer read back) and renamed, and every step's result is
# checked: a name in the folder is a whole file or absent. A part is
# finished when the manifest lists it; a survey is complete when the
# manifest covers every input once. Running the same question on the same
# folder again surveys only the inputs no finished part covers.

# 2: a `truncated` column, and bodies over `max_bytes` cut and read.
# 3: inputs recognised by their bytes, parts by their MD5 sums.
# 4: the usage preference columns (usage_train_ai ... usage_status).
survey_meta_version <- 4L

# The fields of the list of parts a record of an earlier version lacks.
survey_manifest_since <- function(version) {
  if (isTRUE(version < 3L)) "md5" else character()
}

# The columns a survey written by an earlier version lacks.
survey_columns_since <- function(version) {
  c(character(), if (isTRUE(version < 2L)) "truncated",
    if (isTRUE(version < 4L)) survey_usage_columns)
}

survey_meta_path <- function(dir) file.path(dir, "survey.rds")
survey_parts_path <- function(dir) file.path(dir, "parts")
survey_lock_path <- function(dir) file.path(dir, ".lock")

# Parts are named by the first input they cover, so a listing sorted by name
# is in the order of the inputs, and a part written again for the same
# inputs replaces its earlier copy.
survey_part_name <- function(from, format) sprintf("part-%09d.%s", from, format)

survey_part_pattern <- "^part-[0-9]+\\.(parquet|csv)$"

survey_formats <- c("parquet", "csv")

survey_check_format <- function(format) {
  format <- check_choice(format, survey_formats, "format")
  if (format == "parquet" && !requireNamespace("nanoparquet", quietly = TRUE)) {
    stop(paste0("`format = \"parquet\"` needs the nanoparquet package: install it, or give ",
                "`format = \"csv\"`."), call. = FALSE)
  }
  format
}

# ---- a survey into a folder -------------------------------------------------

# Runs the survey of `warc` files or `sites` into the folder `output`:
# opens the folder (a new survey, or the same question resumed), surveys
# the inputs no finished part covers, records each part as it comes and
# returns the handle.
survey_output_run <- function(output, question, warc, sites, chunk_size, chunk_bytes) {
  inputs <- survey_inputs(warc, sites, survey_known_files(output))
  folder <- survey_open(output, question, inputs)
  on.exit(survey_unlock(folder$lock), add = TRUE)
  question$survey <- folder$meta$survey
  question$run <- folder$run
  # Inputs 1..n_sites are the sites, the archive files follow, one chunk
  # each, in the order the survey gives their rows.
  todo <- survey_todo(folder$meta, inputs$n)
  n_sites <- inputs$n - length(warc)
  chunks <- c(survey_output_chunks(sites, todo[todo <= n_sites], chunk_size, chunk_bytes),
              lapply(todo[todo > n_sites], function(k) {
                list(warc = warc[[k - n_sites]], from = k, to = k)
              }))
  for (k in seq_along(chunks)) chunks[[k]]$number <- k
  meta <- folder$meta
  # The record lists a part once it is written down; a survey that stops
  # leaves parts/ holding the recorded parts alone.
  finished <- FALSE
  on.exit(if (!finished) survey_tidy_parts(output, meta$parts), add = TRUE, after = FALSE)
  record <- function(k, part) {
    now <- meta
    now$parts <- survey_manifest_add(meta$parts, part)
    survey_meta_write(output, now)
    meta <<- now
  }
  parts <- survey_map(chunks, question, record)
  finished <- TRUE
  # Counted over every run that wrote to the folder.
  meta$rerun_chunks <- (meta$rerun_chunks %||% 0L) + survey_rerun_count(parts)
  meta$complete <- survey_covered(meta$parts, inputs$n)
  survey_meta_write(output, meta)
  survey_tidy_parts(output, meta$parts)
  survey_handle(meta, output)
}

# Consecutive stretches of the inputs not yet surveyed, each cut into
# chunks as the survey cuts all its sites; a chunk never spans a finished
# part, so each part covers one range of inputs.
survey_output_chunks <- function(sites, todo, chunk_size, chunk_bytes) {
  if (!length(todo)) return(list())
  runs <- split(todo, cumsum(c(1L, diff(todo) != 1L)))
  workers <- survey_workers()
  unlist(lapply(runs, function(run) {
    part <- lapply(sites[c("site", "path", "body", "size", "status", "truncated")],
                   function(x) x[run])
    part$root <- sites$root
    chunks <- survey_chunks(part, chunk_size, chunk_bytes, workers, contiguous = TRUE)
    lapply(chunks, function(chunk) {
      chunk$index <- run[chunk$index]
      # Rows written where they are made carry their own site names.
      chunk$site <- sites$site[chunk$index]
      chunk$from <- chunk$index[1L]
      chunk$to <- chunk$index[length(chunk$index)]
      chunk
    })
  }), recursive = FALSE, use.names = FALSE)
}

# The inputs of a survey as the folder records them: how many there are
# (sites, then archive files) and a fingerprint of what they are, so that a
# survey is resumed only on the inputs it started with. Sites given as
# bodies are recognised by their bytes; so are archive files on disk, by
# their MD5 sums (`survey_file_sums()`); archives given by URL by the URL.
survey_inputs <- function(warc, sites, known = NULL) {
  files <- as.character(unlist(warc, use.names = FALSE))
  n_sites <- length(sites$site)
  sums <- survey_file_sums(files, known)
  listing <- c(
    if (n_sites) paste(sites$site, if (is.null(sites$path)) "" else sites$path, sites$size,
                       sites$status, sep = "\t"),
    if (length(files)) paste(files, sums$size, sums$md5, sep = "\t"))
  kind <- if (!length(files)) "site" else if (!n_sites) "archive file" else
    "input"
  list(kind = kind, n = n_sites + length(files), first = utils::head(c(sites$site, files), 3L),
       fingerprint = survey_fingerprint(listing, sites$body), files = sums)
}

# The archive files' sizes, times and MD5 sums. A file's sum is read again
# only on doubt: when its size, modification time or status-change time
# differs from what `known` (the folder's record) holds. The status-change
# time is set by the system on every write and cannot be set back, so a file
# rewritten to the same size and time is read again; a folder copied
# elsewhere is read again once, and found the same. URLs have no sum.
survey_file_sums <- function(files, known = NULL) {
  local <- !grepl("^https?://", files, ignore.case = TRUE)
  info <- suppressWarnings(file.info(files[local], extra_cols = FALSE))
  none <- rep(NA_real_, length(files))
  out <- data.frame(path = files, size = none, mtime = none, ctime = none,
                    md5 = rep(NA_character_, length(files)), stringsAsFactors = FALSE)
  out$size[local] <- info$size
  out$mtime[local] <- as.double(info$mtime)
  out$ctime[local] <- as.double(info$ctime)
  if (is.data.frame(known) && all(names(out) %in% names(known))) {
    k <- match(files, known$path)
    same <- !is.na(k) & local & !is.na(out$size)
    same[same] <- out$size[same] == known$size[k[same]] &
      out$mtime[same] == known$mtime[k[same]] & out$ctime[same] == known$ctime[k[same]]
    out$md5[same] <- known$md5[k[same]]
  }
  todo <- local & !is.na(out$size) & is.na(out$md5)
  if (any(todo)) out$md5[todo] <- unname(tools::md5sum(files[todo]))
  out
}

# The MD5 sum of a listing, one line per input, and of the bodies given in
# memory, written as bytes to a temporary file (R has no digest of memory
# of its own); the file system's names, sizes and bodies decide it, not
# the R version.
survey_fingerprint <- function(listing, bodies) {
  file <- tempfile("survey-inputs")
  on.exit(unlink(file), add = TRUE)
  con <- file(file, "wb")
  writeLines(enc2utf8(as.character(listing)), con, useBytes = TRUE)
  # Some thousands of bodies at a time: few calls, and no copy of them all.
  for (block in split(seq_along(bodies), (seq_along(bodies) - 1L) %/% 10000L)) {
    writeBin(unlist(bodies[block], use.names = FALSE), con)
  }
  close(con)
  unname(tools::md5sum(file))
}

# ---- the folder: opening, locking, the record -------------------------------

# The archive files a folder's record knows, with their sums; NULL when it
# holds no record this version reads.
survey_known_files <- function(dir) {
  meta <- tryCatch(readRDS(survey_meta_path(dir)), error = function(e) NULL,
                   warning = function(w) NULL)
  if (is.list(meta) && identical(meta$version, survey_meta_version)) meta$inputs$files
}

# Claims the folder for this survey. A new folder (or an empty one) gets a
# new survey; a folder holding a survey of the same question and inputs is
# resumed: its unfinished and failed parts are dropped, to be surveyed
# again. Anything else is refused, saying what differs.
survey_open <- function(dir, question, inputs) {
  lock <- survey_lock(dir)
  ok <- FALSE
  on.exit(if (!ok) survey_unlock(lock), add = TRUE)
  asked <- survey_question(question)
  meta_file <- survey_meta_path(dir)
  if (file.exists(meta_file)) {
    meta <- survey_meta_read(dir, "output")
    differs <- survey_differences(meta, asked, inputs)
    if (length(differs)) {
      stop(sprintf(paste0("`output` (%s) holds a survey of another question (%s): give a ",
                          "new directory, or the same question to finish that survey."),
                   show_string(dir), paste(differs, collapse = "; ")), call. = FALSE)
    }
    run <- max(meta$runs$run) + 1L
    # The same bytes, perhaps with new times (a copied folder): those are kept.
    meta$inputs$files <- inputs$files
    failed <- meta$parts$failed
    meta$parts <- meta$parts[!failed, , drop = FALSE]
  } else {
    # An empty parts/ is what a survey stopped before its record leaves.
    others <- setdiff(list.files(dir, all.files = TRUE, no.. = TRUE), c(".lock", "parts"))
    others <- c(others, list.files(survey_parts_path(dir), all.files = TRUE, no.. = TRUE))
    if (length(others)) {
      stop(sprintf(paste0("`output` (%s) already holds files that are not a survey (%s): ",
                          "give a new or empty directory."),
                   show_string(dir), show_string(others[1L])), call. = FALSE)
    }
    run <- 1L
    meta <- list(version = survey_meta_version, survey = survey_new_id(),
                 created = format(Sys.time(), "%Y-%m-%dT%H:%M:%S%z"),
                 package = as.character(utils::packageVersion("ruleward")),
                 question = asked,
                 inputs = inputs[c("kind", "n", "first", "fingerprint", "files")],
                 runs = data.frame(run = integer(), started = character(), host = character(),
                                   pid = integer(), stringsAsFactors = FALSE),
                 parts = survey_manifest_empty(), complete = FALSE)
  }
  meta$runs <- rbind(meta$runs, data.frame(
    run = run, started = format(Sys.time(), "%Y-%m-%dT%H:%M:%S%z"), host = survey_host(),
    pid = Sys.getpid(), stringsAsFactors = FALSE))
  meta$complete <- FALSE
  # Recorded as unfinished before any part is touched: a survey stopped
  # from here on is never read back as complete.
  survey_meta_write(dir, meta)
  survey_dir_create(survey_parts_path(dir))
  survey_tidy_parts(dir, meta$parts)
  ok <- TRUE
  list(meta = meta, run = run, lock = lock)
}

# What the folder records of the question: what decides the rows.
survey_question <- function(question) {
  list(agent = question$agents, urls = question$paths, readings = question$readings,
       published = question$published, max_bytes = question$max_bytes,
       rate_limited = question$rate_limited, format = question$format)
}

# The parts of a question, as messages name them.
survey_question_labels <- c(agent = "crawlers (`agent`)", urls = "probe paths (`paths`)",
                            readings = "`readings`", published = "`published`",
                            max_bytes = "`max_bytes`", rate_limited = "`rate_limited`",
                            format = "`format`")

# A part of a question in a message: its first values.
survey_shown <- function(x) {
  if (is.character(x)) x <- encodeString(x, quote = "\"")
  text <- paste(utils::head(x, 6L), collapse = ", ")
  if (length(x) > 6L) text <- paste0(text, ", ...")
  if (!length(x)) "none" else text
}

survey_differences <- function(meta, asked, inputs) {
  if (!identical(meta$version, survey_meta_version)) {
    return(sprintf("it was written by another version of ruleward (%s)",
                   meta$package %||% "an older one"))
  }
  then <- meta$question
  out <- character()
  for (field in names(survey_question_labels)) {
    if (!identical(then[[field]], asked[[field]])) {
      out <- c(out, sprintf("%s: %s there, %s now", survey_question_labels[[field]],
                            survey_shown(then[[field]]), survey_shown(asked[[field]])))
    }
  }
  old <- meta$inputs
  if (!identical(old$kind, inputs$kind) || !identical(old$n, inputs$n)) {
    out <- c(out, sprintf("inputs: %s there, %s now", plural(old$n, old$kind),
                          plural(inputs$n, inputs$kind)))
  } else if (!identical(old$fingerprint, inputs$fingerprint)) {
    then_files <- old$files
    now_files <- inputs$files
    changed <- if (is.data.frame(then_files) && identical(then_files$path, now_files$path)) {
      which(!mapply(identical, then_files$md5, now_files$md5))
    }
    out <- c(out, if (length(changed)) {
      sprintf("inputs: the archive file %s holds other bytes than when it was surveyed",
              show_string(now_files$path[changed[1L]]))
    } else {
      sprintf("inputs: as many (%s), but other names, sizes or bodies",
              plural(inputs$n, inputs$kind))
    })
  }
  out
}

# A folder is written by one survey at a time. The lock is a directory
# made whole elsewhere (with its owner: host, process and a token) and
# renamed into place: a rename onto a lock that is there fails, so exactly
# one survey gets it, and a lock is never seen without its owner. A lock
# whose process has ended on this machine (a survey killed hard) is taken
# over under a second lock, `.lock.takeover`, made with an exclusive
# mkdir; the taker removes the old lock only if it is still the one it
# found dead, so of several surveys that find the same dead lock one wins
# and the others then find it alive.
survey_lock <- function(dir) {
  survey_dir_create(dir)
  lock <- survey_lock_path(dir)
  owner <- c(survey_host(), Sys.getpid(), survey_new_id())
  for (attempt in 1:50) {
    if (survey_lock_place(dir, lock, owner)) return(lock)
    if (!dir.exists(lock)) {
      if (file.access(dir, 2L) != 0L) {
        stop(sprintf("`output`: cannot write in %s: give a directory this session can write to.",
                     show_string(dir)), call. = FALSE)
      }
      next
    }
    seen <- survey_lock_owner(lock)
    if (!survey_lock_stale(seen)) break
    taker <- paste0(lock, ".takeover")
    if (!dir.create(taker, showWarnings = FALSE)) {
      # Another survey is taking the lock over, or one died doing it (then
      # its takeover lock goes the way a dead lock goes).
      if (survey_lock_stale(survey_lock_owner(taker))) unlink(taker, recursive = TRUE)
      Sys.sleep(0.05)
      next
    }
    writeLines(owner, file.path(taker, "owner"))
    if (identical(survey_lock_owner(lock), seen)) unlink(lock, recursive = TRUE)
    won <- survey_lock_place(dir, lock, owner)
    unlink(taker, recursive = TRUE)
    if (won) return(lock)
  }
  seen <- survey_lock_owner(lock)
  stop(sprintf(paste0("`output` (%s) is being written by another survey (%s). Wait for it ",
                      "to end, or give another directory; if no survey is running there, ",
                      "remove %s."),
               show_string(dir),
               if (length(seen) >= 2L) sprintf("process %s on %s", seen[2L], seen[1L]) else
                 "its owner is not known yet",
               show_string(lock)), call. = FALSE)
}

# Makes a lock directory holding `owner` and renames it to `lock`; FALSE
# when a lock is there already.
survey_lock_place <- function(dir, lock, owner) {
  tmp <- file.path(dir, sprintf(".lock-%s", owner[3L]))
  if (!dir.create(tmp, showWarnings = FALSE)) return(FALSE)
  ok <- tryCatch({
    writeLines(owner, file.path(tmp, "owner"))
    suppressWarnings(file.rename(tmp, lock))
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (!ok) unlink(tmp, recursive = TRUE)
  ok
}

survey_lock_owner <- function(lock) {
  tryCatch(readLines(file.path(lock, "owner"), warn = FALSE),
           error = function(e) character(), warning = function(w) character())
}

# A lock left by a process of this machine that has ended (or by this very
# process, which holds no lock while it asks for one).
survey_lock_stale <- function(owner) {
  length(owner) >= 2L && owner[1L] == survey_host() &&
    (owner[2L] == Sys.getpid() || !survey_alive(suppressWarnings(as.integer(owner[2L]))))
}

survey_unlock <- function(lock) unlink(lock, recursive = TRUE)

survey_alive <- function(pid) {
  !is.na(pid) && isTRUE(suppressWarnings(tools::pskill(pid, 0L)))
}

survey_host <- function() gsub("[^A-Za-z0-9._-]", "_", Sys.info()[["nodename"]])

# Unique enough for one folder's history: the time to the microsecond, the
# host and the process (the random number generator is the user's).
survey_new_id <- function() {
  sprintf("%s-%s-%d", format(Sys.time(), "%Y%m%dT%H%M%OS6"), survey_host(), Sys.getpid())
}

survey_dir_create <- function(dir) {
  if (!dir.exists(dir)) dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  if (!dir.exists(dir)) {
    stop(sprintf(paste0("`output`: the directory %s cannot be made: give a directory this ",
                        "session can write to."), show_string(dir)), call. = FALSE)
  }
}

survey_meta_write <- function(dir, meta) {
  bytes <- serialize(meta, NULL, xdr = TRUE)
  survey_write_file(survey_meta_path(dir), "`output`", function(tmp) {
    survey_write_bytes(bytes, tmp)
  })
}

survey_meta_read <- function(dir, arg) {
  file <- survey_meta_path(dir)
  meta <- tryCatch(readRDS(file), error = function(e) NULL, warning = function(w) NULL)
  if (!is.list(meta) || is.null(meta$survey)) {
    stop(sprintf(paste0("`%s` (%s) holds no survey this version of ruleward can read: %s is ",
                        "missing or damaged."), arg, show_string(dir), show_string(file)),
         call. = FALSE)
  }
  meta
}

# A record is read back only when this version wrote its kind and it holds
# what reading it needs; anything else is said, not met as an internal error.
survey_check_record <- function(meta, dir) {
  if (!(isTRUE(meta$version %in% seq_len(survey_meta_version)))) {
    stop(sprintf(paste0("`x` (%s) holds a survey recorded by ruleward %s (record version %s); ",
                        "this version (%s) reads record versions up to %d: collect it with the ",
                        "version that wrote it, or survey again into a new directory."),
                 show_string(dir), meta$package %||% "of an unknown version",
                 format(meta$version %||% "none"),
                 as.character(utils::packageVersion("ruleward")), survey_meta_version),
         call. = FALSE)
  }
  q <- meta$question
  ok <- is.list(q) && is.character(q$agent) && is.character(q$urls) &&
    is.character(q$readings) && is.logical(q$published) && length(q$published) == 1L &&
    !is.na(q$published) && identical(length(q$format), 1L) && q$format %in% survey_formats &&
    is.data.frame(meta$parts) &&
    all(setdiff(names(survey_manifest_empty()), survey_manifest_since(meta$version)) %in%
          names(meta$parts)) &&
    is.list(meta$inputs) && is.numeric(meta$inputs$n)
  if (!ok) {
    stop(sprintf(paste0("`x` (%s): the survey's record (%s) is damaged: its question or its ",
                        "list of parts cannot be read. Survey again into a new directory."),
                 show_string(dir), show_string(survey_meta_path(dir))), call. = FALSE)
  }
  invisible(TRUE)
}

# Writes a file through a temporary name beside it and a rename, turning a
# failure of either (a full disk, a folder that cannot be written) into an
# error that names the file: a name in the folder is a whole file or none.
# `write(tmp)` writes the file and stops when it cannot tell it is whole.
survey_write_file <- function(path, arg, write) {
  tmp <- sprintf("%s.tmp-%s-%d", path, survey_host(), Sys.getpid())
  failed <- function(c) {
    unlink(tmp)
    stop(sprintf(paste0("%s: could not write %s (%s). Free some space or make the folder ",
                        "writable, then run the same call again: finished parts are kept."),
                 arg, show_string(path), conditionMessage(c)), call. = FALSE)
  }
  tryCatch(write(tmp), error = failed, warning = failed)
  if (!isTRUE(suppressWarnings(file.rename(tmp, path)))) {
    failed(simpleError("the temporary file could not be renamed"))
  }
  invisible(path)
}

# A Parquet file ends with its footer, the footer's length (4 bytes, little
# endian) and "PAR1", and the writer writes them last: a file cut short by
# a full disk lacks them.
survey_check_parquet_end <- function(path) {
  size <- file.size(path)
  end <- if (isTRUE(size >= 12)) {
    con <- file(path, "rb")
    on.exit(close(con), add = TRUE)
    seek(con, size - 8)
    readBin(con, "raw", 8L)
  }
  footer <- if (length(end) == 8L) readBin(end[1:4], "integer", size = 4L, endian = "little")
  if (length(end) != 8L || !identical(rawToChar(end[5:8]), "PAR1") || footer <= 0 ||
      footer > size - 12) {
    stop(sprintf("the Parquet file is not whole (%s bytes)", format(size)), call. = FALSE)
  }
}

# Writes bytes to a file and stops unless all of them are there: a full
# disk shows as a warning of writeBin() or close(), or as a short file. The
# warnings are noted and let pass, so that close() frees the connection.
survey_write_bytes <- function(bytes, path) {
  problem <- NULL
  note <- function(w) {
    problem <<- problem %||% conditionMessage(w)
    invokeRestart("muffleWarning")
  }
  con <- file(path, "wb")
  withCallingHandlers({
    tryCatch(writeBin(bytes, con), error = function(e) problem <<- conditionMessage(e))
    close(con)
  }, warning = note)
  if (!is.null(problem)) stop(problem, call. = FALSE)
  if (!identical(file.size(path), as.double(length(bytes)))) {
    stop(sprintf("%s bytes of %s were written", format(file.size(path)),
                 format(length(bytes))), call. = FALSE)
  }
}

# ---- the manifest --------------------------------------------------------------

survey_manifest_empty <- function() {
  data.frame(file = character(), from = integer(), to = integer(), rows = double(),
             bytes = double(), md5 = character(), run = integer(), failed = logical(),
             stringsAsFactors = FALSE)
}

# A finished part, in the order of the inputs.
survey_manifest_add <- function(parts, part) {
  parts <- rbind(parts[parts$from != part$from, , drop = FALSE],
                 as.data.frame(part[names(survey_manifest_empty())], stringsAsFactors = FALSE))
  parts <- parts[order(parts$from), , drop = FALSE]
  rownames(parts) <- NULL
  parts
}

# The inputs no finished part covers.
survey_todo <- function(meta, n) {
  done <- unlist(Map(seq, meta$parts$from, meta$parts$to), use.names = FALSE)
  setdiff(seq_len(n), done)
}

# Whether the parts cover the inputs 1..n, each once.
survey_covered <- function(parts, n) {
  if (!nrow(parts)) return(n == 0L)
  parts <- parts[order(parts$from), , drop = FALSE]
  parts$from[1L] == 1L && parts$to[nrow(parts)] == n &&
    all(parts$from[-1L] == parts$to[-nrow(parts)] + 1L)
}

# Drops from parts/ what the manifest does not list: the temporary files
# of writers that were stopped, and parts whose writer finished after the
# survey stopped waiting for them. Only the folder's lock holder does this.
survey_tidy_parts <- function(dir, parts) {
  unlink(list.files(dir, pattern = "^survey\\.rds\\.tmp-", full.names = TRUE))
  there <- list.files(survey_parts_path(dir), all.files = TRUE, no.. = TRUE)
  stray <- setdiff(there, parts$file)
  if (length(stray)) unlink(file.path(survey_parts_path(dir), stray))
}

# ---- writing a part (on the worker) ---------------------------------------------

# Writes a chunk's rows as a part and returns its entry for the manifest.
survey_write <- function(columns, chunk, question, failed = FALSE) {
  name <- survey_part_name(chunk$from, question$format)
  path <- file.path(survey_parts_path(question$output), name)
  table <- as_table(columns)
  survey_write_file(path, "`output`", function(tmp) {
    if (question$format == "parquet") {
      nanoparquet::write_parquet(table, tmp, metadata = c(
        ruleward.survey = question$survey, ruleward.run = as.character(question$run),
        ruleward.from = as.character(chunk$from), ruleward.to = as.character(chunk$to)))
      # The writer returns quietly when it could not write: the end of the
      # file, read back, tells a whole one.
      survey_check_parquet_end(tmp)
    } else {
      survey_write_bytes(survey_csv_bytes(table), tmp)
    }
    survey_fault_writing(chunk, question, tmp)
  })
  list(file = name, from = as.integer(chunk$from), to = as.integer(chunk$to),
       rows = as.double(nrow(table)), bytes = file.size(path),
       md5 = unname(tools::md5sum(path)), run = as.integer(question$run), failed = failed)
}

# CSV has one empty field for NA and for the empty string: text cells are
# written as csv_safe() makes them (a cell a spreadsheet would take for a
# formula gets a leading "'"), and an empty string as a lone "'", which
# csv_unsafe() reads back as the empty string; NA is the empty field.
survey_csv_bytes <- function(table) {
  for (col in names(table)) {
    x <- table[[col]]
    if (is.character(x)) {
      x <- csv_safe(x)
      x[!is.na(x) & !nzchar(x)] <- "'"
      table[[col]] <- x
    }
  }
  con <- rawConnection(raw(0), "wb")
  on.exit(close(con), add = TRUE)
  utils::write.csv(table, con, row.names = FALSE, na = "", fileEncoding = "")
  rawConnectionValue(con)
}

survey_csv_read <- function(path, published, columns, version = survey_meta_version) {
  classes <- vapply(survey_empty_columns(published), function(v) class(v)[1L], "")
  classes <- classes[!names(classes) %in% survey_columns_since(version)]
  table <- utils::read.csv(path, colClasses = classes, na.strings = "",
                           stringsAsFactors = FALSE, encoding = "UTF-8")
  lapply(as.list(table)[columns], csv_unsafe)
}

# ---- reading back ---------------------------------------------------------------

survey_handle <- function(meta, dir) {
  q <- meta$question
  structure(list(
    dir = normalizePath(dir), survey = meta$survey, complete = isTRUE(meta$complete),
    files = meta$parts$file, rows = meta$parts$rows, format = q$format,
    agent = q$agent, urls = q$urls, readings = q$readings, published = q$published,
    rerun_chunks = meta$rerun_chunks %||% 0L),
    class = "robots_survey_output")
}

#' Read back a survey written to a directory
#'
#' `robots_survey(..., output = dir)` writes each chunk's rows to a part of
#' its own in `dir/parts/` as the chunks are done (Parquet or CSV, as
#' `format` says), and records the question and the finished parts in
#' `dir/survey.rds`; it returns a handle instead of the table. The handle,
#' or the directory, gives the table back: `survey_collect()` returns
#' exactly the data frame the survey would have returned in memory.
#'
#' The parts are checked against the record first: a survey that was
#' stopped before it finished is refused (run the same call again to finish
#' it), and so is a folder whose parts are missing, changed or not all of
#' this survey. The Parquet parts are ordinary Parquet files, one row per
#' site, crawler and reading, that other tools (arrow, DuckDB, Spark) read
#' as one dataset: `dir/parts/` holds them and nothing else.
#'
#' @param x A `robots_survey_output` handle, or the path of a directory a
#'   survey was written to.
#' @param files Which parts to read (positions among the handle's files, in
#'   the order of the inputs); `NULL` reads them all. Parts of an
#'   unfinished survey can be read this way.
#' @param columns Which columns to read (names of the survey's columns);
#'   `NULL` reads them all. Fewer columns read faster and take less memory,
#'   and [survey_summary()] or [survey_trend()] need only `agent`,
#'   `reading`, `access` and `status` (and `disallow` and `outcome` from a
#'   survey with the published method).
#' @return A `robots_survey` data frame.
#' @seealso [robots_survey()]
#' @export
#' @examples
#' samples <- system.file("extdata", "survey", package = "ruleward")
#' dir <- file.path(tempdir(), "survey-parts")
#' handle <- robots_survey(samples, agent = c("otherbot", "GPTBot"), output = dir,
#'                         format = "csv")
#' handle
#' res <- survey_collect(handle)
#' identical(res, robots_survey(samples, agent = c("otherbot", "GPTBot")))
#' survey_collect(dir, columns = c("site", "agent", "access"))[1:3, ]
#' unlink(dir, recursive = TRUE)
survey_collect <- function(x, files = NULL, columns = NULL) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    if (!survey_is_dir(x)) {
      stop(sprintf("`x` (%s) is not a directory: give the `output` of a survey.",
                   show_string(x)), call. = FALSE)
    }
    dir <- x
    meta <- survey_meta_read(dir, "x")
  } else if (inherits(x, "robots_survey_output")) {
    dir <- x$dir
    meta <- survey_meta_read(dir, "x")
    if (!identical(meta$survey, x$survey)) {
      stop(sprintf(paste0("`x`: the directory %s now holds another survey than this handle's: ",
                          "collect it by its directory."), show_string(dir)), call. = FALSE)
    }
  } else {
    stop(sprintf(paste0("`x` must be the result of robots_survey(..., output = ) or its ",
                        "directory, not %s."), describe(x)), call. = FALSE)
  }
  survey_check_record(meta, dir)
  q <- meta$question
  all_columns <- names(survey_empty_columns(q$published))
  if (is.null(columns)) {
    columns <- all_columns
  } else {
    columns <- check_character(columns, "columns", allow_na = FALSE)
    if (!all(columns %in% all_columns)) {
      stop(sprintf("`columns` must name columns of the survey (%s), not %s.",
                   quoted_list(all_columns), show_string(setdiff(columns, all_columns)[1L])),
           call. = FALSE)
    }
    columns <- all_columns[all_columns %in% columns]
  }
  parts <- meta$parts
  if (is.null(files)) {
    survey_check_complete(meta, dir)
    which <- seq_len(nrow(parts))
  } else {
    if (!is.numeric(files) || anyNA(files) || any(files < 1 | files > nrow(parts)) ||
        any(files != round(files))) {
      stop(sprintf("`files` must be positions among the survey's %s, not %s.",
                   plural(nrow(parts), "part"), describe(files)), call. = FALSE)
    }
    which <- as.integer(files)
  }
  survey_check_parts(parts[which, , drop = FALSE], meta, dir)
  question <- list(agents = q$agent, paths = q$urls, readings = q$readings)
  empty <- survey_empty_columns(q$published)[columns]
  # Columns added since the survey was written are unknown in its rows.
  later <- intersect(columns, survey_columns_since(meta$version))
  stored <- setdiff(columns, later)
  read <- lapply(which, function(k) {
    path <- file.path(survey_parts_path(dir), parts$file[k])
    part <- if (!length(stored)) {
      list()
    } else if (q$format == "parquet") {
      table <- nanoparquet::read_parquet(path, col_select = stored,
                                         options = nanoparquet::parquet_options(
                                           class = "data.frame"))
      lapply(as.list(table), as.vector)
    } else {
      survey_csv_read(path, q$published, stored, meta$version)
    }
    for (col in later) part[[col]] <- rep(empty[[col]][NA_integer_], parts$rows[k])
    part
  })
  out <- lapply(stats::setNames(nm = columns), function(col) {
    value <- unlist(lapply(read, `[[`, col), use.names = FALSE)
    # Types as the survey makes them, whatever the file kept.
    if (is.null(value)) value <- empty[[col]]
    storage.mode(value) <- storage.mode(empty[[col]])
    value
  })
  survey_table(out, question, meta$rerun_chunks %||% 0L)
}

# One string naming a directory; FALSE for any other value, and for a
# string the file system cannot be asked about.
survey_is_dir <- function(x) {
  is.character(x) && length(x) == 1L && !is.na(x) && isTRUE(survey_quietly(dir.exists(x)))
}

survey_check_complete <- function(meta, dir) {
  n <- meta$inputs$n
  if (!isTRUE(meta$complete) || !survey_covered(meta$parts, n)) {
    done <- sum(meta$parts$to - meta$parts$from + 1L)
    stop(sprintf(paste0("`x` (%s) holds an unfinished survey: %s of %s are surveyed. Run ",
                        "the same robots_survey() call again to finish it, or read the ",
                        "finished parts with `files`."),
                 show_string(dir), format(done, big.mark = ","), plural(n, meta$inputs$kind)),
         call. = FALSE)
  }
}

# Every part to be read is there as it was written, and parts/ holds no
# part the record does not list (a part of another survey, or of none).
survey_check_parts <- function(parts, meta, dir) {
  where <- survey_parts_path(dir)
  path <- file.path(where, parts$file)
  size <- suppressWarnings(file.size(path))
  bad <- which(is.na(size) | size != parts$bytes)
  if (length(bad)) {
    stop(sprintf(paste0("`x` (%s): the part %s is %s since the survey wrote it. Survey again ",
                        "into a new directory."), show_string(dir), show_string(parts$file[bad[1L]]),
                 if (is.na(size[bad[1L]])) "missing" else "changed"), call. = FALSE)
  }
  listed <- meta$parts$file
  foreign <- setdiff(list.files(where, pattern = survey_part_pattern), listed)
  if (length(foreign)) {
    stop(sprintf(paste0("`x` (%s) holds parts that are not this survey's (%s): the folder ",
                        "mixes surveys. Survey again into a new directory."),
                 show_string(dir), show_string(foreign[1L])), call. = FALSE)
  }
  if (meta$question$format == "parquet") {
    for (k in seq_along(path)) {
      info <- tryCatch(nanoparquet::read_parquet_metadata(path[k])$file_meta_data,
                       error = function(e) NULL)
      kv <- if (is.null(info)) NULL else info$key_value_metadata[[1L]]
      id <- if (is.null(kv)) NA_character_ else kv$value[match("ruleward.survey", kv$key)]
      if (!identical(id, meta$survey) || !identical(as.double(info$num_rows), parts$rows[k])) {
        stop(sprintf(paste0("`x` (%s): the part %s is not the one this survey wrote. Survey ",
                            "again into a new directory."), show_string(dir),
                     show_string(parts$file[k])), call. = FALSE)
      }
    }
  }
  # As large and of this survey, yet not the bytes it wrote (records before
  # version 3 hold no sums).
  bad <- if (!"md5" %in% survey_manifest_since(meta$version)) {
    which(unname(tools::md5sum(path)) != parts$md5)
  }
  if (length(bad)) {
    stop(sprintf(paste0("`x` (%s): the part %s is changed since the survey wrote it (its MD5 ",
                        "sum differs). Survey again into a new directory."), show_string(dir),
                 show_string(parts$file[bad[1L]])), call. = FALSE)
  }
  invisible(TRUE)
}

#' @export
format.robots_survey_output <- function(x, ...) {
  c(sprintf("<robots_survey_output> %s rows in %s (%s)",
            format(sum(x$rows), big.mark = ","), plural(length(x$files), paste(x$format, "part")),
            if (isTRUE(x$complete)) "complete" else "unfinished: run the same call again"),
    sprintf("question: %s, %s, readings %s%s", plural(length(x$agent), "crawler"),
            plural(length(x$urls), "probe path"), paste(x$readings, collapse = ", "),
            if (isTRUE(x$published)) ", published method" else ""),
    paste0("directory: ", x$dir),
    "read back with survey_collect()")
}

#' @export
print.robots_survey_output <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @export
as.data.frame.robots_survey_output <- function(x, ...) survey_collect(x)
