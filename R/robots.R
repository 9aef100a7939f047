# The "robots" object: one robots.txt body with where it came from and, when
# it was fetched, the HTTP outcome that decides how crawlers must read it.
# A set of them is a "robots_list": a named list, because each site keeps
# its exact bytes (a raw vector does not sit well in a data frame column)
# and `sites[["https://example.com"]]` reads naturally; as.data.frame() gives
# the one-row-per-site table for looking at the outcomes.

# The one constructor of robots objects, whatever the source (text, a file,
# a fetch, an archive capture): every field is always present, in this
# order and with this type, so that code reading an object never tests for
# a missing field and as.data.frame() gives the same columns from every
# source.
#   truncated  TRUE when a byte cap cut the body (why, in `error`);
#   html       whether the body looks like an HTML page (a fetch also
#              counts a text/html Content-Type), computed here unless given;
#   captures   the robots.txt captures an archive held for the site (NA
#              unless read from an archive);
#   size       the bytes read, which a body that is no robots.txt keeps
#              without its bytes.
new_robots <- function(bytes, source, status = "ok", http_status = NA_integer_,
                       url = NA_character_, redirects = NA_integer_,
                       fetched_at = NA_real_, elapsed = NA_real_,
                       error = NA_character_, from_cache = FALSE, truncated = FALSE,
                       html = NA, captures = NA_integer_, size = length(bytes)) {
  if (is.na(html)) html <- status == "ok" && length(bytes) > 0L && looks_like_html(bytes, list())
  structure(
    list(
      bytes = bytes,
      source = as.character(source),
      status = status,
      http_status = as.integer(http_status),
      url = as.character(url),
      redirects = as.integer(redirects),
      fetched_at = as.POSIXct(fetched_at, origin = "1970-01-01"),
      elapsed = as.double(elapsed),
      size = as.double(size),
      error = as.character(error),
      from_cache = isTRUE(from_cache),
      truncated = isTRUE(truncated),
      html = isTRUE(html),
      captures = as.integer(captures)
    ),
    class = "robots"
  )
}

# The fields of every robots object, in order (the columns of
# as.data.frame() after `name`, without the bytes).
robots_fields <- c("source", "status", "http_status", "url", "redirects", "size", "elapsed",
                   "fetched_at", "error", "from_cache", "truncated", "html", "captures")

new_robots_list <- function(items, names = NULL) {
  if (!is.null(names)) names(items) <- names
  structure(items, class = "robots_list")
}

is_robots <- function(x) inherits(x, "robots")

# Lines, groups and sitemaps as the REP parser sees them, from the compiled
# policy: the same counts the policy's own print shows.
robots_counts <- function(bytes) {
  if (length(bytes) == 0L) return(c(lines = 0, groups = 0, sitemaps = 0))
  pointer <- native_rep_policy_compile(bytes)
  stats <- native_rep_policy_stats(pointer)
  info <- native_rep_policy_info(pointer, "*")
  c(lines = text_lines(stats$lines, bytes), groups = stats$groups,
    sitemaps = sum(info$type == "sitemap"))
}

# Lines as people count them: the parser also reports the empty line after
# a closing line break, which no editor shows.
text_lines <- function(parsed_lines, bytes) {
  n <- length(bytes)
  if (n == 0L) return(0)
  parsed_lines - (bytes[n] == as.raw(0x0a) || bytes[n] == as.raw(0x0d))
}

format_bytes <- function(size) {
  if (is.na(size)) return("NA")
  units <- c("bytes", "KiB", "MiB", "GiB")
  k <- if (size < 1024) 1L else min(4L, floor(log(size, 1024)) + 1L)
  if (k == 1L) return(sprintf("%s bytes", format(size, big.mark = ",")))
  sprintf("%.1f %s", size / 1024^(k - 1L), units[k])
}

