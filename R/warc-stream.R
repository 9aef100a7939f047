# The bytes of an archive file, local or over HTTP, handed on a piece at a
# time, and a small file (a listing) got whole: the only place where the
# archive reader meets the network.

warc_is_url <- function(x) grepl("^https?://", x, ignore.case = TRUE, useBytes = TRUE)


# Feeds a file or URL to `take(bytes, final)` a piece at a time; NULL, or
# why it could not be read to its end. `restart()` is called when what was
# taken so far must be forgotten (a URL that has to be read again from its
# first byte).
warc_stream <- function(file, timeout, take, restart = function() NULL, piece = 2^20,
                        range = NULL) {
  if (!warc_is_url(file)) {
    con <- tryCatch(file(file, "rb", raw = TRUE), error = function(e) conditionMessage(e))
    if (is.character(con)) return(con)
    on.exit(close(con))
    left <- Inf
    if (!is.null(range)) {
      seek(con, range[[1L]])
      left <- range[[2L]] - range[[1L]]
    }
    while (left > 0) {
      bytes <- readBin(con, "raw", min(piece, left))
      left <- left - length(bytes)
      if (!length(bytes)) break
      take(bytes, FALSE)
    }
    take(raw(0), TRUE)
    return(NULL)
  }
  warc_stream_url(file, timeout, take, restart, piece)
}

# An archive over HTTP: a connection read a piece at a time. A failed
# attempt is tried again (three attempts in all), from the byte reached,
# and only onto the same bytes: the range request carries If-Range with the
# validator the first answer gave (its ETag if strong, else its
# Last-Modified), and a 206 must say it holds the bytes from the one
# reached, of the same total, under the same ETag. A 200 (the server has
# another file now, or does not do ranges) and a 206 from byte 0 are the
# file read again from its start: what was taken of it is forgotten. An
# answer without a validator is never resumed but read again whole. A 206
# that does not fit is the file's failure, saying why.
warc_stream_url <- function(url, timeout, take, restart, piece, attempts = 3L) {
  reached <- 0
  why <- NULL
  con <- NULL
  known <- NULL
  # An interrupt leaves through here too.
  on.exit(if (!is.null(con)) try(close(con), silent = TRUE))
  for (attempt in seq_len(attempts)) {
    if (attempt > 1L) Sys.sleep(min(4, 0.5 * 2^(attempt - 2L)))
    handle <- curl::new_handle(useragent = default_agent(), connecttimeout = timeout,
                               low_speed_time = ceiling(timeout), low_speed_limit = 1L,
                               followlocation = TRUE, maxredirs = 5L)
    resume <- reached > 0 && !is.null(known$validator)
    if (reached > 0 && !resume) {
      restart()
      reached <- 0
    }
    if (resume) {
      curl::handle_setheaders(handle, Range = sprintf("bytes=%.0f-", reached),
                              `If-Range` = known$validator)
    }
    con <- curl::curl(url, "", handle = handle)
    # The failure is reported as the file's status, not as a warning.
    opened <- tryCatch({
      suppressWarnings(open(con, "rb"))
      NULL
    }, error = function(e) conditionMessage(e))
    if (!is.null(opened)) {
      why <- warc_http_failure(handle, opened)
      try(close(con), silent = TRUE)
      con <- NULL
      if (!warc_retry(handle)) break
      next
    }
    answer <- warc_answer(handle)
    if (resume && answer$code == 206L) {
      bad <- warc_resume_problem(answer, known, reached)
      if (identical(bad, "from_start")) {
        restart()
        reached <- 0
      } else if (!is.null(bad)) {
        try(close(con), silent = TRUE)
        con <- NULL
        take(raw(0), TRUE)
        return(sprintf("not resumed: %s", bad))
      }
    } else if (reached > 0) {
      # The whole file again, perhaps another one: read as a new attempt.
      restart()
      reached <- 0
    }
    if (reached == 0) known <- answer
    failed <- tryCatch({
      repeat {
        bytes <- readBin(con, "raw", piece)
        if (!length(bytes)) break
        reached <- reached + length(bytes)
        take(bytes, FALSE)
      }
      NULL
    }, error = function(e) conditionMessage(e))
    try(close(con), silent = TRUE)
    con <- NULL
    if (is.null(failed) && !is.na(known$total) && reached != known$total) {
      failed <- sprintf("the server sent %s of %s bytes", format(reached, big.mark = ","),
                        format(known$total, big.mark = ","))
    }
    if (is.null(failed)) {
      take(raw(0), TRUE)
      return(NULL)
    }
    why <- sprintf("stream broken after %s bytes: %s", format(reached, big.mark = ","), failed)
  }
  take(raw(0), TRUE)
  why
}

