#' The URLs a site's sitemaps list, and those its robots.txt blocks
#'
#' `robots_sitemap_urls()` reads the sitemaps each robots.txt lists in its
#' `Sitemap:` lines: XML sitemaps, sitemap index files (whose sitemaps are
#' read in turn), gzip-compressed sitemaps and plain-text sitemaps (one URL
#' a line). `robots_sitemap_blocked()` then asks the site's own robots.txt
#' about every URL found, and keeps those a crawler may not fetch: the
#' report a site owner knows from the search engines' consoles, per reading.
#'
#' Reading is bounded as the sitemaps protocol bounds a file (50,000 URLs,
#' 50 MB uncompressed) and by the arguments for how many files, how deep an
#' index may nest and how long the whole call may take. Every failure is a
#' value: each sitemap gets a status in the table `attr(, "sitemaps")`, and
#' a sitemap that fails costs only its own URLs.
#'
#' XML is read with the `xml2` package (install it to read XML sitemaps),
#' without fetching anything an XML file refers to.
#'
#' @section Sitemap statuses:
#' * `"ok"`: read;
#' * `"too_many_urls"`: more than `max_urls` URLs (the first `max_urls`
#'   are kept);
#' * `"too_large"`: more than `max_bytes` bytes, uncompressed (no URL is
#'   kept);
#' * `"not_sitemap"`: neither a sitemap, an index, nor a text file of URLs
#'   (an HTML page, XML of another kind, damaged XML or gzip data);
#' * `"http_error"`: an answer other than 2xx (the code in `http_status`);
#' * `"failed"`: no answer (a network error, a timeout; why in `error`);
#' * `"loop"`: an index lists a sitemap already read for the site;
#' * `"too_deep"`: an index nested deeper than `max_depth`;
#' * `"file_limit"`, `"time_limit"`: not read, as `max_files` sitemaps were
#'   read for the site already, or `timeout` has passed;
#' * `"not_absolute"`: a relative URL in a `Sitemap:` line or an index,
#'   which the protocol does not allow (not read);
#' * `"no_xml2"`: an XML sitemap, while the `xml2` package is not
#'   installed.
#'
#' @param sites Sites' robots.txt files: a `robots_list` from
#'   [robots_fetch()] (or one `robots` object), or site URLs or host names,
#'   which are fetched first.
#' @param max_urls Most URLs kept from one sitemap.
#' @param max_bytes Most bytes of one sitemap, uncompressed.
#' @param max_files Most sitemap files read for one site, index files
#'   included.
#' @param max_depth How deep sitemap index files may nest: 1 reads the
#'   sitemaps listed in robots.txt, 2 (the default) also those an index
#'   lists, and so on.
#' @param timeout Seconds the whole call may take; each request gets what
#'   remains, and sitemaps not begun by then get `"time_limit"`.
#' @param user_agent The User-Agent header sent; `NULL` for the package's
#'   own.
#' @return `robots_sitemap_urls()`: a data frame of class
#'   `robots_sitemap_urls`, one row per URL found: `site` (the robots.txt's
#'   name, its origin when fetched), `sitemap` (the file that lists it),
#'   `url`, `lastmod` (as written, `NA` when absent). The attribute
#'   `"sitemaps"` is a data frame with one row per sitemap met: `site`,
#'   `sitemap`, `parent` (the index that listed it, `NA` for robots.txt),
#'   `depth`, `kind` (`"urlset"`, `"index"`, `"text"`, `NA`), `status` (see
#'   the section), `http_status`, `bytes`, `urls` (how many it gave) and
#'   `error`. The attribute `"robots"` keeps the files, for
#'   `robots_sitemap_blocked()`.
#' @seealso [robots_sitemaps()] for the Sitemap lines themselves.
#' @export
#' @examples
#' \dontrun{
#' found <- robots_sitemap_urls("https://shop.example")
#' attr(found, "sitemaps")[c("sitemap", "status", "urls")]
#' robots_sitemap_blocked(found, c("*", "GPTBot", "bingbot"))
#' }
#'
#' # Without the network: a robots.txt whose sitemap cannot be had.
#' site <- robots_read(I("User-agent: *\nDisallow: /cart\nSitemap: /sitemap.xml\n"))
#' found <- robots_sitemap_urls(site)
#' attr(found, "sitemaps")[c("sitemap", "status")]
robots_sitemap_urls <- function(sites, max_urls = 50000L, max_bytes = 50 * 1024^2,
                                max_files = 100L, max_depth = 2L, timeout = 60,
                                user_agent = NULL) {
  max_urls <- check_count(max_urls)
  max_bytes <- check_max_bytes(max_bytes)
  max_files <- check_count(max_files)
  max_depth <- check_count(max_depth)
  timeout <- check_seconds(timeout)
  if (is.null(user_agent)) user_agent <- default_agent()
  user_agent <- check_string(user_agent)
  sites <- sitemap_sites(sites, user_agent)
  deadline <- Sys.time() + timeout
  names <- names(sites) %||% rep(NA_character_, length(sites))
  urls <- list()
  maps <- list()
  for (i in seq_along(sites)) {
    site <- sites[[i]]
    name <- if (is.na(names[i]) || names[i] == "") site$source else names[i]
    lines <- unique(robots_sitemaps(site)$url)
    got <- read_site_sitemaps(lines, list(max_urls = max_urls, max_bytes = max_bytes,
                                          max_files = max_files, max_depth = max_depth,
                                          deadline = deadline, user_agent = user_agent))
    urls[[i]] <- c(list(site = rep(name, length(got$urls$url))), got$urls)
    maps[[i]] <- c(list(site = rep(name, length(got$maps$sitemap))), got$maps)
  }
  stacked <- function(parts, columns) {
    out <- lapply(columns, function(name) {
      unlist(lapply(parts, `[[`, name), use.names = FALSE) %||% character()
    })
    names(out) <- columns
    out
  }
  out <- as_table(stacked(urls, c("site", "sitemap", "url", "lastmod")))
  status <- stacked(maps, c("site", "sitemap", "parent", "depth", "kind", "status",
                            "http_status", "bytes", "urls", "error"))
  for (name in c("depth", "http_status", "urls")) status[[name]] <- as.integer(status[[name]])
  status$bytes <- as.double(status$bytes)
  attr(out, "sitemaps") <- as_table(status)
  attr(out, "robots") <- sites
  class(out) <- c("robots_sitemap_urls", "data.frame")
  out
}

