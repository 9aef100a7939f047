# The intake: every source of bodies (text, files, folders, connections,
# fetches, archive files, URLs, surveys) comes in through this file, so that
# the size rule, the folder walk and the redirect chain are each written
# once.

# ---- the size rule ------------------------------------------------------

# The cap on a body's bytes for every source: text, files, folders,
# connections, fetches, archives and surveys. 4 MiB is more than the
# 500 KiB RFC 9309 asks crawlers to read at least and the 2 MiB the Bing
# reading looks at, so no reading is handed less than it would read, while
# a bomb or an endless stream costs no more than that.
default_max_bytes <- 4 * 2^20

# The byte cap of every source of bodies (text, files, folders,
# connections, fetches, archives, surveys): one rule, a whole number of
# bytes from 1 on or Inf, so that a cap accepted by one function is
# accepted by all and means the same there.
check_max_bytes <- function(x, arg = "max_bytes") {
  if (!is.numeric(x) || is.object(x) || length(x) != 1L || is.na(x) || x < 1 ||
      (is.finite(x) && x != floor(x))) {
    stop(sprintf("`%s` must be a whole number of bytes (1 or more) or Inf, not %s.", arg,
                 describe(x)), call. = FALSE)
  }
  as.double(x)
}

# The one way a body comes in, for every source: cut at `max_bytes` (`cut`
# says the source already stopped there), then told by its first bytes
# whether it is robots.txt at all. Images, gzip data, archives, PDF, JSON,
# XML and other binary data are no robots.txt a crawler could read: read as
# rules they would hold none and allow every URL, silently. They get the
# status "not_robots" and no bytes, but keep their size. A body over the
# cap is cut, marked `truncated`, with the reason in `error`, and the cut
# body is what the readings read, as a crawler reads what it fetched. For a
# list of raw bodies: parallel `bytes`, `status` ("ok" or "not_robots"),
# `truncated`, `error` (NA or why) and `size` (the bytes read).
#
# A server's answer (`answer = TRUE`: fetched, or captured in an archive) is
# not sniffed: a site that answers /robots.txt with 2xx has published those
# bytes as its robots.txt, and RFC 9309 has a crawler follow whatever rules
# they hold (none, for an image), as it reads an HTML page. The outcome
# table says so in the "not_robots" row.
intake_bodies <- function(bodies, cut = FALSE, max_bytes = default_max_bytes,
                          answer = FALSE) {
  n <- length(bodies)
  cut <- rep_len(as.logical(cut), n)
  over <- which(lengths(bodies) > max_bytes)
  if (length(over)) bodies[over] <- lapply(bodies[over], function(b) b[seq_len(max_bytes)])
  truncated <- cut
  truncated[over] <- TRUE
  size <- as.double(lengths(bodies))
  error <- rep(NA_character_, n)
  if (any(truncated)) error[truncated] <- cut_note(max_bytes)
  kind <- if (n && !answer) body_kinds(bodies) else character(n)
  other <- which(kind %in% not_robots_kinds)
  status <- rep("ok", n)
  status[other] <- "not_robots"
  error[other] <- join_notes(sprintf("not a robots.txt file (%s)", kind[other]), error[other])
  bodies[other] <- list(raw(0))
  list(bytes = bodies, status = status, truncated = truncated, error = error, size = size)
}

# Why a body is shorter than its source, in the same words everywhere.
cut_note <- function(max_bytes) {
  sprintf("body cut at max_bytes (%s bytes); the rest was not read",
          format(max_bytes, big.mark = ",", scientific = FALSE))
}

# Notes joined by "; ", NA left out.
join_notes <- function(a, b) {
  ifelse(is.na(a), b, ifelse(is.na(b), a, paste0(a, "; ", b)))
}

# robots_read() is asked for one thing at a time and says when it cut it
# (a fetch, an archive or a survey says so in their tables only). `what`
# starts the message ("`x` (path) holds").
warn_cut <- function(x, what, max_bytes) {
  if (isTRUE(x$truncated)) {
    n <- format(max_bytes, big.mark = ",", scientific = FALSE)
    warning(sprintf("%s more than `max_bytes` (%s) bytes: only the first %s were read.",
                    what, n, n), call. = FALSE)
  }
  x
}

not_robots_kinds <- c("image", "gzip", "archive", "pdf", "json", "xml", "binary")

# What each body is, by its first bytes (read in native code): "text",
# "empty", "html" (a page served or saved as robots.txt, which crawlers read
# as rules all the same), or one of `not_robots_kinds`: files that are no
# robots.txt at all.
body_kinds <- function(bodies) native_body_kinds(bodies)

