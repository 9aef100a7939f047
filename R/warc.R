#' Read robots.txt captures from web archive (WARC) files
#'
#' Reads the robots.txt fetches recorded in WARC files, as web crawls publish
#' them, and gives one `robots` object per site with the outcome a crawler
#' would have had, as [robots_fetch()] records it.
#'
#' @section Files and streams:
#' Each element of `paths` is a local file (a wildcard such as
#' `"crawl/*.warc.gz"` is expanded) or an `http`/`https` URL, which is
#' streamed: read a piece at a time and never written to disk. WARC 1.0 and
#' 1.1 are read uncompressed, compressed as one gzip member per record
#' (`.warc.gz`, the usual form) or as one gzip stream. Memory holds one
#' piece of the input, one record's header and the bodies kept, so it grows
#' with the number of sites, not of records. Only robots.txt bodies (and the
#' bodies of the URLs their redirects point at) are decoded and kept.
#'
#' A URL that cannot be read (no connection, an HTTP error, a stream that
#' stalls for `timeout` seconds) is tried three times in all, a broken stream
#' going on from the byte it reached, but only onto the same bytes: the
#' range request names the file by the validator its first answer gave
#' (`If-Range` with a strong `ETag`, else `Last-Modified`), and a `206`
#' answer must hold the bytes from the one reached, of the same length and
#' `ETag`. A `200` answer (the server has another file now, or does not
#' send ranges), a `206` from byte 0, and a file served without a validator
#' are read again from their first byte, nothing of the first attempt kept;
#' a `206` that does not fit (another file's bytes, another starting byte)
#' is a failure that says why. What is still missing then makes the
#' file an element of the result with the status `"read_error"` and the
#' reason in `error`, beside the sites read before the failure. Reading can
#' be interrupted at any time.
#'
#' @section Sites:
#' As RFC 9309 has it, a robots.txt file applies to one scheme, host and
#' port: `http://site.example` and `https://site.example` are two sites, each
#' named by its origin (see [url_origin()]). Target URIs are compared as URLs,
#' not as bytes: scheme and host case, default ports and dot segments do not
#' matter.
#'
#' A 3xx response is followed, as [robots_fetch()] follows it (301, 302,
#' 303, 307 and 308, up to five in a row, relative targets resolved against
#' the capture), to the capture of its target wherever it is in the files
#' read together: `http://site.example/robots.txt` captured as a redirect
#' to `https://site.example/robots.txt` gets that file, and `redirects`,
#' `url` and `http_status` say so.
#'
#' @section Which capture is kept:
#' When a URL was captured more than once, the capture kept is, in order:
#' one that could be read (no problem word) before one that could not; the
#' latest by `WARC-Date` (a date that cannot be read counts as older than
#' any other); the later one in the files as given. `captures` counts the
#' response records of the site's robots.txt, the kept one included.
#'
#' @section Outcomes:
#' The status of a site comes from the outcome table, the same as for a
#' fetch: a 2xx is `"ok"`, a 4xx `"unavailable"`, a 5xx or any other code
#' `"unreachable"`, and a 429 is `rate_limited`. A redirect that cannot be
#' followed (another 3xx code, no usable Location, a loop, more than five)
#' is `"unavailable"` with the reason in `error`; one whose target is not in
#' the files is `"redirect_unresolved"`. A site that was requested (a
#' `request` record) but has no response is `"no_capture"`.
#'
#' A record that cannot be read does not stop the reading, and costs no
#' other record: a site whose capture it was gets the problem word as its
#' status, every such record is listed in the attribute `"problems"`, and
#' the reader goes on at the next record (the next gzip member that starts
#' one, or the next version line), inside the bad record's block too. It
#' looks only where a length is shown wrong (the bytes after it are not a
#' record's end and the next record, or a gzip member ends before it and
#' the next one starts a record), so text in a body that reads like a
#' record splits nothing. What no reader can tell is a length, in an
#' uncompressed file, that ends exactly on a later record's end. The words
#' are `"bad_header"` (no version line, or a header without its end),
#' `"bad_length"` (a missing or wrong `Content-Length`), `"truncated_file"`,
#' `"broken_gzip"` (damaged compressed data or a failed checksum: the
#' records of that gzip member are not used),
#' `"no_status_line"`, `"bad_http_header"` (a captured HTTP header over 256
#' KiB), `"uri_too_long"` (a target URI over 8 KiB, which keys no site; a
#' redirect to a Location over 8 KiB is not followed), and for a 2xx body
#' `"bad_chunked"` and `"bad_encoding"`.
#'
#' @section Bodies:
#' The body is the response's payload with `Transfer-Encoding: chunked` and
#' any `Content-Encoding` (`gzip`, `x-gzip`, `deflate`, in layers) undone,
#' byte for byte otherwise. As in a fetch, a body is cut at `max_bytes`
#' (every decoding layer stops there) and the cut body is read: `truncated`
#' is then `TRUE` and `error` says so. As from a fetch, a body is read as
#' the site's robots.txt whatever its bytes (an image, gzip data left
#' encoded), as RFC 9309 asks; only files and bodies given are told apart
#' as `"not_robots"`. A capture that the crawler itself cut (a
#' `WARC-Truncated` field) is also `truncated`, with the field's reason in
#' `error`.
#'
#' @param paths Paths or `http`/`https` URLs of WARC files (`.warc`,
#'   `.warc.gz`); a wildcard in a path is expanded. [warc_paths()] makes
#'   URLs from a crawl's listing.
#' @param max_bytes Most bytes of a decoded body kept: a whole number from 1
#'   on, or `Inf` for no limit; 4 MiB by default, as for every source of
#'   bodies (see [robots_read()]).
#' @param rate_limited The outcome of a captured 429 response:
#'   `"unreachable"` (the default, as in [robots_fetch()]) or
#'   `"unavailable"`.
#' @param timeout Seconds a URL may go without sending a byte (and to
#'   connect) before the attempt is given up.
#' @return A `robots_list` named by the origin of each site (for example
#'   `"https://site.example"`), in the order the sites first appear in the
#'   files, then the sites only requested, then the files that could not be
#'   read. Each `robots` object has the fields of [robots_fetch()] results
#'   (`source` is the robots.txt URL captured, `url` the URL of the last
#'   response, `fetched_at` its `WARC-Date`, `redirects` the redirects
#'   followed, `error` what went wrong) and `captures`. The attribute
#'   `"problems"` is a data frame of the records that could not be read
#'   (`file`, `record` number in the file, `problem`, `type`, `target`), and
#'   `"records"` the number of records the files hold, those that could
#'   not be read included (the print gives both counts).
#' @seealso [robots_survey()], which takes WARC paths and URLs and reads each
#'   file on the worker that surveys it; [warc_paths()].
#' @export
#' @examples
#' warc <- system.file("extdata", "sample.warc.gz", package = "ruleward")
#' sites <- robots_read_warc(warc)
#' sites
#' as.data.frame(sites)[c("source", "status", "http_status", "size")]
#' # The readings take the sites a crawler can act on:
#' usable <- sites[vapply(sites, `[[`, "", "status") %in% c("ok", "unavailable", "unreachable")]
#' rep_verdicts(usable[["https://news.example"]], "https://news.example/private/x",
#'              c("GPTBot", "otherbot"))
robots_read_warc <- function(paths, max_bytes = default_max_bytes,
                             rate_limited = c("unreachable", "unavailable"), timeout = 60) {
  files <- warc_files(paths)
  max_bytes <- check_max_bytes(max_bytes)
  rate_limited <- check_rate_limited(rate_limited)
  timeout <- check_seconds(timeout)
  store <- warc_store()
  for (k in seq_along(files)) warc_scan(files[[k]], k, max_bytes, timeout, store)
  # A redirect target captured before the redirect that points at it had
  # its body passed over: the files that hold such captures are read again
  # for them alone.
  missing <- warc_missing_bodies(store, rate_limited)
  for (k in unique(missing$file)) {
    warc_scan(files[[k]], k, max_bytes, timeout, store, want = missing$key[missing$file == k])
  }
  warc_sites(store, files, rate_limited, max_bytes)
}