# The files of `sites`, as a robots_list: fetched when given as site URLs.
sitemap_sites <- function(sites, user_agent) {
  if (is_robots(sites)) return(new_robots_list(list(sites), sites$source))
  if (inherits(sites, "robots_list")) return(sites)
  if (is.character(sites) && !is.object(sites)) {
    check_character(sites, "sites", allow_na = FALSE)
    return(robots_fetch(sites, user_agent = user_agent, progress = FALSE))
  }
  stop(sprintf(paste0("`sites` must be site URLs, or robots.txt files from robots_fetch() ",
                      "or robots_read(), not %s."), describe(sites)), call. = FALSE)
}

# Reads the sitemaps of one site, breadth first from its Sitemap lines:
# every sitemap met gets a row in `maps`, every URL found a row in `urls`.
read_site_sitemaps <- function(lines, bounds) {
  queue <- data.frame(sitemap = lines, parent = rep(NA_character_, length(lines)),
                      depth = rep(1L, length(lines)), stringsAsFactors = FALSE)
  seen <- character()
  read <- 0L
  urls <- list(sitemap = list(), url = list(), lastmod = list())
  maps <- list()
  k <- 0L
  while (nrow(queue)) {
    item <- queue[1L, ]
    queue <- queue[-1L, , drop = FALSE]
    row <- list(sitemap = item$sitemap, parent = item$parent, depth = item$depth,
                kind = NA_character_, status = NA_character_, http_status = NA_integer_,
                bytes = NA_real_, urls = 0L, error = NA_character_)
    if (!grepl("^[Hh][Tt][Tt][Pp][Ss]?://", item$sitemap)) {
      row$status <- "not_absolute"
    } else if (item$sitemap %in% seen) {
      row$status <- "loop"
    } else if (item$depth > bounds$max_depth) {
      row$status <- "too_deep"
    } else if (read >= bounds$max_files) {
      row$status <- "file_limit"
    } else if (Sys.time() >= bounds$deadline) {
      row$status <- "time_limit"
    } else {
      seen <- c(seen, item$sitemap)
      read <- read + 1L
      got <- sitemap_get(item$sitemap, bounds)
      row[names(got$row)] <- got$row
      if (length(got$urls)) {
        if (identical(row$kind, "index")) {
          queue <- rbind(queue, data.frame(sitemap = got$urls, parent = item$sitemap,
                                           depth = item$depth + 1L, stringsAsFactors = FALSE))
        } else {
          k <- k + 1L
          urls$sitemap[[k]] <- rep(item$sitemap, length(got$urls))
          urls$url[[k]] <- got$urls
          urls$lastmod[[k]] <- got$lastmod
        }
      }
    }
    maps[[length(maps) + 1L]] <- row
  }
  flat <- function(x) unlist(x, use.names = FALSE) %||% character()
  columns <- c("sitemap", "parent", "depth", "kind", "status", "http_status", "bytes", "urls",
               "error")
  map_table <- lapply(columns, function(name) flat(lapply(maps, `[[`, name)))
  names(map_table) <- columns
  list(urls = list(sitemap = flat(urls$sitemap), url = flat(urls$url),
                   lastmod = flat(urls$lastmod)),
       maps = map_table)
}

