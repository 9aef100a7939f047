#' Read robots.txt bodies from files or connections, byte for byte
#'
#' Reads the exact bytes of a robots.txt file: a byte-order mark, CR and
#' CR LF line ends, NUL bytes and text in any encoding reach the readings
#' unchanged. The three readings differ on exactly such bytes, and
#' `readLines()` drops a byte-order mark and the CR of CR LF, so read files
#' with `robots_read()` rather than pasting lines together.
#'
#' @param x What to read:
#'   * a character vector of file paths: one body per file. Only regular
#'     files (or symbolic links to them, followed at most 20 links deep) are
#'     read: a FIFO, a socket or a device is refused, as reading one could
#'     block forever or never end. Each file is read into one vector of its size, and a read
#'     can be interrupted;
#'   * one folder: every file in it and below it (symbolic links to folders
#'     are not followed), as a `robots_list` named by the paths below the
#'     folder. Files that cannot be read get the status `"read_error"` (or
#'     `"not_a_file"`) and WARC archives (`.warc`, `.warc.gz`) are read with
#'     [robots_read_warc()], each site they hold a `robots` object;
#'   * a connection: read in binary from where it stands (a connection that
#'     is not open is opened in `"rb"` mode and closed again, so an
#'     `encoding` given to [file()] changes nothing). A connection opened in
#'     text mode cannot give bytes: its lines (re-encoded, when the
#'     connection has an `encoding`) are read and joined with line feeds,
#'     with a warning;
#'   * literal text wrapped in [I()], or a raw vector: taken as the body
#'     itself;
#'   * a `robots` object or `robots_list`, returned as it is.
#'
#'   Whatever the source, a body that is no robots.txt (an image or other
#'   binary data, gzip data, an archive, PDF, JSON or XML, told by its first
#'   bytes) gets the status `"not_robots"` and no bytes, as it does from
#'   [robots_fetch()], [robots_read_warc()] and [robots_survey()]: read as
#'   rules it would hold none and silently allow every URL.
#' @param max_bytes Most bytes of each body kept: a whole number from 1 on,
#'   or `Inf` for no limit. The default, 4 MiB, is the same for every source
#'   (files, folders, connections, text, [robots_fetch()],
#'   [robots_read_warc()], [robots_survey()]): more than the 500 KiB RFC 9309
#'   asks crawlers to read and the 2 MiB the Bing reading looks at, so no
#'   reading is handed less than it reads. A body over it is cut there and
#'   the cut body is read, as a crawler reads what it got: `truncated` is
#'   `TRUE`, `error` says so, and a warning too.
#' @return One path, a connection, a single text or a raw vector give a
#'   `robots` object; several paths (or texts) give a `robots_list` named by
#'   the paths. The object holds the fields
#'   * `bytes`: the body, a raw vector;
#'   * `source`: the path, the connection's description, `"<text>"` or
#'     `"<raw>"`;
#'   * `status`: `"ok"`, or `"not_robots"` (see `x`);
#'   * `size`: the number of bytes read;
#'   * `error`: why the body was cut or is no robots.txt, else `NA`;
#'   * `http_status`, `url`, `redirects`, `fetched_at`, `elapsed`,
#'     `captures`: `NA`, as nothing was fetched; `from_cache`: `FALSE`;
#'   * `truncated`: whether `max_bytes` cut the body;
#'   * `html`: whether the body looks like an HTML page.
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
#' gz <- tempfile(fileext = ".gz")
#' con <- gzfile(gz, "wb")
#' writeBin(charToRaw("User-agent: *\nDisallow: /\n"), con)
#' close(con)
#' robots_read(gzfile(gz))  # decompressed as it is read
#' robots_read(gz)$status   # the file's own bytes are gzip data, no robots.txt
#'
#' # Text given directly.
#' robots_read(I("User-agent: *\nDisallow: /private\n"))
robots_read <- function(x, max_bytes = default_max_bytes) {
  if (is_robots(x) || inherits(x, "robots_list")) return(x)
  max_bytes <- check_max_bytes(max_bytes)
  if (inherits(x, "connection")) {
    source <- summary(x)$description
    got <- read_connection(x, max_bytes)
    return(warn_cut(intake_robots(got$bytes, source, got$truncated, max_bytes),
                    sprintf("`x` (%s) gave", source), max_bytes))
  }
  if (is.raw(x)) {
    return(warn_cut(intake_robots(x, "<raw>", FALSE, max_bytes), "`x` holds", max_bytes))
  }
  if (is.character(x) && inherits(x, "AsIs")) {
    if (anyNA(x)) stop("`x` must not contain NA.", call. = FALSE)
    items <- lapply(seq_along(x), function(i) {
      at <- if (length(x) == 1L) "`x` holds" else sprintf("`x[%d]` holds", i)
      warn_cut(intake_robots(charToRaw(x[[i]]), "<text>", FALSE, max_bytes), at, max_bytes)
    })
    return(if (length(items) == 1L) items[[1L]] else new_robots_list(items, rep("<text>", length(x))))
  }
  if (!is.character(x) || is.object(x)) {
    stop(sprintf(paste0("`x` must be file paths, a connection, text wrapped in I() or a raw ",
                        "vector, not %s."), describe(x)), call. = FALSE)
  }
  if (length(x) == 0L) stop("`x` must name at least one file.", call. = FALSE)
  if (length(x) == 1L && !is.na(x) && !has_line_break(x) &&
      isTRUE(tryCatch(dir.exists(x), error = function(e) FALSE, warning = function(w) FALSE))) {
    return(read_folder(x, max_bytes))
  }
  check_paths(x, "x")
  items <- lapply(seq_along(x), function(i) {
    at <- if (length(x) == 1L) "`x`" else sprintf("`x[%d]`", i)
    got <- read_file(x[[i]], max_bytes, at)
    warn_cut(intake_robots(got$bytes, x[[i]], got$truncated, max_bytes),
             sprintf("%s (%s) holds", at, show_string(x[[i]])), max_bytes)
  })
  if (length(items) == 1L) items[[1L]] else new_robots_list(items, x)
}