#' URLs of a crawl's WARC files from its listing
#'
#' Crawls that publish their robots.txt captures list the archive files in a
#' listing: one relative path a line (such as
#' `crawl-data/<crawl>/segments/<segment>/robotstxt/<file>.warc.gz`), often
#' gzip-compressed. `warc_paths()` reads such a listing and joins each path
#' to `base`, giving URLs that [robots_read_warc()] and [robots_survey()]
#' stream.
#'
#' @param listing A local path or an `http`/`https` URL of the listing,
#'   plain or gzip.
#' @param base The URL (or local folder) the listed paths are relative to;
#'   `NULL` gives the paths as listed. A listed path that is already an
#'   `http`/`https` URL is kept as it is.
#' @param timeout Seconds to get a listing given by URL.
#' @return A character vector, one element per listed file, in the order of
#'   the listing (blank lines and lines starting with `#` are passed over).
#' @seealso [robots_read_warc()], [robots_survey()].
#' @export
#' @examples
#' listing <- tempfile(fileext = ".paths")
#' writeLines(c("crawl-data/C1/segments/1/robotstxt/a.warc.gz",
#'              "crawl-data/C1/segments/2/robotstxt/b.warc.gz"), listing)
#' warc_paths(listing, "https://data.example/")
warc_paths <- function(listing, base = NULL, timeout = 60) {
  listing <- check_string(listing)
  if (!is.null(base)) base <- check_string(base)
  timeout <- check_seconds(timeout)
  bytes <- if (warc_is_url(listing)) {
    warc_download(listing, timeout, "listing")
  } else {
    if (!file.exists(listing) || dir.exists(listing)) {
      stop(sprintf("`listing`: %s is not a file.", show_string(listing)), call. = FALSE)
    }
    readBin(listing, "raw", file.size(listing))
  }
  con <- gzcon(rawConnection(bytes))
  on.exit(close(con))
  lines <- trimws(readLines(con, warn = FALSE, encoding = "bytes"))
  lines <- lines[nzchar(lines) & !startsWith(lines, "#")]
  if (is.null(base)) return(lines)
  relative <- !warc_is_url(lines)
  lines[relative] <- paste0(sub("/*$", "/", base), sub("^/+", "", lines[relative]))
  lines
}