# One sitemap fetched and read: its status row, its URLs (the sitemaps of
# an index) and their lastmod.
sitemap_get <- function(url, bounds) {
  left <- max(1, as.double(difftime(bounds$deadline, Sys.time(), units = "secs")))
  fetched <- sitemap_fetch(url, bounds$max_bytes, left, bounds$user_agent)
  row <- list(http_status = fetched$http_status, bytes = as.double(length(fetched$bytes)),
              error = fetched$error)
  none <- function(status, why = fetched$error) {
    list(row = c(row[c("http_status", "bytes")], list(status = status, error = why)),
         urls = character(), lastmod = character())
  }
  if (!is.na(fetched$status)) return(none(fetched$status))
  bytes <- fetched$bytes
  if (length(bytes) >= 2L && bytes[1L] == as.raw(0x1f) && bytes[2L] == as.raw(0x8b)) {
    bytes <- tryCatch(gunzip_capped(bytes, bounds$max_bytes), error = function(e) NULL)
    if (is.null(bytes)) return(none("not_sitemap", "damaged gzip data"))
    if (length(bytes) > bounds$max_bytes) {
      return(none("too_large", sprintf("over %s uncompressed", format_bytes(bounds$max_bytes))))
    }
    row$bytes <- as.double(length(bytes))
  }
  parsed <- sitemap_parse(bytes)
  if (!is.null(parsed$status)) return(none(parsed$status, parsed$error))
  n <- length(parsed$urls)
  status <- "ok"
  if (n > bounds$max_urls) {
    keep <- seq_len(bounds$max_urls)
    parsed$urls <- parsed$urls[keep]
    parsed$lastmod <- parsed$lastmod[keep]
    status <- "too_many_urls"
    row$error <- sprintf("%s URLs, over the %s kept", format(n, big.mark = ","),
                         format(bounds$max_urls, big.mark = ","))
  }
  row$kind <- parsed$kind
  row$status <- status
  row$urls <- length(parsed$urls)
  list(row = row, urls = parsed$urls, lastmod = parsed$lastmod)
}

