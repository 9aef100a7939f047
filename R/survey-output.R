# ---- a survey into a folder -------------------------------------------------

# Runs the survey of `warc` files or `sites` into the folder `output`:
# opens the folder (a new survey, or the same question resumed), surveys
# the inputs no finished part covers, records each part as it comes, joins
# the ranges of the archive files read in ranges and returns the handle.
survey_output_run <- function(output, question, warc, sites, chunk_size, chunk_bytes) {
  inputs <- survey_inputs(warc, sites, survey_known_files(output))
  folder <- survey_open(output, question, inputs)
  on.exit(survey_unlock(folder$lock), add = TRUE)
  question$survey <- folder$meta$survey
  question$run <- folder$run
  meta <- folder$meta
  # Inputs 1..n_sites are the sites, the archive files follow, each one
  # chunk or a chunk per range, in the order the survey gives their rows.
  todo <- survey_todo(meta, inputs$n)
  n_sites <- inputs$n - length(warc)
  files <- todo[todo > n_sites]
  paths <- as.character(unlist(warc, use.names = FALSE))[files - n_sites]
  meta$ranges <- survey_output_ranges(meta, files, paths)
  survey_meta_write(output, meta)
  chunks <- c(survey_output_chunks(sites, todo[todo <= n_sites], chunk_size, chunk_bytes),
              survey_output_file_chunks(output, meta, files, paths))
  for (k in seq_along(chunks)) chunks[[k]]$number <- k
  # The record lists a part once it is written down; a survey that stops
  # leaves parts/ holding the recorded parts alone.
  finished <- FALSE
  on.exit(if (!finished) survey_tidy_parts(output, meta), add = TRUE, after = FALSE)
  record <- function(k, part) {
    now <- meta
    now$parts <- survey_manifest_add(meta$parts, part)
    survey_meta_write(output, now)
    meta <<- now
  }
  parts <- survey_map(chunks, question, record)
  for (j in seq_along(files)) {
    if (files[[j]] %in% survey_todo(meta, inputs$n)) {
      meta <- survey_output_join(output, meta, files[[j]], paths[[j]], question)
    }
  }
  finished <- TRUE
  # Counted over every run that wrote to the folder.
  meta$rerun_chunks <- (meta$rerun_chunks %||% 0L) + survey_rerun_count(parts)
  meta$complete <- survey_covered(meta, inputs$n)
  survey_meta_write(output, meta)
  survey_tidy_parts(output, meta)
  survey_handle(meta, output)
}

# The ranges of the archive files `files` (input numbers, at `paths`) as
# the record will hold them: those it holds already, so that a survey
# resumed reads the ranges it started with, and the ranges of the others.
# A file read whole has none.
survey_output_ranges <- function(meta, files, paths) {
  ranges <- meta$ranges
  new <- lapply(which(!files %in% ranges$input), function(j) {
    chunks <- survey_warc_chunks(paths[[j]])
    if (is.null(chunks[[1L]]$range)) return(NULL)
    at <- vapply(chunks, `[[`, c(0, 0), "range")
    data.frame(input = rep(as.integer(files[[j]]), length(chunks)),
               piece = seq_along(chunks), start = at[1L, ], end = at[2L, ])
  })
  do.call(rbind, c(list(ranges), new))
}

# The chunks of the archive files `files`: one per file read whole, one
# per range that has no part yet (or whose table of captures is gone).
survey_output_file_chunks <- function(dir, meta, files, paths) {
  unlist(lapply(seq_along(files), function(j) {
    k <- files[[j]]
    ranges <- meta$ranges[meta$ranges$input == k, , drop = FALSE]
    if (!nrow(ranges)) return(list(list(warc = paths[[j]], from = k, to = k)))
    parts <- meta$parts[meta$parts$from == k, , drop = FALSE]
    there <- parts$piece[file.exists(survey_piece_path(dir, parts$file))]
    lapply(setdiff(ranges$piece, there), function(piece) {
      list(warc = paths[[j]], range = c(ranges$start[[piece]], ranges$end[[piece]]),
           part = piece, parts = nrow(ranges), from = k, to = k)
    })
  }), recursive = FALSE, use.names = FALSE)
}

# Joins the ranges of the archive file of input `k` (at `path`) once each
# has its part, as the survey in memory joins them (survey_warc_join()):
# from the ranges' tables of captures alone, which sites cross ranges and
# which requests no range answered. Parts whose rows change are written
# again under the names of joined parts, with the sites first seen in
# their range (those that cross ranges as one reading of their captures
# has them); the rows of requests no range answered, or of a range that
# could not be read, go in one part after the ranges'. The record switches
# to the new parts in one write, and says the file is joined.
survey_output_join <- function(dir, meta, k, path, question) {
  ranges <- meta$ranges[meta$ranges$input == k, , drop = FALSE]
  mine <- meta$parts$from == k
  entries <- meta$parts[mine, , drop = FALSE]
  if (!nrow(ranges) || nrow(entries) < nrow(ranges) || any(entries$failed)) return(meta)
  chunks <- lapply(ranges$piece, function(piece) {
    list(warc = path, range = c(ranges$start[[piece]], ranges$end[[piece]]), part = piece,
         parts = nrow(ranges))
  })
  pieces <- lapply(entries$file, function(file) readRDS(survey_piece_path(dir, file)))
  plan <- survey_warc_join_plan(pieces, chunks, question)
  write <- function(columns, piece) {
    survey_write(columns, list(from = k, to = k, part = piece, joined = TRUE), question)
  }
  for (piece in seq_len(if (plan$whole) 0L else nrow(entries))) {
    runs <- Filter(function(r) r$home == piece, plan$runs)
    kept <- sum(lengths(lapply(runs, `[[`, "at")))
    if (all(vapply(runs, `[[`, 0L, "from") == piece) && kept == entries$rows[[piece]]) next
    file <- file.path(survey_parts_path(dir), entries$file[[piece]])
    rows <- survey_part_read(file, question$format, question$published,
                             names(survey_empty_columns(question$published)))
    columns <- if (!length(runs)) survey_rows_at(rows, integer()) else {
      survey_concat(lapply(runs, function(r) {
        survey_rows_at(if (r$from == 0L) plan$joined else rows, r$at)
      }))
    }
    entries[piece, ] <- as.data.frame(write(columns, piece), stringsAsFactors = FALSE)
  }
  if (!is.null(plan$extra)) {
    tail <- as.data.frame(write(plan$extra, nrow(entries) + 1L),
                          stringsAsFactors = FALSE)
    entries <- rbind(entries, tail)
  }
  meta$parts <- survey_manifest_sort(rbind(meta$parts[!mine, , drop = FALSE], entries))
  meta$joined <- c(meta$joined, as.integer(k))
  survey_meta_write(dir, meta)
  meta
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
