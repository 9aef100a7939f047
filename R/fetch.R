#' Fetch robots.txt from sites, the way crawlers do
#'
#' For each site, `robots_fetch()` requests `/robots.txt` at the site's
#' origin and records what came back and what it means for crawling, as
#' RFC 9309 (section 2.3.1) says:
#'
#' | response | status | crawlers may |
#' |---|---|---|
#' | 2xx | `"ok"` | follow the rules of the body |
#' | 2xx whose body is an HTML page, an image or other bytes that are no robots.txt | `"ok"` | follow the rules of the body, which a page or an image does not hold: the site published it as its robots.txt (HTML is flagged in `html`) |
#' | 4xx but 429; more than five redirects in a row; a redirect loop; a redirect that cannot be followed | `"unavailable"` | access everything |
#' | 429 (too many requests); 5xx; no response (network error, refused connection, timeout); a gzip body cut short or corrupt | `"unreachable"` | access nothing |
#'
#' Every reading function takes the result and applies the outcome: for an
#' `"unavailable"` site every URL is allowed and for an `"unreachable"` one
#' every URL is disallowed, with the status word as the reason instead of a
#' rule line.
#'
#' A site that answers 429 is asking the crawler to slow down, not saying
#' that it has no rules, so it is `"unreachable"` by default; `rate_limited
#' = "unavailable"` reads 429 as the 4xx it is.
#'
#' @section Sites and origins:
#' Each element of `urls` may be any URL of a site (`"https://site.example/a/b?c"`)
#' or a bare host name (`"site.example"`, `"site.example:8080"`), which is
#' taken as `https://`. Only `http` and `https` are accepted. The origin is
#' the scheme, the host (both lower-cased) and the port (dropped when it is
#' the scheme's default), as [url_origin()] gives it; robots.txt applies per
#' origin, so `http://site.example` and `https://site.example` are two sites.
#' URLs of the same origin are fetched once.
#'
#' @section Requests and their bounds:
#' Requests run in parallel through the multi interface of the `curl`
#' package, at most `connections` at a time and at most
#' `connections_per_host` to one host name. A site has `timeout` seconds in
#' all, from its first request on, redirects included (waiting for a free
#' connection before that first request does not count); a site that runs
#' out of time is `"unreachable"`, and no other site waits for it.
#'
#' Redirects (301, 302, 303, 307 and 308) are followed up to five in a row,
#' to any `http` or `https` URL. Spaces and bytes outside ASCII in the
#' Location's path are percent-encoded first, as browsers do. A redirect
#' that cannot be followed, whatever the reason (no Location, another
#' scheme, a host name or port that cannot be, another 3xx status such as
#' 305), makes the site `"unavailable"`, with the reason in `error`.
#'
#' A body is kept up to `max_bytes` bytes (4 MiB by default, as for every
#' source of bodies: more than the 500 KiB RFC 9309 asks crawlers to read,
#' and more than the 2 MiB the Bing reading looks at); the transfer stops
#' there, what arrived is kept and read, `truncated` is `TRUE` and `error`
#' says so, as [robots_read()], [robots_read_warc()] and [robots_survey()]
#' do with a body over their `max_bytes`. Only gzip is asked for as a content coding; a
#' gzip body is decoded under the same cap, so a small response that would
#' decode to gigabytes costs no more than `max_bytes`. A gzip stream that
#' ends early or is damaged, or a body in a coding that was not asked for,
#' makes the site `"unreachable"` with the reason in `error`: its rules
#' cannot be known. Whatever goes wrong with one site (even running out of
#' memory while its answer is handled) becomes that site's outcome; the
#' other sites keep theirs.
#'
#' A 2xx answer whose Content-Type is HTML, or whose body begins like an
#' HTML page (`<!DOCTYPE html`, `<html`, ...), is usually an error page
#' served with the wrong status. It is still read as robots.txt, as
#' RFC 9309 says (such a body mostly holds no rules, so everything is
#' allowed), but `html` is `TRUE` and a warning names the sites.
#'
#' @section Caching:
#' With `cache = "session"` (the default) each result is kept for the rest of
#' the R session, and a later call within `max_age` seconds (24 hours by
#' default, the longest RFC 9309 allows) gets it back without a request, with
#' `from_cache = TRUE`. `cache = "disk"` also keeps results in files (one per
#' origin; long origins get a hashed file name) under
#' `tools::R_user_dir("ruleward", "cache")` (or the folder in the option
#' `ruleward.cache_dir`), so they outlive the session.
#'
#' `"ok"` and `"unavailable"` results are kept for `max_age`, but for a
#' body cut at `max_bytes` (a bomb, an endless stream), which is not kept. `"unreachable"`
#' results are kept for 5 minutes, or for the time a `Retry-After` header
#' asks (counted from 1 second up to 1 hour), and never longer than
#' `max_age`: calls in that time do not ask a failing site again nor wait
#' out its timeout. When a site is unreachable and the cache holds an
#' `"ok"` copy of any age, that copy is returned, with `from_cache = TRUE`
#' and the failure in `error`, as RFC 9309 allows. `cache = "none"` neither
#' reads nor writes the cache. [robots_cache_clear()] empties it, failures
#' included.
#'
#' @param urls Character vector of site URLs or host names.
#' @param user_agent The User-Agent header sent with each request; `NULL`
#'   sends `"ruleward/<version> (robots.txt reader for R)"`. (The crawler
#'   name the readings take is the `agent` argument of the reading
#'   functions, not this.)
#' @param timeout Seconds each site may take, redirects included.
#' @param max_age Seconds a cached result may be reused.
#' @param cache `"session"`, `"disk"` or `"none"`: see the section Caching.
#' @param progress Show a progress bar (through the `cli` package, when it is
#'   installed) while many sites are fetched.
#' @param connections_per_host,connections Most requests open at once to one
#'   host name, and in all.
#' @param max_bytes Most bytes of a body kept, after decoding: a whole
#'   number from 1 on, or `Inf` for no limit.
#' @param rate_limited The outcome of a 429 response: `"unreachable"` (the
#'   default) or `"unavailable"`.
#' @param history A folder that keeps each new version of each site's file
#'   (see [robots_history()]); `NULL` (the default) keeps none.
#' @return A `robots_list` with one `robots` object per origin, named by the
#'   origin, in the order the origins first appear in `urls`. Each object
#'   holds `bytes` (the body, `raw(0)` unless the status is `"ok"`),
#'   `source` (the robots.txt URL asked for), `status`, `http_status` (of
#'   the last response; `NA` without one), `url` (the URL of the last
#'   response), `redirects` (followed), `fetched_at`, `elapsed` (seconds,
#'   redirects included), `size` (bytes kept), `error` (the network error,
#'   why a redirect was not followed or a body could not be used, or that
#'   the body was cut; `NA` otherwise), `from_cache`, `truncated` (the body was cut at
#'   `max_bytes`) and `html` (the body looks like an HTML page; `NA` unless
#'   the status is `"ok"`). See [robots-methods] and
#'   [as.data.frame.robots_list()].
#' @seealso [robots_read()] for files; [url_origin()];
#'   [robots_cache_clear()].
#' @export
#' @examples
#' \dontrun{
#' urls <- c("https://www.r-project.org/about.html", "https://cran.r-project.org/web/packages/")
#' sites <- robots_fetch(urls)
#' sites
#' as.data.frame(sites)
#' # Each URL with its own site's robots.txt:
#' rep_verdicts(sites[url_origin(urls)], urls, "examplebot")
#' }
#' # The same objects come from files, without the network:
#' shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#' shop$status
robots_fetch <- function(urls, user_agent = NULL, timeout = 10, max_age = 86400,
                         cache = c("session", "disk", "none"), progress = interactive(),
                         connections_per_host = 2L, connections = 20L,
                         max_bytes = default_max_bytes,
                         rate_limited = c("unreachable", "unavailable"), history = NULL) {
  urls <- check_character(urls, allow_na = FALSE)
  if (is.null(user_agent)) user_agent <- default_agent()
  user_agent <- check_string(user_agent)
  timeout <- check_seconds(timeout)
  max_age <- check_seconds(max_age, zero = TRUE)
  cache <- check_choice(cache, c("session", "disk", "none"))
  progress <- check_flag(progress)
  connections_per_host <- check_count(connections_per_host)
  connections <- check_count(connections)
  max_bytes <- check_max_bytes(max_bytes)
  rate_limited <- check_rate_limited(rate_limited)
  if (!is.null(history)) history <- check_history_dir(history, create = TRUE)

  origins <- unique(url_origin(urls, "urls"))
  out <- vector("list", length(origins))
  names(out) <- origins
  now <- Sys.time()
  stale <- list()
  disk <- cache == "disk"
  for (k in seq_along(origins)) {
    if (cache == "none") next
    origin <- origins[[k]]
    failed <- cache_failure_get(origin, disk, now, max_age)
    if (!is.null(failed)) {
      failed$from_cache <- TRUE
      out[[k]] <- cache_fallback(failed, cache_get(origin, disk = disk, any_age = TRUE))
      next
    }
    hit <- cache_get(origin, disk = disk)
    if (!is.null(hit) && cache_age(hit, now) <= max_age) {
      hit$from_cache <- TRUE
      out[[k]] <- hit
    } else if (!is.null(hit)) {
      stale[[origin]] <- hit
    }
  }
  todo <- which(vapply(out, is.null, logical(1)))
  if (length(todo)) {
    fetched <- fetch_sites(origins[todo], user_agent, timeout, connections_per_host, connections,
                           progress, max_bytes, rate_limited)
    for (j in seq_along(todo)) {
      origin <- origins[[todo[j]]]
      result <- fetched[[j]]
      # A body cut at the cap (a bomb, an endless stream) and a failure of
      # this session's own (out of memory while handling the answer) say
      # nothing lasting about the site: neither is kept.
      keep <- cache != "none" && !result$truncated && !isTRUE(attr(result, "own_failure"))
      if (keep && result$status == "unreachable") {
        cache_failure_put(origin, result, attr(result, "retry_after"), disk)
      } else if (keep) {
        cache_put(origin, result, disk = disk)
      }
      if (cache != "none" && result$status == "unreachable") {
        result <- cache_fallback(result, stale[[origin]] %||%
                                   cache_get(origin, disk = disk, any_age = TRUE))
      }
      attr(result, "retry_after") <- NULL
      attr(result, "own_failure") <- NULL
      out[[todo[j]]] <- result
    }
  }
  # A host and port given without a scheme is asked over https; a server
  # there that speaks plain HTTP fails the handshake, and the error says
  # what to give instead.
  bare <- urls[!grepl("^[[:space:]]*[A-Za-z][A-Za-z0-9+.-]*://", urls, useBytes = TRUE)]
  bare <- unique(url_origin(bare, "urls"))
  for (origin in bare[grepl("^https://.*:[0-9]+$", bare, useBytes = TRUE)]) {
    x <- out[[origin]]
    if (x$status == "unreachable" && is.na(x$http_status)) {
      out[[origin]]$error <- sprintf(paste0("%s; it was given without a scheme and asked over ",
                                            "https: if the server speaks plain HTTP, give %s"),
                                     x$error, show_string(sub("^https", "http", origin)))
    }
  }
  html <- names(out)[vapply(out, function(x) isTRUE(x$html), logical(1))]
  if (length(html)) {
    shown <- if (length(html) > 5L) c(html[1:5], sprintf("and %d more", length(html) - 5L)) else html
    warning(sprintf(paste0("%d site%s answered /robots.txt with an HTML page, read as ",
                           "robots.txt all the same (see the `html` column of ",
                           "as.data.frame()): %s."),
                    length(html), if (length(html) == 1L) "" else "s",
                    paste(shown, collapse = ", ")), call. = FALSE)
  }
  out <- new_robots_list(out)
  if (!is.null(history)) robots_history_add(out, history)
  out
}