# What an answer says of the file: its status, a validator to resume it by
# (a strong ETag, else Last-Modified; NULL for none), its ETag, its total
# length (from Content-Length of a 200, or Content-Range), and the first
# byte of a 206.
warc_answer <- function(handle) {
  data <- curl::handle_data(handle)
  fields <- curl::parse_headers_list(data$headers)
  etag <- fields[["etag"]]
  modified <- fields[["last-modified"]]
  strong <- !is.null(etag) && !grepl("^W/", etag)
  range <- regmatches(fields[["content-range"]] %||% "",
                      regexec("^bytes ([0-9]+)-([0-9]+)/([0-9]+)$", fields[["content-range"]] %||% ""))
  range <- if (length(range[[1L]]) == 4L) as.double(range[[1L]][-1L]) else NULL
  length <- suppressWarnings(as.double(fields[["content-length"]] %||% NA))
  total <- if (data$status_code == 206L) {
    if (is.null(range)) NA_real_ else range[[3L]]
  } else {
    length
  }
  list(code = data$status_code, validator = if (strong) etag else modified, etag = etag,
       total = total, first = if (is.null(range)) NA_real_ else range[[1L]],
       range = !is.null(range))
}

# Why a 206 answering a resume is not the rest of the same file, NULL when
# it is, "from_start" when it is the whole file from byte 0.
warc_resume_problem <- function(answer, known, reached) {
  if (!answer$range) return("the 206 answer has no Content-Range of bytes")
  if (!is.null(known$etag) && !identical(answer$etag, known$etag)) {
    return(sprintf("the file changed between attempts (ETag %s, then %s)", known$etag,
                   answer$etag %||% "none"))
  }
  if (!is.na(known$total) && answer$total != known$total) {
    return(sprintf("the file changed between attempts (%s bytes, then %s)",
                   format(known$total, big.mark = ","), format(answer$total, big.mark = ",")))
  }
  if (answer$first == 0) return("from_start")
  if (answer$first != reached) {
    return(sprintf("the 206 answer starts at byte %s, not at %s where the first attempt stopped",
                   format(answer$first, big.mark = ","), format(reached, big.mark = ",")))
  }
  NULL
}

# Why an attempt failed: the HTTP status when there was one.
warc_http_failure <- function(handle, message) {
  code <- curl::handle_data(handle)$status_code
  if (length(code) && !is.na(code) && code >= 400L) sprintf("HTTP %d", code) else message
}

# An HTTP error that will not go away is not tried again: 4xx but 408 and
# 429.
warc_retry <- function(handle) {
  code <- curl::handle_data(handle)$status_code
  !(length(code) && !is.na(code) && code >= 400L && code <= 499L && !code %in% c(408L, 429L))
}

# A small file (a listing) over HTTP, whole.
warc_download <- function(url, timeout, what) {
  handle <- curl::new_handle(useragent = default_agent(), timeout = ceiling(timeout),
                             followlocation = TRUE)
  res <- tryCatch(curl::curl_fetch_memory(url, handle = handle),
                  error = function(e) stop(sprintf("The %s %s could not be read: %s", what,
                                                   show_string(url), conditionMessage(e)),
                                           call. = FALSE))
  if (res$status_code >= 300L) {
    stop(sprintf("The %s %s could not be read: HTTP %d.", what, show_string(url),
                 res$status_code), call. = FALSE)
  }
  res$content
}