#' Print and convert robots objects
#'
#' A `robots` object (from [robots_read()] or [robots_fetch()]) prints its
#' source, its status and, for a body, its size and how many lines,
#' User-agent groups and sitemaps the REP parser finds in it. A fetched
#' object also shows the HTTP status, the final URL after redirects and when
#' it was fetched.
#'
#' `as.raw()` gives the exact bytes. `as.character()` gives them as one
#' string marked UTF-8, and stops when they are not valid UTF-8 or hold a NUL
#' byte: use `as.raw()` for such bodies, which every reading takes as well.
#' An object without a body (status `"unavailable"` or `"unreachable"`)
#' gives `raw(0)` and `""`.
#'
#' @param x A `robots` object, or a `robots_list` for the list methods.
#' @param ... Unused.
#' @return `format()`: a character vector, one element per printed line.
#'   `print()`: `x`, invisibly. `as.raw()`: a raw vector. `as.character()`:
#'   a single string.
#' @seealso [robots_read()], [robots_fetch()], [as.data.frame.robots_list()].
#' @name robots-methods
#' @examples
#' shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#' shop
#' head(as.raw(shop))
#' cat(as.character(shop))
#'
#' latin1 <- robots_read(as.raw(c(0x44, 0x69, 0x73, 0x61, 0x6c, 0x6c, 0x6f, 0x77, 0x3a,
#'                                0x20, 0x2f, 0x63, 0x61, 0x66, 0xe9)))
#' try(as.character(latin1))
NULL

#' @rdname robots-methods
#' @export
format.robots <- function(x, ...) {
  head <- sprintf("<robots> %s", x$source)
  status <- x$status
  meaning <- if (status == "ok") NA_character_ else outcome_meaning(status)
  if (!is.na(meaning)) {
    status <- sprintf("%s (%s)", status, meaning)
  }
  out <- c(head, paste0("status:    ", status))
  if (!is.na(x$http_status) || !is.na(x$fetched_at) || !is.na(x$error)) {
    http <- if (is.na(x$http_status)) "no response" else paste("HTTP", x$http_status)
    if (!is.na(x$redirects) && x$redirects > 0L) {
      http <- sprintf("%s after %d redirect%s", http, x$redirects,
                      if (x$redirects == 1L) "" else "s")
    }
    out <- c(out, paste0("fetched:   ", http))
    if (!is.na(x$url)) out <- c(out, paste0("url:       ", x$url))
    if (!is.na(x$fetched_at)) {
      when <- format(x$fetched_at, "%Y-%m-%d %H:%M:%S %Z")
      if (!is.na(x$elapsed)) when <- sprintf("%s in %.2f s", when, x$elapsed)
      if (isTRUE(x$from_cache)) when <- paste(when, "(from the cache)")
      out <- c(out, paste0("at:        ", when))
    }
    if (!is.na(x$error)) out <- c(out, paste0("error:     ", x$error))
  }
  if (x$status == "ok") {
    counts <- robots_counts(x$bytes)
    out <- c(out, sprintf("body:      %s, %s, %s, %s", format_bytes(x$size),
                          plural(counts[["lines"]], "line"),
                          plural(counts[["groups"]], "group"),
                          plural(counts[["sitemaps"]], "sitemap")))
    if (isTRUE(x$truncated)) out <- c(out, "           cut at the byte cap: the rest was not read")
    if (isTRUE(x$html)) out <- c(out, "           looks like an HTML page, not robots.txt")
  }
  out
}

#' @rdname robots-methods
#' @export
print.robots <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname robots-methods
#' @export
as.raw.robots <- function(x) x$bytes

#' @rdname robots-methods
#' @export
as.character.robots <- function(x, ...) {
  bytes <- x$bytes
  if (any(bytes == as.raw(0L))) {
    stop(sprintf(paste0("The body of %s holds a NUL byte, which an R string cannot hold. ",
                        "Use as.raw() for its exact bytes."), x$source), call. = FALSE)
  }
  text <- rawToChar(bytes)
  if (!validUTF8(text)) {
    stop(sprintf(paste0("The body of %s is not valid UTF-8. Use as.raw() for its exact ",
                        "bytes, or iconv() them from the encoding it was written in."),
                 x$source), call. = FALSE)
  }
  Encoding(text) <- "UTF-8"
  text
}