# curl's message for a failed transfer, with what it means where curl's own
# words mislead: libcurl gives up on an HTTP header line over its limit
# (100 KB) with "Out of memory".
curl_failure <- function(message) {
  if (startsWith(message, "Out of memory")) {
    return(sprintf(paste0("the server sent an HTTP header longer than curl reads (100 KB), ",
                          "or memory ran out (curl: %s)"), message))
  }
  message
}

default_agent <- function() {
  sprintf("ruleward/%s (robots.txt reader for R)", utils::packageVersion("ruleward"))
}

# The requests. curl counts the time a handle waits for a free connection
# against its timeout, so handles are handed to curl only when their host
# and the pool have room; from its first request on, a site has `timeout`
# seconds in all, redirects included. Redirects are followed here rather
# than by curl, to count them, to stop a loop at once and to queue the next
# request under the limit of its own host.
#
# Bodies are bounded as they arrive: the data callback keeps at most
# `max_bytes` (and a little more for a compressed body) and then stops the
# transfer. Only gzip is asked for, and curl does not decode it: the body is
# decoded here under the same cap, where a stream that ends early can be
# told from a whole one (curl accepts a gzip stream cut short without a
# word). Anything that goes wrong while one
# response is handled becomes that site's outcome, never an error of the
# call.
#
# `vet` (the tester page's, NULL elsewhere) is asked about every URL before
# it is requested, the first and each redirect's target, as vet(url, from)
# (`from`: the URL that redirected, NULL for the first): NULL to go on,
# list(options = ) to go on with these curl options (an address pinned), or
# list(stop = why, status = ) to request nothing more; the site then has that
# status ("unavailable" when none is given) and `why` as its error, and the
# answer, with the URL not requested as `url`, is the result's attribute
# "stopped".
fetch_sites <- function(origins, user_agent, timeout, per_host, total, progress,
                        max_bytes = default_max_bytes, rate_limited = "unreachable", vet = NULL) {
  run <- fetch_run(origins, user_agent, timeout, per_host, total, progress, max_bytes,
                   rate_limited, vet, environment())
  on.exit({
    for (handle in curl::multi_list(run$pool)) curl::multi_cancel(handle)
    if (!is.null(run$bar)) cli::cli_progress_done(id = run$bar)
  })
  fetch_pump(run)
  while (run$active > 0L || length(run$waiting) || run$next_site <= run$n) {
    curl::multi_run(pool = run$pool)
    fetch_pump(run)
  }
  run$results
}