# The longest target URI or Location kept, in bytes: RFC 9110 asks that
# URIs of 8,000 octets be supported, and longer ones are no robots.txt URL
# (nor one worth the memory of keying a capture by it).
warc_max_uri <- 8192L

# A URI over the bound as the problems list shows it: its first bytes and
# its length.
warc_cut_uri <- function(uri) {
  sprintf("%s... (%s bytes)", substr(uri, 1L, 200L), format(nchar(uri, "bytes"), big.mark = ","))
}

# Why a Location gave no target, in the words a fetch uses.
warc_redirect_issue <- c(long_location = "Location longer than 8 KiB",
                         no_location = "no Location", empty_location = "empty Location",
                         not_http = "Location is not an http or https URL",
                         bad_host = "Location has no valid host name and port",
                         control_bytes = "Location holds control characters")

warc_is_url <- function(x) grepl("^https?://", x, ignore.case = TRUE, useBytes = TRUE)

# File names and URLs as given, with wildcards expanded where no file has
# the name itself.
warc_files <- function(paths, arg = "paths") {
  paths <- check_character(paths, arg, allow_na = FALSE)
  if (!length(paths)) stop(sprintf("`%s` must name at least one WARC file.", arg), call. = FALSE)
  out <- unlist(lapply(paths, function(p) {
    if (!warc_is_url(p) && !file.exists(p) && grepl("[*?[]", p)) {
      found <- sort(Sys.glob(p), method = "radix")
      if (!length(found)) {
        stop(sprintf("`%s`: no file matches %s.", arg, show_string(p)), call. = FALSE)
      }
      return(found)
    }
    p
  }), use.names = FALSE)
  local <- !warc_is_url(out)
  missing <- local & (!file.exists(out) | dir.exists(out))
  if (any(missing)) {
    stop(sprintf("`%s`: %s is not a file.", arg, show_string(out[missing][1L])), call. = FALSE)
  }
  out
}