# Connections need not know their size (pipes, sockets, decompressing
# connections): read in chunks until one comes back short, or one byte past
# `max_bytes`.
read_chunks <- function(con, max_bytes = Inf, chunk = 1048576L) {
  parts <- list()
  got <- 0
  repeat {
    n <- if (is.finite(max_bytes)) min(chunk, max_bytes + 1 - got) else chunk
    if (n <= 0) break
    part <- readBin(con, "raw", n)
    parts[[length(parts) + 1L]] <- part
    got <- got + length(part)
    if (length(part) < n) break
  }
  bytes <- if (length(parts) == 1L) parts[[1L]] else unlist(parts, use.names = FALSE)
  if (is.null(bytes)) bytes <- raw(0)
  truncated <- length(bytes) > max_bytes
  if (truncated) bytes <- bytes[seq_len(max_bytes)]
  list(bytes = bytes, truncated = truncated)
}

# The one careful way this package reads a file, for robots_read() and the
# survey alike. Only regular files are opened: a FIFO or a socket would
# block the reader (and a blocked read cannot be interrupted), and a device
# such as /dev/zero never ends. The bytes go into one vector of the file's
# size; a file that grew since it was looked at is read on to its end, in
# chunks (Ctrl-C is heard between them). At most `max_bytes`
# are kept, and `truncated` says whether more was there. Never an error and
# never a warning: the result is a list of `bytes` (NULL unless read),
# `truncated`, `status` (NA when read, else "read_error", "not_a_file") and
# `message` (what went wrong, for an error message). No connection is left
# open whatever happens.
read_file_bounded <- function(path, max_bytes = Inf, chunk = 1048576) {
  fail <- function(status, message) {
    list(bytes = NULL, truncated = FALSE, status = status, message = message)
  }
  type <- path_type(path)
  if (is.na(type)) return(fail("read_error", "names no existing file"))
  if (type == "link_loop") {
    return(fail("read_error", "is a chain of symbolic links that loops or is too long"))
  }
  if (type == "directory") return(fail("not_a_file", "is a directory, not a file"))
  if (type != "file") {
    what <- switch(type, FIFO = "a FIFO (named pipe)", socket = "a socket",
                   character_device = , block_device = "a device", type)
    return(fail("not_a_file", sprintf("is %s, not a regular file", what)))
  }
  # file() warns before it fails to open; leaving at the warning would skip
  # the freeing of the connection slot it took, so warnings are muffled and
  # only its error is caught.
  con <- tryCatch(withCallingHandlers(file(path, open = "rb"),
                                      warning = function(w) invokeRestart("muffleWarning")),
                  error = function(e) e)
  if (inherits(con, "error")) {
    return(fail("read_error", sprintf("could not be opened (%s)", conditionMessage(con))))
  }
  on.exit(close(con))
  size <- suppressWarnings(file.size(path))
  if (is.na(size)) size <- 0
  # One read of exactly the size, into the vector R returns: asking for
  # more would make readBin() copy the result down to what came. A regular
  # file gives its bytes without waiting, so the read is short.
  want <- min(size, max_bytes)
  bytes <- if (want > 0) readBin(con, "raw", want) else raw(0)
  # Shrunk since: what was there. Grew since, or more than the cap: read on
  # in chunks to the end or to one byte past the cap.
  if (length(bytes) < want) {
    return(list(bytes = bytes, truncated = FALSE, status = NA_character_,
                message = NA_character_))
  }
  filled <- length(bytes)
  more <- list()
  extra <- 0
  repeat {
    n <- if (is.finite(max_bytes)) min(chunk, max_bytes + 1 - filled - extra) else chunk
    if (n <= 0) break
    part <- readBin(con, "raw", n)
    if (length(part)) more[[length(more) + 1L]] <- part
    extra <- extra + length(part)
    if (length(part) < n) break
  }
  truncated <- filled + extra > max_bytes
  # Cut at the cap by the first read: no copy.
  if (truncated && filled == max_bytes) more <- list()
  if (length(more)) bytes <- c(bytes, unlist(more, use.names = FALSE))
  if (length(bytes) > max_bytes) bytes <- bytes[seq_len(max_bytes)]
  list(bytes = bytes, truncated = truncated, status = NA_character_, message = NA_character_)
}

