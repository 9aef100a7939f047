#' Read robots.txt captures from web archive (WARC) files
#'
#' Reads the robots.txt fetches recorded in WARC files, as web crawls publish
#' them, and gives one `robots` object per site with the outcome a crawler
#' would have had, as [robots_fetch()] records it.
#'
#' @section Files:
#' WARC 1.0 and 1.1 files are read uncompressed, compressed as one gzip
#' member per record (`.warc.gz`, the usual form) or as one gzip stream. The
#' files are read a batch of records at a time, so memory does not grow with
#' the number of records, only with the number of sites kept. Each record
#' must start with its version line and end with the two line ends that
#' follow its `Content-Length` bytes. `response` records whose block is an
#' HTTP response are used, and `request` records tell which sites were
#' asked for; other records are passed over.
#'
#' @section Bodies:
#' The body is the response's payload with `Transfer-Encoding: chunked` and
#' any `Content-Encoding` (`gzip`, `x-gzip`, `deflate`) undone, byte for byte
#' otherwise. A body that decodes to more than `max_bytes` bytes gets the
#' status `"too_large"`. A `WARC-Truncated` field (the crawler stopped
#' reading the body) is kept in the field `truncated`.
#'
#' @section Outcomes:
#' | last response | status |
#' |---|---|
#' | 2xx | `"ok"` |
#' | 4xx but 429; more than five redirects in a row; a redirect loop | `"unavailable"` |
#' | 429, 5xx or any other code | `"unreachable"` |
#' | 3xx whose target was not captured in the files read | `"redirect_unresolved"` |
#'
#' A 3xx response is followed to the response captured for its `Location`
#' target (up to five redirects), wherever it is in the files read together.
#' A site that was requested (a `request` record) but has no response gets
#' the status `"no_capture"`. A record that cannot be read does not stop the
#' reading: where it names its target, the site gets the record's problem as
#' its status; every bad record is listed in the attribute `"problems"`.
#' The problem words are `"bad_header"` (no version line, or a header
#' without its end), `"bad_length"` (a missing or wrong `Content-Length`),
#' `"truncated_file"`, `"broken_gzip"` (damaged compressed data; reading
#' goes on at the next gzip member), `"no_status_line"`, `"bad_chunked"`,
#' `"bad_encoding"` and `"too_large"`.
#'
#' @section Several captures of one site:
#' A site is a host name and port; the `http` and `https` robots.txt of a
#' host, and repeated fetches of either, are captures of the same site.
#' One of them is kept: the latest capture of `https://HOST/robots.txt`,
#' or when there is none, the latest of `http://HOST/robots.txt` ("latest"
#' by `WARC-Date`). The field `captures` counts the robots.txt response
#' records of the site, the kept one included.
#'
#' @param paths Paths of WARC files (`.warc`, `.warc.gz`); a wildcard such
#'   as `"crawl/*.warc.gz"` is expanded.
#' @param max_bytes Most bytes of a decoded body (a positive number).
#' @return A `robots_list` named by the origin of each kept capture (for
#'   example `"https://site.example"`), in the order the sites first appear
#'   in the files. Each `robots` object has the fields of [robots_fetch()]
#'   results (`url` is the robots.txt URL captured, `fetched_at` its
#'   `WARC-Date`, `redirects` the redirects followed, `error` what went wrong
#'   with a redirect, or the `WARC-Truncated` reason of a body the crawler
#'   cut, which is then `truncated`) and `captures`. The attribute `"problems"` is
#'   a data frame of the records that could not be read (`file`, `record`
#'   number in the file, `problem`, `type`, `target`), and `"records"` the
#'   number of records read.
#' @seealso [robots_survey()], which takes WARC paths and reads each file on
#'   the worker that surveys it.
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
robots_read_warc <- function(paths, max_bytes = 8 * 2^20) {
  paths <- warc_paths(paths)
  max_bytes <- warc_check_bytes(max_bytes)
  store <- warc_store()
  for (path in paths) warc_scan(path, max_bytes, store)
  warc_sites(store)
}