#' @rdname robots-methods
#' @export
as.data.frame.robots <- function(x, ...) {
  as.data.frame(new_robots_list(list(x), x$source), ...)
}

#' A set of robots.txt bodies, one per site
#'
#' [robots_fetch()] returns a `robots_list`: a list of [robots][robots-methods]
#' objects named by the origin of each site (by the path for several files
#' from [robots_read()]). Index it like a list (`sites[["https://site.example"]]`,
#' `sites[1:2]`); `as.data.frame()` gives one row per site with its outcome,
#' and `print()` shows that table.
#'
#' @param x A `robots_list`.
#' @param i Elements to keep, as for a list.
#' @param row.names,optional Unused, for the generic.
#' @param ... For `c()`: `robots` objects or `robots_list`s to combine.
#'   Otherwise unused.
#' @return `as.data.frame()`: a data frame with one row per site and the
#'   columns `name`, `source`, `status`, `http_status`, `url` (final URL),
#'   `redirects`, `size` (bytes), `elapsed` (seconds), `fetched_at`, `error`,
#'   `from_cache`, `truncated` (the body was cut at a byte cap), `html`
#'   (the body looks like an HTML page, or a fetch said it is one) and
#'   `captures` (how many robots.txt captures an archive held for the site;
#'   `NA` for other sources): the same columns, of the same types, whatever
#'   the objects came from. `[` and `c()`: a `robots_list`.
#' @seealso [robots_fetch()], [robots_read()].
#' @export
#' @examples
#' paths <- system.file("extdata", c("shop.txt", "messy.txt"), package = "ruleward")
#' sites <- robots_read(paths)
#' sites
#' as.data.frame(sites)[c("status", "size")]
#' sites[2]
#' c(sites, robots_read(I("User-agent: *\nDisallow: /\n")))
as.data.frame.robots_list <- function(x, row.names = NULL, optional = FALSE, ...) {
  template <- new_robots(raw(0), NA_character_, html = FALSE)
  nm <- names(x)
  if (is.null(nm)) nm <- rep("", length(x))
  out <- list(name = nm)
  for (f in robots_fields) {
    value <- lapply(unclass(x), function(item) item[[f]] %||% template[[f]])
    out[[f]] <- if (length(value)) do.call(c, unname(value)) else template[[f]][0]
  }
  out$fetched_at <- as.POSIXct(as.double(out$fetched_at), origin = "1970-01-01")
  as.data.frame(out, stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.robots_list
#' @export
format.robots_list <- function(x, ...) {
  n <- length(x)
  table <- as.data.frame(x)
  # Every status is counted, in the order of the outcome table.
  tally <- table(factor(table$status, robots_statuses()))
  tally <- tally[tally > 0L]
  head <- sprintf("<robots_list> %d site%s%s", n, if (n == 1L) "" else "s",
                  if (n) paste0(": ", paste(tally, names(tally), collapse = ", ")) else "")
  # Read from archives: what the files hold, and what of it could not be
  # read (a site has no row for a record whose URL could not be read).
  records <- attr(x, "records")
  if (!is.null(records)) {
    problems <- attr(x, "problems")
    bad <- if (is.null(problems)) 0L else sum(!is.na(problems$record))
    head <- c(head, sprintf("from %s, %s unreadable (attr(, \"problems\"))",
                            plural(records, "archive record"), format(bad, big.mark = ",")))
  }
  if (n == 0L) return(head)
  shown <- data.frame(
    name = table$name,
    status = table$status,
    http = ifelse(is.na(table$http_status), "", table$http_status),
    size = vapply(table$size, format_bytes, ""),
    note = ifelse(is.na(table$error), ifelse(table$from_cache, "from the cache", ""),
                  table$error),
    stringsAsFactors = FALSE
  )
  lines <- utils::capture.output(print(shown, right = FALSE, row.names = FALSE))
  c(head, lines)
}

#' @rdname as.data.frame.robots_list
#' @export
print.robots_list <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname as.data.frame.robots_list
#' @export
`[.robots_list` <- function(x, i) {
  new_robots_list(unclass(x)[i])
}

#' @rdname as.data.frame.robots_list
#' @export
c.robots_list <- function(...) {
  combine_robots(list(...))
}

#' @rdname as.data.frame.robots_list
#' @export
c.robots <- function(...) {
  combine_robots(list(...))
}

# Each argument adds its elements (a robots_list) or itself (a robots
# object, named by its source unless the call names it).
combine_robots <- function(args) {
  given <- names(args)
  parts <- lapply(seq_along(args), function(k) {
    item <- args[[k]]
    if (inherits(item, "robots_list")) return(unclass(item))
    if (!is_robots(item)) {
      stop(sprintf("Only robots objects and robots_lists can be combined, not %s.",
                   describe(item)), call. = FALSE)
    }
    name <- if (!is.null(given) && nzchar(given[k])) given[k] else item$source
    stats::setNames(list(item), name)
  })
  new_robots_list(do.call(c, parts))
}
# A page rather than rules: a Content-Type of HTML, or a body that opens
# like one (after a byte-order mark and blanks).
looks_like_html <- function(bytes, fields) {
  type <- unlist(fields[names(fields) == "content-type"], use.names = FALSE)
  if (length(type) && any(grepl("^[[:space:]]*(text/html|application/xhtml[+]xml)", type,
                                ignore.case = TRUE, useBytes = TRUE))) {
    return(TRUE)
  }
  body_kinds(list(bytes)) == "html"
}

# A "robots" object made by hand (or changed) may lack what the readings
# use: its bytes and a known outcome. Outcomes other than "ok" decide the
# rows: "unavailable" allows, "unreachable" disallows, and the others
# (an archive without the answer) leave them unevaluated.
check_robots_object <- function(x, at) {
  status <- x$status
  if (!is.raw(x$bytes) || !is.character(status) || length(status) != 1L ||
      !(status %in% robots_statuses())) {
    stop(sprintf(paste0("`%s` is a robots object without raw `bytes` and a known `status` ",
                        "(\"ok\", \"unavailable\", \"unreachable\", ...): make robots objects ",
                        "with robots_read(), robots_fetch() or robots_read_warc()."), at),
         call. = FALSE)
  }
  invisible(x)
}

# A policy is a plain list that anyone can change or craft (a saved one is
# read back from a file): before it is used, its bytes must be a raw
# vector, and its `compiled` field an environment of its own, since the
# compiled form is written into it: a global or a package environment there
# would have its variables overwritten. Returns `x`.
check_policy_object <- function(x, at) {
  bytes <- x$bytes
  if (!is.raw(bytes)) {
    stop(sprintf(paste0("`%s` is a compiled policy without raw `bytes` (it holds %s): compile ",
                        "the body again with rep_compile()."), at, describe(bytes)), call. = FALSE)
  }
  compiled <- x$compiled
  status <- x$status
  if (!is_policy_env(compiled) ||
      !(is.null(status) || is.character(status) && length(status) == 1L &&
          status %in% robots_statuses())) {
    stop(sprintf(paste0("`%s` is not a policy made by rep_compile() (its `compiled` or ",
                        "`status` field was changed): compile its bytes again with ",
                        "rep_compile(as.raw(...))."), at), call. = FALSE)
  }
  invisible(x)
}

# Only such an environment is written into. Of R's shared environments only
# the base environment is enclosed by the empty one (the global one and
# every package and namespace environment lie above the base), so this
# refuses them all, and still takes policies saved by earlier versions.
is_policy_env <- function(x) {
  is.environment(x) && !identical(x, emptyenv()) && !identical(x, baseenv()) &&
    identical(parent.env(x), emptyenv())
}