# A run of fetches: what every request of it shares (the question, the
# pool, the queue and the count of open connections per host) and the
# results as they come, in one environment that the steps below change.
fetch_run <- function(origins, user_agent, timeout, per_host, total, progress, max_bytes,
                      rate_limited, vet, frame) {
  run <- new.env(parent = emptyenv())
  run$origins <- origins
  run$n <- length(origins)
  run$user_agent <- user_agent
  run$timeout <- timeout
  run$per_host <- per_host
  run$total <- total
  run$max_bytes <- max_bytes
  run$rate_limited <- rate_limited
  run$vet <- vet
  run$results <- vector("list", run$n)
  run$next_site <- 1L
  run$waiting <- list()
  run$open <- integer()
  run$active <- 0L
  # Without multiplexing: with it, libcurl holds every later request to a
  # host until the first connection shows whether it multiplexes, so a
  # host's requests ran one at a time. A site needs one request at a time.
  run$pool <- curl::new_pool(total_con = total, host_con = per_host, multiplex = FALSE)
  # Room for a compressed body whose decoded form just fits.
  run$keep <- if (is.finite(max_bytes)) max_bytes + 65536 else Inf
  run$bar <- NULL
  if (progress && run$n > 1L && requireNamespace("cli", quietly = TRUE)) {
    # The bar lives as long as `frame`, the caller's.
    run$bar <- cli::cli_progress_bar("Fetching robots.txt", total = run$n, clear = TRUE,
                                     .envir = frame)
  }
  run
}

