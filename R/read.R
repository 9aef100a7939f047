#' Read robots.txt bodies from files or connections, byte for byte
#'
#' Reads the exact bytes of a robots.txt file: a byte-order mark, CR and
#' CR LF line ends, NUL bytes and text in any encoding reach the readings
#' unchanged. The three readings differ on exactly such bytes, and
#' `readLines()` drops a byte-order mark and the CR of CR LF, so read files
#' with `robots_read()` rather than pasting lines together.
#'
#' @param x What to read:
#'   * a character vector of file paths: one body per file;
#'   * a connection: read in binary from where it stands (a connection that
#'     is not open is opened in `"rb"` mode and closed again, so an
#'     `encoding` given to [file()] changes nothing). A connection opened in
#'     text mode cannot give bytes: its lines (re-encoded, when the
#'     connection has an `encoding`) are read and joined with line feeds,
#'     with a warning;
#'   * literal text wrapped in [I()], or a raw vector: taken as the body
#'     itself;
#'   * a `robots` object or `robots_list`, returned as it is.
#' @return One path, a connection, a single text or a raw vector give a
#'   `robots` object; several paths (or texts) give a `robots_list` named by
#'   the paths. The object holds the fields
#'   * `bytes`: the body, a raw vector;
#'   * `source`: the path, the connection's description, `"<text>"` or
#'     `"<raw>"`;
#'   * `status`: `"ok"`;
#'   * `size`: the number of bytes;
#'   * `http_status`, `url`, `redirects`, `fetched_at`, `elapsed`, `error`:
#'     `NA`, as nothing was fetched; `from_cache`: `FALSE`.
#'
#' Every reading function takes these objects wherever it takes a body.
#' @seealso [robots_fetch()] to get robots.txt from sites;
#'   [robots-methods] to print and convert the objects.
#' @export
#' @examples
#' path <- system.file("extdata", "shop.txt", package = "ruleward")
#' shop <- robots_read(path)
#' shop
#' rep_validate(as.raw(shop))[1:3, 1:4]
#'
#' # A byte-order mark and CR LF line ends stay as they are.
#' crlf <- tempfile(fileext = ".txt")
#' writeBin(as.raw(c(0xef, 0xbb, 0xbf, charToRaw("User-agent: *\r\nDisallow: /x\r\n"))), crlf)
#' as.raw(robots_read(crlf))[1:6]
#'
#' # Several files at once, or a connection.
#' robots_read(system.file("extdata", c("shop.txt", "messy.txt"), package = "ruleward"))
#' con <- gzcon(rawConnection(memCompress(charToRaw("Disallow: /\n"), "gzip")))
#' robots_read(con)
#' close(con)
#'
#' # Text given directly.
#' robots_read(I("User-agent: *\nDisallow: /private\n"))
robots_read <- function(x) {
  if (is_robots(x) || inherits(x, "robots_list")) return(x)
  if (inherits(x, "connection")) {
    source <- summary(x)$description
    return(new_robots(read_connection(x), source))
  }
  if (is.raw(x)) return(new_robots(x, "<raw>"))
  if (is.character(x) && inherits(x, "AsIs")) {
    if (anyNA(x)) stop("`x` must not contain NA.", call. = FALSE)
    items <- lapply(x, function(text) new_robots(charToRaw(text), "<text>"))
    return(if (length(items) == 1L) items[[1L]] else new_robots_list(items, rep("<text>", length(x))))
  }
  if (!is.character(x) || is.object(x)) {
    stop(sprintf(paste0("`x` must be file paths, a connection, text wrapped in I() or a raw ",
                        "vector, not %s."), describe(x)), call. = FALSE)
  }
  if (length(x) == 0L) stop("`x` must name at least one file.", call. = FALSE)
  check_paths(x, "x")
  items <- lapply(x, function(path) new_robots(read_file(path), path))
  if (length(items) == 1L) items[[1L]] else new_robots_list(items, x)
}

# Each path must name an existing regular file; the message says what the
# string looks like instead, since a body or a URL given here is the usual
# mistake.
check_paths <- function(x, arg) {
  for (i in seq_along(x)) {
    path <- x[[i]]
    at <- if (length(x) == 1L) sprintf("`%s`", arg) else sprintf("`%s[%d]`", arg, i)
    if (is.na(path)) stop(sprintf("%s must be a file path, not NA.", at), call. = FALSE)
    if (has_line_break(path)) {
      stop(sprintf(paste0("%s holds a line break: it looks like robots.txt text, not a ",
                          "path. Wrap text in I() to read it as a body."), at), call. = FALSE)
    }
    if (looks_like_url(path)) {
      stop(sprintf("%s is a URL (%s), not a file: fetch it with robots_fetch().",
                   at, show_string(path)), call. = FALSE)
    }
    # A string R cannot hand to the file system (marked "bytes", or longer
    # than a path can be) names no file.
    if (!isTRUE(tryCatch(file.exists(path), error = function(e) FALSE,
                         warning = function(w) FALSE))) {
      stop(sprintf("%s names no existing file: %s.", at, show_string(path)), call. = FALSE)
    }
    if (dir.exists(path)) {
      stop(sprintf("%s is a directory, not a file: %s.", at, show_string(path)), call. = FALSE)
    }
  }
  invisible(x)
}

