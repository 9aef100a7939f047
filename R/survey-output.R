# A survey written to a directory as it runs: each chunk's rows become one
# file, written by the worker that made them, so neither the workers nor
# this session ever hold more than a chunk of rows. Parquet (nanoparquet)
# keeps the column types; without nanoparquet the parts are CSV files.

survey_output_format <- function() {
  if (requireNamespace("nanoparquet", quietly = TRUE)) "parquet" else "csv"
}

survey_part_name <- function(number, format) sprintf("part-%06d.%s", number, format)

# Writes a chunk's rows and returns what the handle needs: the file's name
# and its number of rows.
survey_write <- function(columns, number, question) {
  name <- survey_part_name(number, question$format)
  path <- file.path(question$output, name)
  table <- as_table(columns)
  # A part is written under a temporary name and renamed, so a part that
  # exists is whole even when a worker dies while writing.
  tmp <- paste0(path, ".tmp-", Sys.getpid())
  if (question$format == "parquet") {
    nanoparquet::write_parquet(table, tmp)
  } else {
    utils::write.csv(survey_csv_encode(table), tmp, row.names = FALSE, na = "")
  }
  file.rename(tmp, path)
  list(file = name, rows = nrow(table))
}

# CSV has no NA apart from an empty field, which is also the empty string:
# text is written with a leading "=" (never the first byte of a survey
# value read back without it), so NA stays an empty field.
survey_csv_encode <- function(table) {
  for (col in names(table)) {
    if (is.character(table[[col]])) {
      table[[col]] <- ifelse(is.na(table[[col]]), NA_character_, paste0("=", table[[col]]))
    }
  }
  table
}

survey_csv_decode <- function(table) {
  for (col in names(table)) {
    if (is.character(table[[col]])) {
      x <- table[[col]]
      table[[col]] <- ifelse(is.na(x) | !nzchar(x), NA_character_, substring(x, 2L))
    }
  }
  table
}

survey_output_handle <- function(parts, question) {
  handle <- structure(list(
    dir = question$output,
    files = vapply(parts, `[[`, "", "file"),
    rows = vapply(parts, function(p) as.double(p$rows), 0),
    format = question$format,
    agent = question$agents, urls = question$paths, readings = question$readings,
    published = question$published), class = "robots_survey_output")
  saveRDS(unclass(handle), file.path(question$output, "survey.rds"))
  handle
}

#' Read back a survey written to a directory
#'
#' `robots_survey(..., output = dir)` writes each chunk's rows to a file of
#' its own in `dir` as the chunks are done (Parquet with the `nanoparquet`
#' package, CSV without it) and returns a handle instead of the table. The
#' handle, or the directory, gives the table back: `survey_collect()`
#' returns exactly the data frame the survey would have returned in memory.
#' The parts are ordinary Parquet files, one row per site, crawler and
#' reading, which other tools (arrow, DuckDB, Spark) read as one dataset.
#'
#' @param x A `robots_survey_output` handle, or the path of a directory a
#'   survey was written to.
#' @param files Which parts to read (positions among the handle's files);
#'   `NULL` reads them all.
#' @return A `robots_survey` data frame.
#' @seealso [robots_survey()]
#' @export
#' @examples
#' samples <- system.file("extdata", "survey", package = "ruleward")
#' dir <- file.path(tempdir(), "survey-parts")
#' handle <- robots_survey(samples, agent = c("otherbot", "GPTBot"), output = dir)
#' handle
#' res <- survey_collect(handle)
#' identical(res, robots_survey(samples, agent = c("otherbot", "GPTBot")))
#' unlink(dir, recursive = TRUE)
survey_collect <- function(x, files = NULL) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    info <- file.path(x, "survey.rds")
    if (!file.exists(info)) {
      stop(sprintf("`x` (%s) holds no survey: survey.rds is missing.", show_string(x)),
           call. = FALSE)
    }
    x <- structure(readRDS(info), class = "robots_survey_output")
    x$dir <- normalizePath(dirname(info))
  }
  if (!inherits(x, "robots_survey_output")) {
    stop(sprintf(paste0("`x` must be the result of robots_survey(..., output = ) or its ",
                        "directory, not %s."), describe(x)), call. = FALSE)
  }
  which <- if (is.null(files)) seq_along(x$files) else files
  question <- list(agents = x$agent, paths = x$urls, readings = x$readings,
                   published = x$published)
  if (!length(which)) return(survey_table(survey_empty_columns(x$published), question))
  parts <- lapply(file.path(x$dir, x$files[which]), function(path) {
    if (x$format == "parquet") {
      table <- nanoparquet::read_parquet(path)
    } else {
      table <- survey_csv_decode(utils::read.csv(
        path, colClasses = survey_csv_classes(x$published), na.strings = "",
        stringsAsFactors = FALSE, encoding = "UTF-8"))
    }
    lapply(as.list(table), as.vector)
  })
  columns <- lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    unlist(lapply(parts, `[[`, col), use.names = FALSE)
  })
  empty <- survey_empty_columns(x$published)
  # Types as the survey makes them, whatever the file kept.
  columns <- lapply(stats::setNames(nm = names(empty)), function(col) {
    value <- columns[[col]]
    if (is.null(value)) value <- empty[[col]]
    storage.mode(value) <- storage.mode(empty[[col]])
    value
  })
  survey_table(columns, question)
}

survey_csv_classes <- function(published) {
  vapply(survey_empty_columns(published), function(v) class(v)[1L], "")
}

#' @export
format.robots_survey_output <- function(x, ...) {
  c(sprintf("<robots_survey_output> %s rows in %d %s file%s", format(sum(x$rows),
                                                                     big.mark = ","),
            length(x$files), x$format, if (length(x$files) == 1L) "" else "s"),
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