fetch_host_of <- function(url) {
  ascii_lower(sub("^[^:]*://([^/?#]*@)?(\\[[^]]*\\]|[^:/?#]*).*$", "\\2", url))
}

# Whether the pool and the request's host have room for one more.
fetch_room <- function(run, host) {
  open <- run$open[host]
  run$active < run$total && (is.na(open) || open < run$per_host)
}

# Waiting requests (redirects, hosts that were full) go first, then new
# sites in order, while the pool has room.
fetch_pump <- function(run) {
  if (length(run$waiting)) {
    keep_waiting <- list()
    for (req in run$waiting) {
      if (fetch_room(run, req$host)) fetch_start(run, req) else
        keep_waiting[[length(keep_waiting) + 1L]] <- req
    }
    run$waiting <- keep_waiting
  }
  while (run$active < run$total && run$next_site <= run$n) {
    k <- run$next_site
    run$next_site <- k + 1L
    url <- paste0(run$origins[[k]], "/robots.txt")
    req <- list(site = k, url = url, host = fetch_host_of(url), seen = url, redirects = 0L,
                elapsed = 0, deadline = NULL)
    req <- fetch_vetted(run, req, url, NULL, NULL)
    if (is.null(req)) next
    if (fetch_room(run, req$host)) fetch_start(run, req) else
      run$waiting[[length(run$waiting) + 1L]] <- req
  }
}