# Paths or URLs that name WARC files by their extension.
is_warc_path <- function(x) {
  is.character(x) && length(x) > 0L && !anyNA(x) &&
    all(grepl("\\.warc(\\.gz)?([?#].*)?$", x, ignore.case = TRUE, useBytes = TRUE))
}

# What is kept while files are read: per target URL key the capture that
# wins so far (with how many responses the key had), the robots.txt keys in
# the order first seen, the keys requested, the unreadable records and the
# files that failed.
warc_store <- function() {
  store <- new.env(parent = emptyenv())
  # Captures by target URI: the URI's number in a native key table, and the
  # capture's fields in columns at that number (URIs are data, never
  # symbols; a capture costs a row of columns, not a list).
  store$keys <- native_key_table_new()
  store$n <- 0L
  store$cols <- warc_columns(0L)
  store$robots <- list()
  store$requested <- list()
  store$problems <- list()
  store$failed <- list()
  store$records <- 0
  # The keys in the order of their numbers (a piece of a file reports them).
  store$names <- list()
  store
}

# Reads one file or URL into the store. With `want`, the file is read
# again for the bodies of those keys only.
# With `range` (a first byte and the byte after the last, both record starts
# of a local file), only those bytes are read.
warc_scan <- function(file, index, max_bytes, timeout, store, want = NULL, range = NULL) {
  open_reader <- function() {
    r <- native_warc_open(max_bytes)
    if (!is.null(want)) native_warc_want(r, want)
    r
  }
  reader <- open_reader()
  on.exit(native_warc_close(reader))
  records <- 0
  keep <- function(got) {
    if (is.null(want)) warc_keep(got, file, index, store) else warc_fill(got, index, want, store)
  }
  # What a URL gave is held until it has been read to its end, since it may
  # have to be read again from its start (see warc_stream_url()).
  hold <- warc_is_url(file)
  held <- list()
  # A zstd archive (named so, or starting with zstd's frame magic) is said
  # to be one: the reader reads WARC files plain or gzip-compressed only.
  zstd <- warc_is_zstd_name(file)
  first <- TRUE
  take <- function(bytes, final) {
    if (first && length(bytes)) {
      first <<- FALSE
      zstd <<- zstd || warc_is_zstd_bytes(bytes)
    }
    if (zstd) return(invisible())
    got <- native_warc_feed(reader, bytes, final)
    records <<- attr(got, "records")
    if (length(got$number)) {
      if (hold) held[[length(held) + 1L]] <<- got else keep(got)
    }
  }
  restart <- function() {
    native_warc_close(reader)
    reader <<- open_reader()
    held <<- list()
    records <<- 0
  }
  failure <- if (zstd) NULL else warc_stream(file, timeout, take, restart, range = range)
  if (zstd) {
    failure <- paste0("a zstd-compressed archive: only plain and gzip-compressed WARC files are ",
                      "read; decompress it first (zstd -d)")
    held <- list()
    records <- 0
  }
  for (got in held) keep(got)
  if (is.null(want)) {
    store$records <- store$records + records
    if (!is.null(failure)) store$failed[[length(store$failed) + 1L]] <- list(file = file, why = failure)
  }
  invisible(store)
}

warc_is_zstd_name <- function(file) grepl("\\.zst([?#].*)?$", file, ignore.case = TRUE)

# zstd's frame magic, 28 B5 2F FD.
warc_is_zstd_bytes <- function(bytes) {
  length(bytes) >= 4L && identical(bytes[1:4], as.raw(c(0x28, 0xb5, 0x2f, 0xfd)))
}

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