# Outcomes of archived captures besides those of a fetch.
warc_statuses <- c("redirect_unresolved", "no_capture", "bad_header", "bad_length",
                   "truncated_file", "broken_gzip", "no_status_line", "bad_chunked",
                   "bad_encoding", "too_large")

warc_check_bytes <- function(max_bytes) {
  if (!is.numeric(max_bytes) || length(max_bytes) != 1L || is.na(max_bytes) || max_bytes <= 0) {
    stop(sprintf("`max_bytes` must be a positive number of bytes, not %s.", describe(max_bytes)),
         call. = FALSE)
  }
  as.double(max_bytes)
}

# File names as given, with wildcards expanded where no file has the name
# itself.
warc_paths <- function(paths, arg = "paths") {
  paths <- check_character(paths, arg, allow_na = FALSE)
  if (!length(paths)) stop(sprintf("`%s` must name at least one WARC file.", arg), call. = FALSE)
  out <- unlist(lapply(paths, function(p) {
    if (!file.exists(p) && grepl("[*?[]", p)) {
      found <- sort(Sys.glob(p), method = "radix")
      if (!length(found)) {
        stop(sprintf("`%s`: no file matches %s.", arg, show_string(p)), call. = FALSE)
      }
      return(found)
    }
    p
  }), use.names = FALSE)
  missing <- !file.exists(out) | dir.exists(out)
  if (any(missing)) {
    stop(sprintf("`%s`: %s is not a file.", arg, show_string(out[missing][1L])), call. = FALSE)
  }
  out
}

# Paths that name WARC files by their extension.
is_warc_path <- function(x) {
  is.character(x) && length(x) > 0L && !anyNA(x) &&
    all(grepl("\\.warc(\\.gz)?$", x, ignore.case = TRUE))
}

# What is kept while files are read: the latest response per target URI
# (with how many responses the URI had), the robots.txt URIs in the order
# first seen, the origins requested, and the unreadable records.
warc_store <- function() {
  store <- new.env(parent = emptyenv())
  store$uri <- new.env(hash = TRUE, parent = emptyenv())
  store$robots <- list()
  store$requested <- character()
  store$problems <- list()
  store$records <- 0
  store
}

warc_scan <- function(path, max_bytes, store, batch = 5000L) {
  reader <- .Call(`_ruleward_ruleward_warc_open_`, path.expand(path))
  on.exit(.Call(`_ruleward_ruleward_warc_close_`, reader))
  number <- 0L
  repeat {
    got <- .Call(`_ruleward_ruleward_warc_next_`, reader, batch, max_bytes)
    n <- length(got$type)
    if (!n) break
    record <- number + seq_len(n)
    number <- number + n
    store$records <- store$records + n
    type <- tolower(got$type)
    bad <- !is.na(got$problem)
    if (any(bad)) {
      store$problems[[length(store$problems) + 1L]] <- list(
        file = rep(path, sum(bad)), record = record[bad], problem = got$problem[bad],
        type = got$type[bad], target = got$target[bad])
    }
    asked <- which(type %in% "request" & !is.na(got$target))
    if (length(asked)) {
      store$requested <- unique(c(store$requested, got$target[asked]))
    }
    resp <- which(type %in% "response" & !is.na(got$target))
    uri <- got$target[resp]
    seen <- mget(uri, envir = store$uri, ifnotfound = list(NULL))
    fresh <- vapply(seen, is.null, NA) & !duplicated(uri)
    if (any(fresh)) {
      # Most URIs are new: their captures are stored all at once.
      k <- resp[fresh]
      captures <- .mapply(function(date, http_status, location, truncated, body, problem) {
        list(date = date, http_status = http_status, location = location,
             truncated = truncated, body = body, problem = problem, count = 1L)
      }, list(got$date[k], got$http_status[k], got$location[k], got$truncated[k],
              got$body[k], got$problem[k]), NULL)
      list2env(stats::setNames(captures, uri[fresh]), envir = store$uri)
      robots <- uri[fresh][warc_is_robots_uri(uri[fresh])]
      if (length(robots)) store$robots[[length(store$robots) + 1L]] <- robots
    }
    # Repeated captures of a URI: the latest is kept, and all are counted.
    for (j in which(!fresh)) {
      i <- resp[j]
      old <- store$uri[[uri[j]]]
      date <- got$date[[i]]
      if (!is.na(date) && (is.na(old$date) || date >= old$date)) {
        store$uri[[uri[j]]] <- list(date = date, http_status = got$http_status[[i]],
                                    location = got$location[[i]],
                                    truncated = got$truncated[[i]], body = got$body[[i]],
                                    problem = got$problem[[i]], count = old$count + 1L)
      } else {
        old$count <- old$count + 1L
        store$uri[[uri[j]]] <- old
      }
    }
  }
  invisible(store)
}