# One request handed to curl, with the time its site has left.
fetch_start <- function(run, req) {
  now <- Sys.time()
  if (is.null(req$deadline)) req$deadline <- now + run$timeout
  left <- as.double(difftime(req$deadline, now, units = "secs"))
  if (left <= 0) {
    return(fetch_done(run, req, "unreachable", NULL,
                      sprintf("timed out: %g s spent on the site, redirects included",
                              run$timeout)))
  }
  host <- req$host
  run$open[host] <- if (is.na(run$open[host])) 1L else run$open[host] + 1L
  run$active <- run$active + 1L
  req$started <- now
  body <- new.env(parent = emptyenv())
  body$parts <- list()
  body$got <- 0
  body$over <- FALSE
  # 0 is curl's "no limit".
  timeout_ms <- if (is.finite(left)) max(1, ceiling(left * 1000)) else 0
  handle <- curl::new_handle(
    url = req$url, useragent = run$user_agent, followlocation = FALSE,
    accept_encoding = "gzip", http_content_decoding = 0L, timeout_ms = timeout_ms,
    forbid_reuse = TRUE
  )
  if (length(req$options)) do.call(curl::handle_setopt, c(list(handle), req$options))
  finish <- function(response, message) {
    run$open[host] <- run$open[host] - 1L
    run$active <- run$active - 1L
    req$elapsed <- req$elapsed + as.double(difftime(Sys.time(), req$started, units = "secs"))
    outcome <- tryCatch({
      if (body$over) {
        # Aborted by the cap: what came is the response.
        response <- curl::handle_data(handle)
        message <- NA_character_
      }
      fetch_step(run, req, response, message, body)
      NULL
    }, error = function(e) e)
    if (!is.null(outcome)) {
      body$parts <- list()
      fetch_done(run, req, "unreachable", NULL,
                 paste("could not be handled:", conditionMessage(outcome)))
      attr(run$results[[req$site]], "own_failure") <- TRUE
    }
    fetch_pump(run)
  }
  curl::multi_add(handle, pool = run$pool, data = fetch_body_sink(body, run$keep),
                  done = function(response) finish(response, NA_character_),
                  fail = function(message) finish(NULL, curl_failure(message)))
}