# One batch of records into the store.
warc_keep <- function(got, file, index, store) {
  # A target URI over the bound is its record's problem and keys nothing; a
  # Location over it is a redirect that cannot be followed.
  long <- !is.na(got$target) & nchar(got$target, "bytes") > warc_max_uri
  if (any(long)) {
    got$problem[long & is.na(got$problem)] <- "uri_too_long"
    got$target[long] <- vapply(got$target[long], warc_cut_uri, "", USE.NAMES = FALSE)
  }
  far <- !is.na(got$redirect) & nchar(got$redirect, "bytes") > warc_max_uri
  got$redirect[far] <- NA_character_
  got$redirect_issue[far] <- "long_location"
  bad <- !is.na(got$problem)
  if (any(bad)) {
    store$problems[[length(store$problems) + 1L]] <- list(
      file = rep(file, sum(bad)), record = got$number[bad], problem = got$problem[bad],
      type = got$type_text[bad], target = got$target[bad])
  }
  asked <- got$type == "request" & got$robots & !long
  if (any(asked)) store$requested[[length(store$requested) + 1L]] <- got$target[asked]
  # Responses, and damaged records that name a robots.txt URL (the site
  # then has at least that).
  resp <- which(!is.na(got$target) & !long &
                  (got$type == "response" | (bad & got$robots)))
  if (!length(resp)) return()
  key <- got$target[resp]
  usable <- is.na(got$problem[resp])
  known <- !is.na(got$date[resp])
  # Within the batch, the winning capture of each key is its last in this
  # order, and every capture is counted.
  ord <- order(key, usable, known, ifelse(known, got$date[resp], 0), got$number[resp],
               method = "radix")
  last <- ord[!duplicated(key[ord], fromLast = TRUE)]
  # ... kept in the order the keys first appear.
  last <- last[order(match(key[last], key))]
  count <- tabulate(match(key, key[last]), length(last))
  key <- key[last]
  pick <- resp[last]
  batch <- list(date = got$date[pick], code = got$http_status[pick],
                redirect = got$redirect[pick], issue = got$redirect_issue[pick],
                body = got$body[pick], cut = got$body_cut[pick], problem = got$problem[pick],
                body_problem = got$body_problem[pick],
                body_problem_text = got$body_problem_text[pick], truncated = got$truncated[pick],
                file = rep(as.integer(index), length(pick)), number = got$number[pick],
                count = as.integer(count))
  before <- store$n
  at <- native_key_table_match(store$keys, key, TRUE)
  fresh <- at > before
  if (any(fresh)) {
    warc_grow(store, max(at))
    for (col in names(batch)) store$cols[[col]][at[fresh]] <- batch[[col]][fresh]
    store$names[[length(store$names) + 1L]] <- key[fresh]
    robots <- key[fresh][got$robots[pick][fresh]]
    if (length(robots)) store$robots[[length(store$robots) + 1L]] <- robots
  }
  # Keys captured before: the newer capture stays, and both are counted.
  old <- which(!fresh)
  if (length(old)) {
    was <- at[old]
    newer <- warc_newer(batch$problem[old], batch$date[old], store$cols$problem[was],
                        store$cols$date[was])
    total <- store$cols$count[was] + batch$count[old]
    for (col in names(batch)) {
      store$cols[[col]][was[newer]] <- batch[[col]][old[newer]]
    }
    store$cols$count[was] <- total
  }
}

# The columns of the captures, `n` rows of NA.
warc_columns <- function(n) {
  list(date = rep(NA_real_, n), code = rep(NA_integer_, n), redirect = rep(NA_character_, n),
       issue = rep(NA_character_, n), body = vector("list", n), cut = rep(NA, n),
       problem = rep(NA_character_, n), body_problem = rep(NA_character_, n),
       body_problem_text = rep(NA_character_, n),
       truncated = rep(NA_character_, n), file = rep(NA_integer_, n),
       number = rep(NA_real_, n), count = rep(NA_integer_, n))
}

# Room for captures up to number `n`, the columns' length doubled as they
# fill, so that keeping a file's captures costs time in proportion to them.
warc_grow <- function(store, n) {
  have <- length(store$cols$date)
  if (n > have) {
    more <- warc_columns(max(n, 2L * have, 1024L) - have)
    store$cols <- Map(c, store$cols, more)
  }
  store$n <- max(store$n, as.integer(n))
}