# A sitemap's bytes, at most `max_bytes` of them after any content coding
# is undone (the transfer stops there). `status` is NA for a 2xx answer
# within the cap, else the sitemap's status.
sitemap_fetch <- function(url, max_bytes, timeout, user_agent) {
  h <- curl::new_handle(useragent = user_agent, followlocation = TRUE, maxredirs = 5L,
                        timeout = ceiling(timeout), connecttimeout = ceiling(min(timeout, 10)),
                        accept_encoding = "gzip")
  parts <- list()
  size <- 0
  over <- FALSE
  keep <- function(chunk) {
    size <<- size + length(chunk)
    if (size > max_bytes) {
      over <<- TRUE
      stop("over the byte cap")
    }
    parts[[length(parts) + 1L]] <<- chunk
  }
  # A failed connection is this sitemap's status; curl's warning about it
  # would only repeat it.
  answer <- tryCatch(suppressWarnings(curl::curl_fetch_stream(url, keep, handle = h)),
                     error = function(e) e)
  fail <- function(status, why, code = NA_integer_) {
    list(status = status, http_status = as.integer(code), bytes = raw(0), error = why)
  }
  code <- tryCatch(curl::handle_data(h)$status_code, error = function(e) NA_integer_)
  if (over) {
    return(fail("too_large", sprintf("over %s uncompressed", format_bytes(max_bytes)), code))
  }
  if (inherits(answer, "error")) return(fail("failed", conditionMessage(answer)))
  code <- answer$status_code
  if (!(code %in% 200:299)) return(fail("http_error", sprintf("HTTP %d", code), code))
  list(status = NA_character_, http_status = as.integer(code),
       bytes = unlist(parts, use.names = FALSE) %||% raw(0), error = NA_character_)
}