# The data callback of one transfer: it keeps at most `keep` bytes in
# `body`. An error here is the one way to stop a transfer from R: curl then
# ends it with "Failure writing output", and the request's finish knows it
# was the cap. curl would print the error, which is no news to anyone.
fetch_body_sink <- function(body, keep) {
  function(bytes, final = FALSE) {
    if (body$over || !length(bytes)) return(invisible())
    room_left <- keep - body$got
    if (length(bytes) > room_left) {
      bytes <- bytes[seq_len(room_left)]
      body$over <- TRUE
    }
    body$parts[[length(body$parts) + 1L]] <- bytes
    body$got <- body$got + length(bytes)
    if (body$over && !final) {
      old <- options(show.error.messages = FALSE)
      on.exit(options(old))
      stop("body cap reached")
    }
    invisible()
  }
}

# The request for `url` with the options `vet` gives it, or NULL when the
# site stops there.
fetch_vetted <- function(run, req, url, from, response) {
  if (is.null(run$vet)) return(req)
  answer <- run$vet(url, from)
  if (is.null(answer$stop)) {
    req$options <- answer$options
    return(req)
  }
  fetch_done(run, req, answer$status %||% "unavailable", response, answer$stop)
  answer$url <- url
  attr(run$results[[req$site]], "stopped") <- answer
  NULL
}

# A site's result, once its last request is answered.
fetch_done <- function(run, req, status, response, message, bytes = raw(0), truncated = FALSE,
                       html = NA, retry_after = NA_real_, size = length(bytes)) {
  result <- new_robots(
    bytes = bytes,
    source = req$seen[[1L]],
    status = status,
    http_status = if (is.null(response)) NA_integer_ else response$status_code,
    url = req$url,
    redirects = req$redirects,
    fetched_at = Sys.time(),
    elapsed = req$elapsed,
    error = message,
    truncated = truncated,
    html = html,
    size = size
  )
  attr(result, "retry_after") <- retry_after
  run$results[[req$site]] <- result
  if (!is.null(run$bar)) cli::cli_progress_update(id = run$bar)
}

# What a response does: a body taken in, a redirect queued, or the site's
# outcome from the outcome table.
fetch_step <- function(run, req, response, message, body) {
  if (is.null(response)) return(fetch_done(run, req, "unreachable", NULL, message))
  code <- response$status_code
  fields <- curl::parse_headers_list(response$headers)
  outcome <- http_outcome(code, run$rate_limited)
  max_bytes <- run$max_bytes
  if (outcome == "ok") {
    got <- fetch_decode(body$parts, fields, body$over, max_bytes)
    body$parts <- list()
    if (!is.na(got$error)) return(fetch_done(run, req, "unreachable", response, got$error))
    took <- intake_bodies(list(got$bytes), got$truncated, max_bytes, answer = TRUE)
    html <- took$status == "ok" && looks_like_html(took$bytes[[1L]], fields)
    return(fetch_done(run, req, took$status, response, took$error, took$bytes[[1L]],
                      took$truncated, html, size = took$size))
  }
  body$parts <- list()
  if (outcome == "redirect") {
    hop <- redirect_step(code, redirect_target(req$url, fields), req$seen, req$redirects)
    if (!is.null(hop$error)) return(fetch_done(run, req, "unavailable", response, hop$error))
    target <- hop$target
    req <- fetch_vetted(run, req, target, req$url, response)
    if (is.null(req)) return(invisible())
    req$url <- target
    req$host <- fetch_host_of(target)
    req$seen <- c(req$seen, target)
    req$redirects <- req$redirects + 1L
    run$waiting[[length(run$waiting) + 1L]] <- req
    return(invisible())
  }
  fetch_done(run, req, outcome, response,
             if (code == 429L) "too many requests (HTTP 429)" else NA_character_,
             retry_after = if (code == 429L || outcome == "unreachable") {
               retry_after_seconds(fields)
             } else {
               NA_real_
             })
}

