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
