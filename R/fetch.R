#' Fetch robots.txt from sites, the way crawlers do
#'
#' For each site, `robots_fetch()` requests `/robots.txt` at the site's
#' origin and records what came back and what it means for crawling, as
#' RFC 9309 (section 2.3.1) says:
#'
#' | response | status | crawlers may |
#' |---|---|---|
#' | 2xx | `"ok"` | follow the rules of the body |
#' | 4xx; more than five redirects in a row; a redirect loop | `"unavailable"` | access everything |
#' | 5xx; no response (network error, refused connection, timeout) | `"unreachable"` | access nothing |
#'
#' Every reading function takes the result and applies the outcome: for an
#' `"unavailable"` site every URL is allowed and for an `"unreachable"` one
#' every URL is disallowed, with the status word as the reason instead of a
#' rule line.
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
#' @section Requests:
#' Requests run in parallel through the multi interface of the `curl`
#' package, at most `connections` at a time and at most
#' `connections_per_host` to one host name. Each request may take `timeout`
#' seconds, from the moment it starts (waiting for a free connection does
#' not count); a redirect is a new request. Redirects are followed up to five
#' in a row, to any `http` or `https` URL. Compressed responses are asked for
#' and decompressed, so `bytes` holds the body as the server meant it;
#' nothing else is changed.
#'
#' @section Caching:
#' With `cache = "session"` (the default) each result is kept for the rest of
#' the R session, and a later call within `max_age` seconds (24 hours by
#' default, the longest RFC 9309 allows) gets it back without a request, with
#' `from_cache = TRUE`. `cache = "disk"` also keeps results in files (one per
#' origin) under `tools::R_user_dir("ruleward", "cache")` (or the folder in
#' the option `ruleward.cache_dir`), so they outlive the session. Only
#' `"ok"` and `"unavailable"` results are kept. When a site is unreachable
#' and the cache holds an `"ok"` copy of any age, that copy is returned, with
#' `from_cache = TRUE` and the failure in `error`, as RFC 9309 allows.
#' `cache = "none"` neither reads nor writes the cache. [robots_cache_clear()]
#' empties it.
#'
#' @param urls Character vector of site URLs or host names.
#' @param agent The User-Agent header sent with each request; `NULL` sends
#'   `"ruleward/<version> (robots.txt reader for R)"`.
#' @param timeout Seconds each request may take.
#' @param max_age Seconds a cached result may be reused.
#' @param cache `"session"`, `"disk"` or `"none"`: see the section Caching.
#' @param progress Show a progress bar (through the `cli` package, when it is
#'   installed) while many sites are fetched.
#' @param connections_per_host,connections Most requests open at once to one
#'   host name, and in all.
#' @return A `robots_list` with one `robots` object per origin, named by the
#'   origin, in the order the origins first appear in `urls`. Each object
#'   holds `bytes` (the body, `raw(0)` unless the status is `"ok"`),
#'   `source` (the robots.txt URL asked for), `status`, `http_status` (of
#'   the last response; `NA` without one), `url` (the URL of the last
#'   response), `redirects` (followed), `fetched_at`, `elapsed` (seconds,
#'   redirects included), `size` (bytes), `error` (the network error or why a
#'   redirect was not followed; `NA` otherwise) and `from_cache`. See
#'   [robots-methods] and [as.data.frame.robots_list()].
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
robots_fetch <- function(urls, agent = NULL, timeout = 10, max_age = 86400,
                         cache = c("session", "disk", "none"), progress = interactive(),
                         connections_per_host = 2L, connections = 20L) {
  urls <- check_character(urls, allow_na = FALSE)
  if (is.null(agent)) agent <- default_agent()
  agent <- check_string(agent)
  timeout <- check_seconds(timeout)
  max_age <- check_seconds(max_age, zero = TRUE)
  cache <- check_choice(cache, c("session", "disk", "none"))
  progress <- check_flag(progress)
  connections_per_host <- check_count(connections_per_host)
  connections <- check_count(connections)

  origins <- unique(url_origin(urls, "urls"))
  out <- vector("list", length(origins))
  names(out) <- origins
  now <- Sys.time()
  stale <- list()
  for (k in seq_along(origins)) {
    hit <- if (cache == "none") NULL else cache_get(origins[[k]], disk = cache == "disk")
    if (!is.null(hit) && cache_age(hit, now) <= max_age) {
      hit$from_cache <- TRUE
      out[[k]] <- hit
    } else if (!is.null(hit)) {
      stale[[origins[[k]]]] <- hit
    }
  }
  todo <- which(vapply(out, is.null, logical(1)))
  if (length(todo)) {
    fetched <- fetch_sites(origins[todo], agent, timeout, connections_per_host, connections,
                           progress)
    for (j in seq_along(todo)) {
      origin <- origins[[todo[j]]]
      result <- fetched[[j]]
      if (cache != "none") {
        if (result$status == "unreachable") {
          result <- cache_fallback(result, stale[[origin]] %||%
                                     cache_get(origin, disk = cache == "disk", any_age = TRUE))
        } else {
          cache_put(origin, result, disk = cache == "disk")
        }
      }
      out[[todo[j]]] <- result
    }
  }
  new_robots_list(out)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

default_agent <- function() {
  sprintf("ruleward/%s (robots.txt reader for R)", utils::packageVersion("ruleward"))
}

#' The origin of a URL
#'
#' The scheme, host and port of each URL, as [robots_fetch()] names its
#' results: scheme and host lower-cased (ASCII letters only), user name and
#' password dropped, and the port kept only when it is not the scheme's
#' default (80 for `http`, 443 for `https`). A bare host name is taken as
#' `https://`. Use it to pick each URL's site from the result of
#' `robots_fetch()`: `sites[url_origin(urls)]`.
#'
#' @param urls Character vector of `http` or `https` URLs or host names.
#' @param arg The argument name used in error messages.
#' @return A character vector of origins such as `"https://site.example"` or
#'   `"http://127.0.0.1:8080"`, one per URL.
#' @export
#' @examples
#' url_origin(c("HTTPS://Site.Example/a?b", "site.example", "http://site.example:80/",
#'              "http://user:pw@site.example:8080/x"))
url_origin <- function(urls, arg = "urls") {
  arg <- check_string(arg)
  urls <- check_character(urls, arg, allow_na = FALSE)
  if (length(urls) == 0L) return(character())
  x <- trimws(urls)
  has_scheme <- grepl("^[A-Za-z][A-Za-z0-9+.-]*://", x, useBytes = TRUE)
  x[!has_scheme] <- paste0("https://", x[!has_scheme])
  scheme <- ascii_lower(sub("://.*$", "", x, useBytes = TRUE))
  authority <- sub("^[^:]*://([^/?#]*).*$", "\\1", x, useBytes = TRUE)
  authority <- sub("^.*@", "", authority, useBytes = TRUE)
  bracketed <- grepl("^\\[[0-9A-Fa-f:.]+\\](:[0-9]*)?$", authority, useBytes = TRUE)
  # Any byte but blanks and the delimiters: curl takes non-ASCII host names
  # (IDN) as they are.
  plain <- grepl("^[^][[:space:][:cntrl:]/?#@:\"<>\\^`{|}]+(:[0-9]*)?$", authority,
                 useBytes = TRUE)
  host <- ifelse(bracketed, sub("^(\\[[^]]*\\]).*$", "\\1", authority, useBytes = TRUE),
                 sub(":[0-9]*$", "", authority, useBytes = TRUE))
  port <- ifelse(grepl(":[0-9]+$", authority) & (bracketed | plain),
                 sub("^.*:", "", authority, useBytes = TRUE), "")
  number <- suppressWarnings(as.numeric(port))
  bad <- !(scheme %in% c("http", "https")) | !(bracketed | plain) |
    (nzchar(port) & number > 65535)
  if (any(bad)) {
    i <- which(bad)[1L]
    why <- if (!(scheme[i] %in% c("http", "https"))) "is not an http or https URL" else
      "has no valid host name and port"
    stop(sprintf("`%s[%d]` (%s) %s.", arg, i, show_string(urls[[i]]), why),
         call. = FALSE)
  }
  default <- (scheme == "http" & number %in% 80) | (scheme == "https" & number %in% 443)
  port <- ifelse(nzchar(port) & !default, paste0(":", number), "")
  paste0(scheme, "://", ascii_lower(host), port)
}

# tolower() follows the locale and may touch bytes of a non-ASCII host;
# chartr() stops at bytes that are not text in the locale. Only the ASCII
# capitals are touched, byte by byte.
ascii_lower <- function(x) gsub("([A-Z]+)", "\\L\\1", x, perl = TRUE, useBytes = TRUE)

# The requests. curl counts the time a handle waits for a free connection
# against its timeout, so handles are handed to curl only when their host
# and the pool have room: every request gets its whole `timeout`. Redirects
# are followed here rather than by curl, to count them, to stop a loop at
# once and to queue the next request under the limit of its own host.
fetch_sites <- function(origins, agent, timeout, per_host, total, progress) {
  n <- length(origins)
  results <- vector("list", n)
  state <- new.env(parent = emptyenv())
  state$next_site <- 1L
  state$waiting <- list()
  state$open <- integer()
  state$active <- 0L
  pool <- curl::new_pool(total_con = total, host_con = per_host)
  # 0 is curl's "no limit".
  timeout_ms <- if (is.finite(timeout)) max(1, round(timeout * 1000)) else 0
  bar <- NULL
  if (progress && n > 1L && requireNamespace("cli", quietly = TRUE)) {
    bar <- cli::cli_progress_bar("Fetching robots.txt", total = n, clear = TRUE)
  }

  host_of <- function(url) ascii_lower(sub("^[^:]*://([^/?#]*@)?(\\[[^]]*\\]|[^:/?#]*).*$",
                                           "\\2", url))
  room <- function(host) {
    open <- state$open[host]
    state$active < total && (is.na(open) || open < per_host)
  }

  start <- function(req) {
    host <- req$host
    state$open[host] <- if (is.na(state$open[host])) 1L else state$open[host] + 1L
    state$active <- state$active + 1L
    req$started <- Sys.time()
    handle <- curl::new_handle(url = req$url, useragent = agent, followlocation = FALSE,
                               accept_encoding = "", timeout_ms = timeout_ms)
    finish <- function(response, message) {
      state$open[host] <- state$open[host] - 1L
      state$active <- state$active - 1L
      req$elapsed <- req$elapsed + as.double(difftime(Sys.time(), req$started, units = "secs"))
      step(req, response, message)
      pump()
    }
    curl::multi_add(handle, pool = pool,
                    done = function(response) finish(response, NA_character_),
                    fail = function(message) finish(NULL, message))
  }

  # Waiting requests (redirects, hosts that were full) go first, then new
  # sites in order, while the pool has room.
  pump <- function() {
    if (length(state$waiting)) {
      keep <- list()
      for (req in state$waiting) {
        if (room(req$host)) start(req) else keep[[length(keep) + 1L]] <- req
      }
      state$waiting <- keep
    }
    while (state$active < total && state$next_site <= n) {
      k <- state$next_site
      state$next_site <- k + 1L
      url <- paste0(origins[[k]], "/robots.txt")
      req <- list(site = k, url = url, host = host_of(url), seen = url, redirects = 0L,
                  elapsed = 0)
      if (room(req$host)) start(req) else state$waiting[[length(state$waiting) + 1L]] <- req
    }
  }

  done <- function(req, status, response, message) {
    results[[req$site]] <<- new_robots(
      bytes = if (status == "ok") response$content else raw(0),
      source = req$seen[[1L]],
      status = status,
      http_status = if (is.null(response)) NA_integer_ else response$status_code,
      url = req$url,
      redirects = req$redirects,
      fetched_at = Sys.time(),
      elapsed = req$elapsed,
      error = message
    )
    if (!is.null(bar)) cli::cli_progress_update(id = bar)
  }

  step <- function(req, response, message) {
    if (is.null(response)) return(done(req, "unreachable", NULL, message))
    code <- response$status_code
    if (code >= 200L && code < 300L) return(done(req, "ok", response, NA_character_))
    if (code >= 300L && code < 400L) {
      target <- redirect_target(req$url, response$headers)
      if (is.na(target)) {
        return(done(req, "unavailable", response, "redirect without a usable Location"))
      }
      if (target %in% req$seen) {
        return(done(req, "unavailable", response, sprintf("redirect loop at %s", target)))
      }
      if (req$redirects == 5L) {
        return(done(req, "unavailable", response, "more than 5 redirects"))
      }
      req$url <- target
      req$host <- host_of(target)
      req$seen <- c(req$seen, target)
      req$redirects <- req$redirects + 1L
      state$waiting[[length(state$waiting) + 1L]] <- req
      return(invisible())
    }
    if (code >= 400L && code < 500L) return(done(req, "unavailable", response, NA_character_))
    done(req, "unreachable", response, NA_character_)
  }

  on.exit({
    for (handle in curl::multi_list(pool)) curl::multi_cancel(handle)
    if (!is.null(bar)) cli::cli_progress_done(id = bar)
  })
  pump()
  while (state$active > 0L || length(state$waiting) || state$next_site <= n) {
    curl::multi_run(pool = pool)
    pump()
  }
  results
}

# The absolute URL a redirect points at, or NA when its Location is missing
# or not an http(s) URL. Relative references are resolved against the
# request URL; curl removes dot segments itself.
redirect_target <- function(base, headers) {
  fields <- curl::parse_headers_list(headers)
  location <- fields[names(fields) == "location"]
  if (length(location) == 0L) return(NA_character_)
  ref <- trimws(location[[length(location)]])
  ref <- sub("#.*$", "", ref, useBytes = TRUE)
  if (!nzchar(ref)) return(NA_character_)
  scheme <- sub("://.*$", "", base, useBytes = TRUE)
  origin <- sub("^([^:]*://[^/?#]*).*$", "\\1", base, useBytes = TRUE)
  target <- if (grepl("^[A-Za-z][A-Za-z0-9+.-]*:", ref, useBytes = TRUE)) {
    ref
  } else if (startsWith(ref, "//")) {
    paste0(scheme, ":", ref)
  } else if (startsWith(ref, "/")) {
    paste0(origin, ref)
  } else if (startsWith(ref, "?")) {
    paste0(sub("[?#].*$", "", base, useBytes = TRUE), ref)
  } else {
    path <- sub("^[^:]*://[^/?#]*", "", sub("[?#].*$", "", base, useBytes = TRUE),
                useBytes = TRUE)
    paste0(origin, sub("[^/]*$", "", if (nzchar(path)) path else "/", useBytes = TRUE), ref)
  }
  if (!grepl("^https?://[^/?#]+", target, ignore.case = TRUE, useBytes = TRUE)) {
    return(NA_character_)
  }
  target
}