# One file of a folder or of a survey, taken in as every body is; a file
# that cannot be read gets its status ("read_error", "not_a_file") and the
# reason, never an error. The fields of intake_bodies() for one body, with
# `bytes` NULL for a file not read.
intake_file <- function(path, max_bytes) {
  got <- read_file_bounded(path, max_bytes)
  if (!is.na(got$status)) {
    return(list(bytes = NULL, status = got$status, truncated = FALSE, error = got$message,
                size = NA_real_))
  }
  took <- intake_bodies(list(got$bytes), got$truncated, max_bytes)
  took$bytes <- took$bytes[[1L]]
  took
}

# What kind of thing a path names, following symbolic links: "file",
# "directory", "FIFO", "socket", "character_device", "block_device", NA
# when it names nothing (or nothing R can hand to the file system), and
# "link_loop" for a chain of links that loops or is too long.
path_type <- function(path) {
  resolved <- resolve_links(path)
  out <- rep("link_loop", length(path))
  known <- !is.na(resolved)
  info <- tryCatch(fs::file_info(resolved[known], follow = FALSE), error = function(e) NULL,
                   warning = function(w) NULL)
  out[known] <- if (is.null(info) || nrow(info) != sum(known)) NA_character_ else
    as.character(info$type)
  out
}

# Symbolic links followed here, one hop at a time and at most `hops` of
# them, rather than by the file system's own calls: a chain of links (or a
# link to /dev/stdin) must neither loop nor wait. NA where a chain is longer
# than `hops` or loops; the path itself where it is no link.
resolve_links <- function(path, hops = 20L) {
  vapply(path, function(p) {
    for (i in seq_len(hops + 1L)) {
      target <- tryCatch(Sys.readlink(p), error = function(e) NA_character_,
                         warning = function(w) NA_character_)
      if (is.na(target) || !nzchar(target)) return(p)
      p <- if (startsWith(target, "/")) target else file.path(dirname(p), target)
    }
    NA_character_
  }, "", USE.NAMES = FALSE)
}

# ---- the folder walk ----------------------------------------------------

# The one walk of a folder, for robots_read(folder) and the survey alike:
# every file in `dir` and below it whose name matches `pattern`, as paths
# relative to `dir`, sorted without the locale (so every machine lists
# them alike), with the archives (.warc, .warc.gz), which are read as the
# sites they hold, apart from the `files` read as bodies.
folder_files <- function(dir, pattern = NULL) {
  rel <- sort(list_files_below(dir, pattern), method = "radix")
  archive <- is_warc_name(rel)
  list(files = rel[!archive], archives = rel[archive])
}

# Names of WARC files, by their extension.
is_warc_name <- function(x) grepl("\\.warc(\\.gz)?$", x, ignore.case = TRUE)

# The files in `dir` and below it whose names match `pattern`, as paths
# relative to `dir`. Symbolic links to directories are not followed (one
# link to a parent would list every file again and again, two never end);
# links to files are listed like the files. Hidden entries are left out.
list_files_below <- function(dir, pattern = NULL) {
  found <- fs::dir_ls(dir, recurse = TRUE, all = FALSE, fail = FALSE)
  if (length(found) == 0L) return(character())
  found <- as.character(found)
  type <- as.character(fs::file_info(found, follow = FALSE)$type)
  links <- which(type %in% "symlink")
  if (length(links)) {
    # A link whose chain loops or names nothing is listed as a file, and
    # reading it says why it cannot be read.
    target <- path_type(found[links])
    type[links] <- ifelse(is.na(target) | target == "link_loop", "file", target)
  }
  found <- found[!(type %in% "directory")]
  prefix <- as.character(fs::path_tidy(dir))
  rel <- if (identical(prefix, ".")) found else substring(found, nchar(prefix) + 2L)
  if (!is.null(pattern)) rel <- rel[grepl(pattern, basename(rel))]
  rel
}

# ---- the redirect chain -------------------------------------------------

# The redirects that are followed (fetches and archives alike); any other
# 3xx is a redirect that cannot be followed.
redirect_codes <- c(301L, 302L, 303L, 307L, 308L)

# Redirects followed in a row before a site is given up on.
max_redirects <- 5L

# One hop of a redirect chain, for fetches and archives alike: a response
# with `code`, whose Location gave `target` (NA with the reason in the
# attribute "why" when it gave none), after the URLs `seen` and `hops`
# redirects. `error` is NULL to go on to `target`, else why the chain stops
# there: the site is then "unavailable", the reason in its `error`.
# `target` is only looked at for a code that is followed, so a caller may
# pass it unevaluated (R's lazy arguments).
redirect_step <- function(code, target, seen, hops) {
  error <- if (!code %in% redirect_codes) {
    sprintf("redirect not followed: HTTP %d is not a redirect that is followed", code)
  } else if (is.na(target)) {
    sprintf("redirect not followed: %s", attr(target, "why"))
  } else if (target %in% seen) {
    sprintf("redirect loop at %s", target)
  } else if (hops >= max_redirects) {
    sprintf("more than %d redirects", max_redirects)
  }
  list(target = if (is.null(error)) target else NA_character_, error = error)
}