# The URLs of a sitemap's bytes: an XML urlset or sitemap index (read with
# xml2), else a text file of absolute URLs. `status` is set when the bytes
# are none of these.
sitemap_parse <- function(bytes) {
  text <- rawToChar(bytes[bytes != as.raw(0L)])
  Encoding(text) <- "UTF-8"
  # XML opens with "<", after a byte-order mark and blanks.
  head <- bytes[seq_len(min(length(bytes), 512L))]
  if (length(head) >= 3L && identical(head[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) head <- head[-(1:3)]
  head <- head[!(head %in% as.raw(c(0x20, 0x09, 0x0a, 0x0d)))]
  if (length(head) && head[[1L]] == as.raw(0x3c)) {
    if (!requireNamespace("xml2", quietly = TRUE)) {
      return(list(status = "no_xml2", error = "the xml2 package is needed to read XML sitemaps"))
    }
    doc <- tryCatch(xml2::read_xml(bytes, options = "NONET"), error = function(e) e)
    if (inherits(doc, "error")) {
      return(list(status = "not_sitemap", error = paste("not XML:", conditionMessage(doc))))
    }
    root <- xml2::xml_name(doc)
    kind <- c(urlset = "urlset", sitemapindex = "index")[root]
    if (is.na(kind)) {
      return(list(status = "not_sitemap", error = sprintf("XML whose root is <%s>", root)))
    }
    entry <- if (kind == "index") "sitemap" else "url"
    nodes <- xml2::xml_find_all(doc, sprintf("/*/*[local-name()='%s']", entry))
    value <- function(child) {
      found <- xml2::xml_find_first(nodes, sprintf("./*[local-name()='%s']", child))
      out <- trimws(xml2::xml_text(found))
      out[is.na(found) | !nzchar(out)] <- NA_character_
      out
    }
    loc <- value("loc")
    lastmod <- value("lastmod")
    keep <- !is.na(loc)
    return(list(kind = unname(kind), urls = loc[keep], lastmod = lastmod[keep]))
  }
  lines <- trimws(strsplit(text, "\r\n|\n|\r", useBytes = TRUE)[[1L]])
  urls <- lines[grepl("^[Hh][Tt][Tt][Pp][Ss]?://[^[:space:]]+$", lines, useBytes = TRUE)]
  if (!length(urls)) return(list(status = "not_sitemap", error = "no URL, and not XML"))
  list(kind = "text", urls = urls, lastmod = rep(NA_character_, length(urls)))
}

#' @rdname robots_sitemap_urls
#' @param x For `robots_sitemap_blocked()`: the result of
#'   `robots_sitemap_urls()`, or `sites` as it takes them.
#' @param agent Crawler names (product tokens such as `"GPTBot"`), asked of
#'   every reading.
#' @param readings The readings to ask: any of `"rep"`, `"yandex"`, `"bing"`.
#' @param ... For `robots_sitemap_blocked()`: passed to
#'   `robots_sitemap_urls()` when `x` is not its result.
#' @return `robots_sitemap_blocked()`: a data frame of class
#'   `robots_sitemap_blocked`, one row per (sitemap URL, crawler, reading)
#'   whose verdict is a disallow: `site`, `sitemap`, `url`, `agent`,
#'   `reading`, `line`, `rule`, `status`. The attribute `"counts"` has, per
#'   (crawler, reading), the URLs `asked` and those `blocked`; it prints
#'   first.
#' @export
robots_sitemap_blocked <- function(x, agent = "*", readings = c("rep", "yandex", "bing"), ...) {
  if (!inherits(x, "robots_sitemap_urls")) x <- robots_sitemap_urls(x, ...)
  agent <- check_agents(agent)
  readings <- check_readings(readings)
  sites <- attr(x, "robots")
  site_names <- names(sites) %||% vapply(unclass(sites), `[[`, "", "source")
  # Each URL is asked of the robots.txt that listed its sitemap.
  bodies <- unclass(sites)[match(x$site, site_names)]
  names(bodies) <- NULL
  v <- if (nrow(x)) robots_verdicts(bodies, x$url, agent, readings, pairing = "each") else NULL
  rows <- if (is.null(v)) integer() else (seq_len(nrow(v)) - 1L) %/% (length(agent) * length(readings)) + 1L
  blocked <- if (is.null(v)) logical() else v$allowed %in% FALSE
  counts <- expand.grid(reading = readings, agent = agent, stringsAsFactors = FALSE)[c("agent", "reading")]
  key <- paste(counts$agent, counts$reading, sep = "\r")
  vkey <- if (is.null(v)) character() else paste(v$agent, v$reading, sep = "\r")
  counts$asked <- tabulate(match(vkey[!(v$status %in% "unsupported_crawler")], key), length(key))
  counts$blocked <- tabulate(match(vkey[blocked], key), length(key))
  pick <- which(blocked)
  out <- as_table(list(site = x$site[rows[pick]], sitemap = x$sitemap[rows[pick]],
                       url = x$url[rows[pick]], agent = v$agent[pick] %||% character(),
                       reading = v$reading[pick] %||% character(),
                       line = v$line[pick] %||% integer(), rule = v$rule[pick] %||% character(),
                       status = v$status[pick] %||% character()))
  attr(out, "counts") <- as_table(as.list(counts))
  class(out) <- c("robots_sitemap_blocked", "data.frame")
  out
}

#' @export
print.robots_sitemap_urls <- function(x, ...) {
  maps <- attr(x, "sitemaps")
  if (!is.null(maps) && "site" %in% names(x)) {
    tally <- table(maps$status)
    cat(sprintf("<robots_sitemap_urls> %s from %s (%s)\n", plural(nrow(x), "URL"),
                plural(nrow(maps), "sitemap"),
                paste(tally, names(tally), collapse = ", ")))
  }
  print(structure(x, class = "data.frame", sitemaps = NULL, robots = NULL), ...)
  invisible(x)
}

#' @export
print.robots_sitemap_blocked <- function(x, ...) {
  counts <- attr(x, "counts")
  if (!is.null(counts)) {
    cat("<robots_sitemap_blocked> sitemap URLs a crawler may not fetch\n")
    asked <- counts$asked > 0L
    cat(sprintf("  %-20s %-7s %s of %s blocked\n", counts$agent[asked], counts$reading[asked],
                format(counts$blocked[asked], big.mark = ","),
                format(counts$asked[asked], big.mark = ",")), sep = "")
  }
  print(structure(x, class = "data.frame", counts = NULL), ...)
  invisible(x)
}