read_file <- function(path) {
  con <- file(path, open = "rb")
  on.exit(close(con))
  read_chunks(con)
}

read_connection <- function(con) {
  if (!isOpen(con)) {
    # open() in "rb" mode reads compressed files as they are stored, and a
    # binary connection is the only kind readBin() reads from.
    open(con, "rb")
    on.exit(close(con))
    return(read_chunks(con))
  }
  if (summary(con)$text == "binary") return(read_chunks(con))
  # R re-encodes the text of a connection opened with `encoding =` as it
  # reads lines, and the connection does not tell whether it was.
  warning(paste0("`x` is a connection opened in text mode, which gives lines, not bytes: ",
                 "line ends, a byte-order mark and text re-encoded from the connection's ",
                 "`encoding` may differ from the file. Open it with \"rb\", or give the ",
                 "path, to read the exact bytes."), call. = FALSE)
  lines <- readLines(con, warn = FALSE)
  if (length(lines) == 0L) return(raw(0))
  charToRaw(paste0(paste(lines, collapse = "\n"), "\n"))
}

# Connections need not know their size (pipes, sockets, decompressing
# connections): read in chunks until one comes back short.
read_chunks <- function(con, chunk = 1048576L) {
  parts <- list()
  repeat {
    part <- readBin(con, "raw", chunk)
    parts[[length(parts) + 1L]] <- part
    if (length(part) < chunk) break
  }
  if (length(parts) == 1L) parts[[1L]] else do.call(c, parts)
}

has_line_break <- function(x) grepl("[\n\r]", x, useBytes = TRUE)

looks_like_url <- function(x) grepl("^[[:space:]]*https?://", x, ignore.case = TRUE, useBytes = TRUE)

# Called where one body or several bodies are expected (the shared input
# helper of the readings) to stop the silent mistake of a path or a URL
# taken as a one-line robots.txt, which allows every URL. An element is
# refused when it holds no line break and either starts with http:// or
# https:// or names an existing file (not a directory: "/" is a plausible
# one-line body). Elements with a line break and NA elements pass. Returns
# `x` invisibly.
check_not_path_or_url <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.character(x)) return(invisible(x))
  one_line <- !is.na(x) & !has_line_break(x)
  at <- function(i) if (length(x) == 1L) sprintf("`%s`", arg) else sprintf("`%s[%d]`", arg, i)
  url <- which(one_line & looks_like_url(x))
  if (length(url)) {
    i <- url[1L]
    stop(sprintf(paste0("%s is a URL (%s), not a robots.txt body. Fetch the site's ",
                        "robots.txt with robots_fetch(), and pass its result."),
                 at(i), show_string(x[[i]])), call. = FALSE)
  }
  candidates <- which(one_line & nzchar(x))
  if (length(candidates)) {
    # A string that is no valid path for this system (odd bytes, too long)
    # cannot be a file.
    is_file <- vapply(x[candidates], function(p) {
      isTRUE(tryCatch(file.exists(p) && !dir.exists(p), error = function(e) FALSE,
                      warning = function(w) FALSE))
    }, logical(1), USE.NAMES = FALSE)
    if (any(is_file)) {
      i <- candidates[is_file][1L]
      stop(sprintf(paste0("%s is the path of a file (%s), not a robots.txt body. Read ",
                          "it with robots_read(), which keeps its bytes exactly, and pass ",
                          "the result."), at(i), show_string(x[[i]])), call. = FALSE)
    }
  }
  invisible(x)
}

# Called where several bodies are accepted, to refuse the lines of one file
# (readLines() output) given as if each line were a body: every line would
# be read as a robots.txt of its own and everything allowed. A character
# vector is refused when it has two or more elements, none holds a line
# break, and among them are both a User-agent line and an Allow or Disallow
# line (keys matched ignoring ASCII case and leading blanks). A set of real
# one-line bodies never looks like that: a lone rule line belongs to no
# group. Returns `x` invisibly.
check_not_lines <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.character(x) || length(x) < 2L) return(invisible(x))
  known <- x[!is.na(x)]
  if (any(has_line_break(known))) return(invisible(x))
  key <- function(name) grepl(sprintf("^[ \t]*%s[ \t]*:", name), known, ignore.case = TRUE,
                              useBytes = TRUE)
  if (any(key("user-agent")) && any(key("(dis)?allow"))) {
    stop(sprintf(paste0(
      "`%s` looks like the lines of one robots.txt file (%d elements, none holding a ",
      "line break), which would be read as %d separate bodies. Pass one body: ",
      "robots_read(path) reads the file with its exact bytes; ",
      "paste(lines, collapse = \"\\n\") also works but loses a byte-order mark and the CR ",
      "of CR LF line ends."), arg, length(x), length(x)), call. = FALSE)
  }
  invisible(x)
}