# ---- the intake: one rule for every body, whatever its source -------------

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
      link <- tryCatch(Sys.readlink(path), error = function(e) NA, warning = function(w) NA)
      stop(sprintf("%s %s: %s.", at, if (!is.na(link) && nzchar(link)) {
        "is a symbolic link whose chain loops or names no existing file"
      } else {
        "names no existing file"
      }, show_string(path)), call. = FALSE)
    }
    # One folder alone is read as a folder; among several paths it is a
    # mistake.
    if (dir.exists(path)) {
      stop(sprintf("%s is a directory, not a file: %s.", at, show_string(path)), call. = FALSE)
    }
  }
  invisible(x)
}

read_file <- function(path, max_bytes = default_max_bytes, at = "`x`") {
  got <- read_file_bounded(path, max_bytes)
  if (is.na(got$status)) return(got)
  stop(sprintf("%s %s: %s.", at, got$message, show_string(path)), call. = FALSE)
}

read_connection <- function(con, max_bytes = Inf) {
  if (!isOpen(con)) {
    # open() in "rb" mode reads compressed files as they are stored, and a
    # binary connection is the only kind readBin() reads from.
    open(con, "rb")
    on.exit(close(con))
    return(read_chunks(con, max_bytes))
  }
  if (summary(con)$text == "binary") return(read_chunks(con, max_bytes))
  # R re-encodes the text of a connection opened with `encoding =` as it
  # reads lines, and the connection does not tell whether it was.
  warning(paste0("`x` is a connection opened in text mode, which gives lines, not bytes: ",
                 "line ends, a byte-order mark and text re-encoded from the connection's ",
                 "`encoding` may differ from the file. Open it with \"rb\", or give the ",
                 "path, to read the exact bytes."), call. = FALSE)
  lines <- readLines(con, warn = FALSE)
  bytes <- if (length(lines) == 0L) raw(0) else charToRaw(paste0(paste(lines, collapse = "\n"), "\n"))
  truncated <- length(bytes) > max_bytes
  if (truncated) bytes <- bytes[seq_len(max_bytes)]
  list(bytes = bytes, truncated = truncated)
}

# Every file in a folder and below it as a robots_list named by the paths
# below the folder (and the archives' sites by their origins). One warning
# says how many files were cut, rather than one per file.
read_folder <- function(dir, max_bytes) {
  found <- folder_files(dir)
  items <- lapply(found$files, function(name) {
    path <- file.path(dir, name)
    got <- intake_file(path, max_bytes)
    new_robots(got$bytes %||% raw(0), path, status = got$status, error = got$error,
               truncated = got$truncated, size = if (is.na(got$size)) 0 else got$size)
  })
  cut <- vapply(items, `[[`, NA, "truncated")
  if (any(cut)) {
    n <- format(max_bytes, big.mark = ",", scientific = FALSE)
    warning(sprintf(paste0("%s below `x` held more than `max_bytes` (%s) bytes: only the first ",
                           "%s of each were read (see `truncated` in as.data.frame())."),
                    plural(sum(cut), "file"), n, n), call. = FALSE)
  }
  out <- new_robots_list(items, found$files)
  if (length(found$archives)) {
    out <- c(out, robots_read_warc(file.path(dir, found$archives), max_bytes = max_bytes))
  }
  out
}

# One body taken in as a robots object; `...` are the other fields of
# new_robots().
intake_robots <- function(bytes, source, cut = FALSE, max_bytes = default_max_bytes, ...) {
  got <- intake_bodies(list(bytes), cut, max_bytes)
  new_robots(got$bytes[[1L]], source, status = got$status, error = got$error,
             truncated = got$truncated, size = got$size, ...)
}