# The absolute URL a redirect points at, or NA (with the reason as the
# attribute "why") when its Location is missing or unusable. Relative
# references are resolved against the request URL; curl removes dot
# segments itself. Spaces and bytes outside ASCII in the path and query are
# percent-encoded, as browsers do; the target must then be an http(s) URL
# whose origin url_origin() accepts, whatever else is wrong with it being
# one and the same outcome.
redirect_target <- function(base, fields) {
  unusable <- function(why) structure(NA_character_, why = why)
  location <- fields[names(fields) == "location"]
  if (length(location) == 0L) return(unusable("no Location"))
  ref <- trimws(location[[length(location)]])
  ref <- sub("#.*$", "", ref, useBytes = TRUE)
  if (!nzchar(ref)) return(unusable("empty Location"))
  shown <- show_string(ref)
  if (grepl("[[:cntrl:]]", ref, useBytes = TRUE)) {
    return(unusable(sprintf("Location %s holds control characters", shown)))
  }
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
  if (!grepl("^https?://", target, ignore.case = TRUE, useBytes = TRUE)) {
    return(unusable(sprintf("Location %s is not an http or https URL", shown)))
  }
  authority <- sub("^([^:]*://[^/?#]*).*$", "\\1", target, useBytes = TRUE)
  rest <- sub("^[^:]*://[^/?#]*", "", target, useBytes = TRUE)
  valid <- !grepl("%", authority, fixed = TRUE) &&
    !is.na(tryCatch(url_origin(authority), error = function(e) NA_character_))
  if (!valid) {
    return(unusable(sprintf("Location %s has no valid host name and port", shown)))
  }
  paste0(authority, percent_encode_unsafe(rest))
}

# Spaces, the delimiters browsers escape in a path ("<>`) and bytes outside
# ASCII, as %XX; every other byte as it is.
percent_encode_unsafe <- function(x) {
  bytes <- charToRaw(x)
  unsafe <- bytes >= as.raw(0x80) | bytes %in% charToRaw(" \"<>`")
  if (!any(unsafe)) return(x)
  parts <- vapply(bytes, rawToChar, "")
  parts[unsafe] <- sprintf("%%%02X", as.integer(bytes[unsafe]))
  paste(parts, collapse = "")
}

# ---- sites -------------------------------------------------------------

#' The origin of a URL
#'
#' The scheme, host and port of each URL, as [robots_fetch()] names its
#' results: scheme and host lower-cased (ASCII letters only), user name and
#' password dropped, and the port kept only when it is not the scheme's
#' default (80 for `http`, 443 for `https`). A bare host name is taken as
#' `https://`. Use it to pick each URL's site from the result of
#' `robots_fetch()`: `sites[url_origin(urls)]`. `NA` gives `NA`; a URL of
#' another scheme (`ftp://`, `mailto:`, `urn:`) is an error.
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
  urls <- check_character(urls, arg, allow_na = TRUE)
  # Cut in native code, the same way the readings find a URL's site.
  out <- native_url_origins(urls, TRUE)
  bad <- which(is.na(out) & !is.na(urls))
  if (length(bad)) {
    i <- bad[[1L]]
    x <- trimws(urls[[i]])
    # "mailto:a@b" and "urn:x" have a scheme without "//"; "site.example:8080"
    # is a host and a port.
    has_scheme <- grepl("^[A-Za-z][A-Za-z0-9+.-]*://", x, useBytes = TRUE)
    other_scheme <- !has_scheme && grepl("^[A-Za-z][A-Za-z0-9+.-]*:", x, useBytes = TRUE) &&
      !grepl("^[^:/?#]*:[0-9]*([/?#]|$)", x, useBytes = TRUE)
    scheme <- if (has_scheme || other_scheme) ascii_lower(sub(":.*$", "", x, useBytes = TRUE)) else "https"
    why <- if (!has_scheme && grepl("^https?:", x, ignore.case = TRUE, useBytes = TRUE)) {
      "is not a URL: an http(s) URL begins with \"http://\" or \"https://\""
    } else if (!(scheme %in% c("http", "https"))) {
      "is not an http or https URL"
    } else {
      "has no valid host name and port"
    }
    stop(sprintf("`%s[%d]` (%s) %s.", arg, i, show_string(urls[[i]]), why), call. = FALSE)
  }
  out
}