warc_is_robots_uri <- function(uri) {
  grepl("^https?://[^/?#]+/robots\\.txt$", uri, ignore.case = TRUE, useBytes = TRUE)
}

# Origins of URIs as url_origin() gives them, NA where a URI has none.
warc_origin <- function(uri) {
  out <- tryCatch(url_origin(uri), error = function(e) NULL)
  if (!is.null(out)) return(out)
  vapply(uri, function(u) tryCatch(url_origin(u), error = function(e) NA_character_), "",
         USE.NAMES = FALSE)
}

# The site of an origin: host and port, whatever the scheme. The port is
# the one of the origin, so the default ports of http and https both
# disappear.
warc_site_key <- function(origin) sub("^[a-z]+://", "", origin)

warc_sites <- function(store) {
  uris <- unlist(store$robots, use.names = FALSE)
  if (is.null(uris)) uris <- character()
  origin <- warc_origin(uris)
  keep <- !is.na(origin)
  uris <- uris[keep]
  origin <- origin[keep]
  key <- warc_site_key(origin)
  https <- startsWith(origin, "https://")
  kept <- mget(uris, envir = store$uri)
  date <- vapply(kept, function(x) x$date, "", USE.NAMES = FALSE)
  count <- vapply(kept, function(x) x$count, 0L, USE.NAMES = FALSE)
  sites <- unique(key)
  # Per site: https before http, then the latest date.
  ord <- order(match(key, sites), !https, -xtfrm(ifelse(is.na(date), "", date)))
  chosen <- ord[!duplicated(key[ord])]
  chosen <- chosen[order(match(key[chosen], sites))]
  captures <- as.integer(tapply(count, factor(key, levels = sites), sum))
  code <- vapply(kept[chosen], function(x) x$http_status, 0L, USE.NAMES = FALSE)
  problem <- vapply(kept[chosen], function(x) x$problem, "", USE.NAMES = FALSE)
  # Most captures are a final response: their objects are made from one
  # template. Redirects and problems take the longer way.
  plain <- is.na(problem) & !(code >= 300L & code <= 399L)
  template <- warc_robots(raw(0), NA_character_, "ok", redirects = 0L)
  items <- vector("list", length(chosen))
  for (k in which(plain)) {
    rec <- kept[[chosen[k]]]
    x <- template
    c2 <- rec$http_status
    x$status <- http_outcome(c2)
    if (x$status == "ok" && is.raw(rec$body)) x$bytes <- rec$body
    x$source <- x$url <- uris[[chosen[k]]]
    x$http_status <- c2
    x$size <- as.double(length(x$bytes))
    if (!is.na(rec$truncated)) {
      x$truncated <- TRUE
      x$error <- paste("capture truncated:", rec$truncated)
    }
    x$html <- x$status == "ok" && length(x$bytes) > 0L && looks_like_html(x$bytes, list())
    x$captures <- captures[k]
    items[[k]] <- x
  }
  for (k in which(!plain)) {
    items[[k]] <- warc_outcome(store, uris[[chosen[k]]], captures[k])
    items[[k]]$date <- NULL
  }
  # Dates are read all at once: strptime() costs the same for one or many.
  when <- warc_date(date[chosen])
  for (k in seq_along(items)) {
    at <- items[[k]]$url
    items[[k]]$fetched_at <- if (identical(at, uris[[chosen[k]]])) when[k] else
      warc_date(store$uri[[at]]$date)
  }
  names(items) <- origin[chosen]

  # Sites asked for and never answered.
  asked <- store$requested[warc_is_robots_uri(store$requested)]
  asked_origin <- warc_origin(asked)
  lost <- unique(asked_origin[!is.na(asked_origin) & !warc_site_key(asked_origin) %in% sites])
  if (length(lost)) {
    extra <- lapply(lost, function(o) {
      warc_robots(raw(0), paste0(o, "/robots.txt"), "no_capture", captures = 0L)
    })
    names(extra) <- lost
    items <- c(items, extra)
  }
  out <- new_robots_list(items)
  problems <- store$problems
  attr(out, "problems") <- as_table(list(
    file = as.character(unlist(lapply(problems, `[[`, "file"))),
    record = as.integer(unlist(lapply(problems, `[[`, "record"))),
    problem = as.character(unlist(lapply(problems, `[[`, "problem"))),
    type = as.character(unlist(lapply(problems, `[[`, "type"))),
    target = as.character(unlist(lapply(problems, `[[`, "target")))))
  attr(out, "records") <- store$records
  out
}

