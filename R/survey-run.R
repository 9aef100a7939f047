# ---- a chunk on its worker ----------------------------------------------------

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

survey_chunk_sites <- function(chunk) {
  if (!is.null(chunk$warc)) 1 else length(chunk$index)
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
