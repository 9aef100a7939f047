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
#   pieces/          while an archive file read in byte ranges is not yet
#                    joined, the table of captures of each of its ranges
#                    (see survey_output_join());
#   .lock/           present while a survey writes to the folder.
#
# Every file is written under a temporary name, checked (its size, and a
# Parquet part's footer read back) and renamed, and every step's result is
# checked: a name in the folder is a whole file or absent. A part is
# finished when the manifest lists it; a survey is complete when the
# manifest covers every input once. Running the same question on the same
# folder again surveys only the inputs no finished part covers.
#
# A large archive file is read in byte ranges (survey_warc_chunks()), a part
# per range, part-<input>-<range>; the ranges are recorded once, so a run
# that resumes reads the same ones. Once every range has its part, this
# session joins them as one reading of the file (see survey_output_join()):
# the parts whose rows change are written again, as part-<input>-<range>j,
# and the file is recorded as joined.

# 2: a `truncated` column, and bodies over `max_bytes` cut and read.
# 3: inputs recognised by their bytes, parts by their MD5 sums.
# 4: the usage preference columns (usage_train_ai ... usage_status).
# 5: archive files read in ranges, a part per range (the parts' `piece`).
survey_meta_version <- 5L

# The fields of the list of parts a record of an earlier version lacks.
survey_manifest_since <- function(version) {
  c(character(), if (isTRUE(version < 3L)) "md5", if (isTRUE(version < 5L)) "piece")
}

# The columns a survey written by an earlier version lacks.
survey_columns_since <- function(version) {
  c(character(), if (isTRUE(version < 2L)) "truncated",
    if (isTRUE(version < 4L)) survey_usage_columns)
}

survey_meta_path <- function(dir) file.path(dir, "survey.rds")
survey_parts_path <- function(dir) file.path(dir, "parts")
survey_lock_path <- function(dir) file.path(dir, ".lock")
survey_pieces_path <- function(dir) file.path(dir, "pieces")

# The table of captures of the range whose part is `file`.
survey_piece_path <- function(dir, file) file.path(survey_pieces_path(dir), paste0(file, ".rds"))

# Parts are named by the first input they cover (and the range of an
# archive file, `piece`), so a listing sorted by name is in the order of
# the inputs, and a part written again for the same inputs replaces its
# earlier copy. A range's part written again when its file is joined gets
# a name of its own, so the record switches from one set to the other at
# once.
survey_part_name <- function(from, format, piece = 0L, joined = FALSE) {
  if (!piece) return(sprintf("part-%09d.%s", from, format))
  sprintf("part-%09d-%06d%s.%s", from, piece, if (joined) "j" else "", format)
}

# The part a chunk writes.
survey_chunk_part <- function(chunk, format) {
  survey_part_name(chunk$from, format, chunk$part %||% 0L, isTRUE(chunk$joined))
}

survey_part_pattern <- "^part-[0-9]+(-[0-9]+j?)?\\.(parquet|csv)$"

survey_formats <- c("parquet", "csv")

survey_check_format <- function(format) {
  format <- check_choice(format, survey_formats, "format")
  if (format == "parquet" && !requireNamespace("nanoparquet", quietly = TRUE)) {
    stop(paste0("`format = \"parquet\"` needs the nanoparquet package: install it, or give ",
                "`format = \"csv\"`."), call. = FALSE)
  }
  format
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
    others <- setdiff(list.files(dir, all.files = TRUE, no.. = TRUE),
                      c(".lock", "parts", "pieces"))
    others <- c(others, list.files(survey_parts_path(dir), all.files = TRUE, no.. = TRUE),
                list.files(survey_pieces_path(dir), all.files = TRUE, no.. = TRUE))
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
                 parts = survey_manifest_empty(), ranges = survey_ranges_empty(),
                 joined = integer(), complete = FALSE)
  }
  meta$runs <- rbind(meta$runs, data.frame(
    run = run, started = format(Sys.time(), "%Y-%m-%dT%H:%M:%S%z"), host = survey_host(),
    pid = Sys.getpid(), stringsAsFactors = FALSE))
  meta$complete <- FALSE
  # Recorded as unfinished before any part is touched: a survey stopped
  # from here on is never read back as complete.
  survey_meta_write(dir, meta)
  survey_dir_create(survey_parts_path(dir))
  survey_tidy_parts(dir, meta)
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
  data.frame(file = character(), from = integer(), to = integer(), piece = integer(),
             rows = double(), bytes = double(), md5 = character(), run = integer(),
             failed = logical(), stringsAsFactors = FALSE)
}