# The body of a 2xx response from the pieces the data callback kept:
# `bytes` (at most `max_bytes`), `truncated` (the cap cut it) and `error`
# (NA, or why the body cannot be used: a content coding that was not asked
# for, a gzip stream that is corrupt or ends early).
fetch_decode <- function(parts, fields, cut, max_bytes) {
  raw_body <- if (length(parts) == 1L) parts[[1L]] else unlist(parts, use.names = FALSE)
  if (is.null(raw_body)) raw_body <- raw(0)
  coding <- as.character(unlist(fields[names(fields) == "content-encoding"], use.names = FALSE))
  coding <- ascii_lower(trimws(unlist(strsplit(coding, ","), use.names = FALSE)))
  coding <- coding[nzchar(coding) & coding != "identity"]
  fail <- function(why) list(bytes = raw(0), truncated = FALSE, error = why)
  if (length(coding) == 0L) {
    truncated <- cut || length(raw_body) > max_bytes
    if (length(raw_body) > max_bytes) raw_body <- raw_body[seq_len(max_bytes)]
    return(list(bytes = raw_body, truncated = truncated, error = NA_character_))
  }
  if (!identical(coding, "gzip") && !identical(coding, "x-gzip")) {
    return(fail(sprintf("body in a content coding that was not asked for (%s)",
                        paste(coding, collapse = ", "))))
  }
  if (length(raw_body) == 0L) return(list(bytes = raw(0), truncated = cut, error = NA_character_))
  if (length(raw_body) < 18L || raw_body[1L] != as.raw(0x1f) || raw_body[2L] != as.raw(0x8b)) {
    return(fail("corrupt gzip body (no gzip header)"))
  }
  decoded <- gunzip_capped(raw_body, max_bytes)
  if (length(decoded) > max_bytes) {
    return(list(bytes = decoded[seq_len(max_bytes)], truncated = TRUE, error = NA_character_))
  }
  if (cut) return(list(bytes = decoded, truncated = TRUE, error = NA_character_))
  # A whole stream ends in its decoded size (modulo 2^32, least significant
  # byte first). A stream that stops early, or whose data is damaged, ends
  # in whatever bytes it reached, so they are no size to report: what is
  # known is how much decoded before it failed.
  tail4 <- as.double(as.integer(raw_body[length(raw_body) - 3:0]))
  size <- sum(tail4 * 256^(0:3))
  if (size != length(decoded) %% 2^32) {
    return(fail(sprintf("gzip body cut short or corrupt: it stops after %s decoded",
                        plural(length(decoded), "byte"))))
  }
  list(bytes = decoded, truncated = FALSE, error = NA_character_)
}

# Decodes a gzip stream, stopping one byte past `max_bytes`: a bomb costs
# no more than the cap.
gunzip_capped <- function(bytes, max_bytes) {
  con <- gzcon(rawConnection(bytes))
  on.exit(close(con))
  if (is.finite(max_bytes)) return(readBin(con, "raw", max_bytes + 1))
  read_chunks(con)$bytes
}

# Seconds a Retry-After header asks to wait (a number of seconds or an HTTP
# date), NA without one or when it cannot be read.
retry_after_seconds <- function(fields) {
  value <- unlist(fields[names(fields) == "retry-after"], use.names = FALSE)
  if (length(value) == 0L) return(NA_real_)
  value <- trimws(value[[length(value)]])
  if (grepl("^[0-9]+$", value)) return(as.double(value))
  # An IMF date ("Wed, 21 Oct 2015 07:28:00 GMT"), read without the
  # locale's month names.
  parts <- regmatches(value, regexec(
    "^[A-Za-z]{3}, ([0-9]{1,2}) ([A-Za-z]{3}) ([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) GMT$",
    value))[[1L]]
  if (length(parts) == 0L) return(NA_real_)
  month <- match(ascii_lower(parts[3L]), c("jan", "feb", "mar", "apr", "may", "jun", "jul",
                                           "aug", "sep", "oct", "nov", "dec"))
  if (is.na(month)) return(NA_real_)
  when <- ISOdatetime(parts[4L], month, parts[2L], parts[5L], parts[6L], parts[7L], tz = "GMT")
  if (is.na(when)) return(NA_real_)
  max(0, as.double(difftime(when, Sys.time(), units = "secs")))
}