# Whether captures `a` win over captures `b`, element by element (they
# come in file order, so a tie goes to `a`): one that could be read wins,
# then one with a date, then the later date.
warc_newer <- function(a_problem, a_date, b_problem, b_date) {
  ua <- is.na(a_problem)
  ub <- is.na(b_problem)
  ka <- !is.na(a_date)
  kb <- !is.na(b_date)
  ifelse(ua != ub, ua, ifelse(ka != kb, ka, !ka | a_date >= b_date))
}

# A second reading's bodies into the captures that won.
warc_fill <- function(got, index, want, store) {
  hit <- which(got$target %in% want & !vapply(got$body, is.null, NA))
  at <- native_key_table_match(store$keys, as.character(got$target[hit]), FALSE)
  same <- !is.na(at)
  same[same] <- store$cols$file[at[same]] == index & store$cols$number[at[same]] == got$number[hit[same]]
  hit <- hit[same]
  at <- at[same]
  store$cols$body[at] <- got$body[hit]
  store$cols$cut[at] <- got$body_cut[hit]
  store$cols$body_problem[at] <- got$body_problem[hit]
  store$cols$body_problem_text[at] <- got$body_problem_text[hit]
}

# Follows the redirects of the captures of `keys`, all of them a hop at a
# time, to the captures that give the sites their outcomes: the robots
# objects' fields as columns, and `missing`, the key of a final capture
# whose body was passed over (NA for the others).
warc_follow <- function(store, keys, rate_limited) {
  n <- length(keys)
  cols <- store$cols
  row <- native_key_table_match(store$keys, keys, FALSE)
  count <- cols$count[row]
  at <- keys
  hops <- integer(n)
  seen <- as.list(keys)
  status <- outcome <- error <- rep(NA_character_, n)
  going <- seq_len(n)
  while (length(going)) {
    problem <- cols$problem[row[going]]
    status[going] <- problem
    outcome[going] <- http_outcome(cols$code[row[going]], rate_limited)
    going <- going[is.na(problem) & outcome[going] == "redirect"]
    # Chains are few: each hop is taken as a fetch takes it.
    for (i in going) {
      r <- row[[i]]
      hop <- redirect_step(cols$code[[r]], if (is.na(cols$redirect[[r]])) {
        structure(NA_character_, why = warc_redirect_issue[[cols$issue[[r]]]])
      } else {
        cols$redirect[[r]]
      }, seen[[i]], hops[[i]])
      if (!is.null(hop$error)) {
        status[[i]] <- "unavailable"
        error[[i]] <- hop$error
        next
      }
      nxt <- native_key_table_match(store$keys, hop$target, FALSE)
      if (is.na(nxt)) {
        status[[i]] <- "redirect_unresolved"
        error[[i]] <- sprintf("redirect target not captured: %s", hop$target)
        next
      }
      hops[[i]] <- hops[[i]] + 1L
      seen[[i]] <- c(seen[[i]], hop$target)
      at[[i]] <- hop$target
      row[[i]] <- nxt
    }
    going <- going[is.na(status[going])]
  }
  final <- is.na(status)
  status[final] <- outcome[final]
  ok <- which(final & status == "ok")
  coding <- cols$body_problem[row[ok]]
  broken <- ok[!is.na(coding)]
  status[broken] <- coding[!is.na(coding)]
  error[broken] <- cols$body_problem_text[row[broken]]
  ok <- ok[is.na(coding)]
  kept <- cols$body[row[ok]]
  passed <- vapply(kept, is.null, NA)
  missing <- rep(NA_character_, n)
  missing[ok[passed]] <- at[ok[passed]]
  body <- rep(list(raw(0)), n)
  body[ok[!passed]] <- kept[!passed]
  cut <- logical(n)
  cut[ok[!passed]] <- cols$cut[row[ok[!passed]]] %in% TRUE
  list(bytes = body, status = status, http_status = cols$code[row], url = at,
       redirects = hops, date = cols$date[row], error = error, cut = cut,
       crawler_cut = cols$truncated[row], missing = missing, file = cols$file[row],
       count = count)
}