warc_robots <- function(bytes, source, status, http_status = NA_integer_, url = NA_character_,
                        redirects = NA_integer_, fetched_at = NA_real_, error = NA_character_,
                        truncated = NA_character_, captures = 1L) {
  cut <- !is.na(truncated)
  if (cut && is.na(error)) error <- paste("capture truncated:", truncated)
  new_robots(bytes, source, status = status, http_status = http_status, url = url,
             redirects = redirects, fetched_at = fetched_at, error = error, truncated = cut,
             captures = captures)
}

# WARC-Date is UTC, to the second or finer.
warc_date <- function(date) {
  as.POSIXct(substr(date, 1L, 19L), format = "%Y-%m-%dT%H:%M:%S", tz = "UTC")
}

# Follows redirects from the capture of `uri` to a final response among the
# captures, and turns it into a robots object.
warc_outcome <- function(store, uri, captures) {
  first <- store$uri[[uri]]
  seen <- uri
  at <- uri
  rec <- first
  hops <- 0L
  status <- NULL
  error <- NA_character_
  repeat {
    if (!is.na(rec$problem)) {
      status <- rec$problem
      break
    }
    code <- rec$http_status
    if (code < 300L || code > 399L) break
    # Resolved as a fetch resolves it: relative references against the
    # capture's URI, unusable targets with their reason.
    target <- if (is.na(rec$location)) structure(NA_character_, why = "no Location") else
      tryCatch(redirect_target(at, list(location = rec$location)),
               error = function(e) structure(NA_character_, why = conditionMessage(e)))
    if (is.na(target)) {
      status <- "redirect_unresolved"
      error <- paste("redirect without a usable Location:", attr(target, "why"))
      break
    }
    if (target %in% seen || hops >= 5L) {
      status <- "unavailable"
      error <- if (target %in% seen) "redirect loop" else "more than five redirects"
      break
    }
    nxt <- store$uri[[target]]
    if (is.null(nxt)) {
      status <- "redirect_unresolved"
      error <- paste("redirect target not captured:", target)
      break
    }
    hops <- hops + 1L
    seen <- c(seen, target)
    at <- target
    rec <- nxt
  }
  code <- rec$http_status
  if (is.null(status)) {
    status <- http_outcome(code)
  }
  body <- if (status == "ok" && is.raw(rec$body)) rec$body else raw(0)
  out <- warc_robots(body, uri, status, http_status = code, url = at, redirects = hops,
                     error = error, truncated = rec$truncated, captures = captures)
  out$date <- rec$date
  out
}
