# ---- writing a part (on the worker) ---------------------------------------------

# Writes a chunk's rows as a part and returns its entry for the manifest.
# The rows of an archive range carry the table of its captures, written
# first (a part listed has its table), for the join of its file.
survey_write <- function(columns, chunk, question, failed = FALSE) {
  name <- survey_chunk_part(chunk, question$format)
  path <- file.path(survey_parts_path(question$output), name)
  piece <- attr(columns, "warc_piece")
  if (!is.null(piece)) {
    survey_dir_create(survey_pieces_path(question$output))
    bytes <- serialize(piece, NULL, xdr = FALSE)
    survey_write_file(survey_piece_path(question$output, name), "`output`", function(tmp) {
      survey_write_bytes(bytes, tmp)
    })
  }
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
       piece = as.integer(chunk$part %||% 0L), rows = as.double(nrow(table)), bytes = file.size(path),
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

# The columns `columns` of the part at `path`.
survey_part_read <- function(path, format, published, columns, version = survey_meta_version) {
  if (format == "csv") return(survey_csv_read(path, published, columns, version))
  table <- nanoparquet::read_parquet(path, col_select = columns,
                                     options = nanoparquet::parquet_options(class = "data.frame"))
  lapply(as.list(table), as.vector)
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
    part <- if (!length(stored)) list() else
      survey_part_read(path, q$format, q$published, stored, meta$version)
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
  if (!isTRUE(meta$complete) || !survey_covered(meta, n)) {
    done <- n - length(survey_todo(meta, n))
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