# Final captures whose bodies were passed over: their keys and files.
warc_missing_bodies <- function(store, rate_limited) {
  keys <- unlist(store$robots, use.names = FALSE)
  if (!length(keys)) return(list(key = character(), file = integer()))
  code <- store$cols$code[native_key_table_match(store$keys, keys, FALSE)]
  f <- warc_follow(store, keys[code %in% 300:399], rate_limited)
  lost <- !is.na(f$missing)
  list(key = f$missing[lost], file = f$file[lost])
}

warc_sites <- function(store, files, rate_limited, max_bytes) {
  keys <- unlist(store$robots, use.names = FALSE)
  if (is.null(keys)) keys <- character()
  origin <- warc_origin(keys)
  keys <- keys[!is.na(origin)]
  origin <- origin[!is.na(origin)]
  f <- warc_follow(store, keys, rate_limited)
  lost <- !is.na(f$missing)
  f$status[lost] <- "redirect_unresolved"
  f$error[lost] <- sprintf("redirect target's body could not be read again: %s", f$missing[lost])
  # The bodies are taken in as fetched answers are, all at once.
  truncated <- logical(length(keys))
  size <- as.double(lengths(f$bytes))
  ok <- which(f$status == "ok")
  took <- intake_bodies(f$bytes[ok], f$cut[ok], max_bytes, answer = TRUE)
  f$bytes[ok] <- took$bytes
  f$status[ok] <- took$status
  f$error[ok] <- took$error
  truncated[ok] <- took$truncated
  size[ok] <- took$size
  crawler <- which(!is.na(f$crawler_cut))
  truncated[crawler] <- TRUE
  f$error[crawler] <- join_notes(f$error[crawler],
                                 sprintf("capture cut by the crawler (WARC-Truncated: %s)",
                                         f$crawler_cut[crawler]))
  items <- new_robots_many(f$bytes, keys, status = f$status, http_status = f$http_status,
                           url = f$url, redirects = f$redirects,
                           fetched_at = .POSIXct(f$date, tz = "UTC"), error = f$error,
                           truncated = truncated, captures = f$count, size = size)
  names(items) <- origin

  # Sites asked for and never answered.
  asked <- unique(unlist(store$requested, use.names = FALSE))
  asked_origin <- warc_origin(asked)
  lost <- !is.na(asked_origin) & !asked_origin %in% origin
  if (any(lost)) {
    extra <- lapply(asked[lost], function(k) new_robots(raw(0), k, "no_capture", captures = 0L))
    names(extra) <- asked_origin[lost]
    items <- c(items, extra)
  }
  # Files that could not be read to their end.
  if (length(store$failed)) {
    failed <- lapply(store$failed, function(f) {
      new_robots(raw(0), f$file, "read_error", error = f$why, captures = 0L)
    })
    names(failed) <- vapply(store$failed, `[[`, "", "file")
    items <- c(items, failed)
  }
  out <- new_robots_list(items)
  problems <- store$problems
  failed <- store$failed
  attr(out, "problems") <- as_table(list(
    file = c(as.character(unlist(lapply(problems, `[[`, "file"))),
             vapply(failed, `[[`, "", "file")),
    record = c(as.integer(unlist(lapply(problems, `[[`, "record"))), rep(NA_integer_, length(failed))),
    problem = c(as.character(unlist(lapply(problems, `[[`, "problem"))),
                rep("read_error", length(failed))),
    type = c(as.character(unlist(lapply(problems, `[[`, "type"))), rep(NA_character_, length(failed))),
    target = c(as.character(unlist(lapply(problems, `[[`, "target"))),
               rep(NA_character_, length(failed)))))
  attr(out, "records") <- store$records
  out
}

# Origins of URL keys as url_origin() gives them, NA where a key has none.
warc_origin <- function(uri) {
  if (!length(uri)) return(character())
  out <- tryCatch(url_origin(uri), error = function(e) NULL)
  if (!is.null(out)) return(out)
  vapply(uri, function(u) tryCatch(url_origin(u), error = function(e) NA_character_), "",
         USE.NAMES = FALSE)
}
