# A robots object as fetching or an archive makes it.
fetched <- function(body, status = "ok") {
  structure(list(bytes = charToRaw(body), source = NA_character_, status = status,
                 http_status = NA_integer_, url = NA_character_, redirects = 0L,
                 fetched_at = NA, elapsed = NA_real_, size = as.double(nchar(body, "bytes")),
                 error = NA_character_, from_cache = FALSE), class = "robots")
}

# Makes a survey folder what an earlier version of its record left: every
# part without the columns that version lacked, and the record of that
# version, with the parts' new sizes and sums.
survey_as_version <- function(out, version, lacking) {
  record <- readRDS(file.path(out, "survey.rds"))
  all <- names(ruleward:::survey_empty_columns(record$question$published))
  columns <- setdiff(all, lacking)
  files <- file.path(out, "parts", record$parts$file)
  for (file in files) {
    if (record$question$format == "parquet") {
      kept <- nanoparquet::read_parquet_metadata(file)$file_meta_data$key_value_metadata[[1L]]
      table <- nanoparquet::read_parquet(file)[columns]
      nanoparquet::write_parquet(table, file, metadata = stats::setNames(kept$value, kept$key))
    } else {
      table <- ruleward:::as_table(
        ruleward:::survey_csv_read(file, record$question$published, all)[columns])
      writeBin(ruleward:::survey_csv_bytes(table), file)
    }
  }
  record$version <- version
  record$parts$bytes <- file.size(files)
  record$parts$md5 <- unname(tools::md5sum(files))
  saveRDS(record, file.path(out, "survey.rds"))
}

# Runs `code` in an Rscript child with this session's libraries, bounded in
# time; returns processx's result (status, stdout, stderr).
run_child <- function(code, seconds = 60) {
  skip_if_not_installed("processx")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressPackageStartupMessages(library(ruleward))", code), script)
  processx::run(file.path(R.home("bin"), "Rscript"), script, error_on_status = FALSE,
                timeout = seconds)
}