# The byte ranges archive files are read in: the range `piece` of input
# `input` is the bytes from `start` to before `end`.
survey_ranges_empty <- function() {
  data.frame(input = integer(), piece = integer(), start = double(), end = double())
}

# Each part's range of its archive file, 0 for a part of whole inputs (and
# for every part of a record written before ranges had parts).
survey_part_piece <- function(parts) parts$piece %||% integer(nrow(parts))

# A finished part, in the order of the inputs.
survey_manifest_add <- function(parts, part) {
  same <- parts$from == part$from & survey_part_piece(parts) == part$piece
  parts <- rbind(parts[!same, , drop = FALSE],
                 as.data.frame(part[names(survey_manifest_empty())], stringsAsFactors = FALSE))
  survey_manifest_sort(parts)
}

survey_manifest_sort <- function(parts) {
  parts <- parts[order(parts$from, survey_part_piece(parts)), , drop = FALSE]
  rownames(parts) <- NULL
  parts
}

# The inputs that are not finished: no part covers them, or they are
# archive files read in ranges that are not yet joined. A file with a range
# that failed on its workers is finished without a join, as a whole input
# that failed is: its rows are those of each range alone and the failed
# range's say "worker_failed", until a run takes the failed range again.
survey_todo <- function(meta, n) {
  parts <- meta$parts
  piece <- survey_part_piece(parts)
  whole <- piece == 0L
  done <- unlist(Map(seq, parts$from[whole], parts$to[whole]), use.names = FALSE)
  ranges <- meta$ranges
  if (NROW(ranges)) {
    due <- tapply(ranges$piece, ranges$input, length)
    got <- tapply(piece[!whole], factor(parts$from[!whole], names(due)), length)
    failed <- tapply(parts$failed[!whole], factor(parts$from[!whole], names(due)), any)
    all_there <- names(due)[!is.na(got) & got >= due & failed %in% TRUE]
    done <- c(done, meta$joined, as.integer(all_there))
  }
  setdiff(seq_len(n), done)
}

# Whether the parts cover the inputs 1..n.
survey_covered <- function(meta, n) !length(survey_todo(meta, n))

# Drops from parts/ what the manifest does not list: the temporary files
# of writers that were stopped, and parts whose writer finished after the
# survey stopped waiting for them; and from pieces/ the tables of parts not
# listed or already joined. Only the folder's lock holder does this.
survey_tidy_parts <- function(dir, meta) {
  parts <- meta$parts
  unlink(list.files(dir, pattern = "^survey\\.rds\\.tmp-", full.names = TRUE))
  there <- list.files(survey_parts_path(dir), all.files = TRUE, no.. = TRUE)
  stray <- setdiff(there, parts$file)
  if (length(stray)) unlink(file.path(survey_parts_path(dir), stray))
  pieces <- survey_pieces_path(dir)
  if (!dir.exists(pieces)) return(invisible())
  open <- survey_part_piece(parts) > 0L & !parts$from %in% meta$joined
  there <- list.files(pieces, all.files = TRUE, no.. = TRUE)
  stray <- setdiff(there, paste0(parts$file[open], ".rds"))
  if (length(stray)) unlink(file.path(pieces, stray))
  if (!length(setdiff(there, stray))) unlink(pieces, recursive = TRUE)
  invisible()
}
