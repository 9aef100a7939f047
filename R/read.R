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

# The cap on a body's bytes for every source: text, files, folders,
# connections, fetches, archives and surveys. 4 MiB is more than the
# 500 KiB RFC 9309 asks crawlers to read at least and the 2 MiB the Bing
# reading looks at, so no reading is handed less than it would read, while
# a bomb or an endless stream costs no more than that.
default_max_bytes <- 4 * 2^20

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

# One body taken in as a robots object; `...` are the other fields of
# new_robots().
intake_robots <- function(bytes, source, cut = FALSE, max_bytes = default_max_bytes, ...) {
  got <- intake_bodies(list(bytes), cut, max_bytes)
  new_robots(got$bytes[[1L]], source, status = got$status, error = got$error,
             truncated = got$truncated, size = got$size, ...)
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
    # A file name that names no file here (run from another folder, a typo)
    # would be read as one line of rules that allows everything.
    named <- candidates[looks_like_file_name(x[candidates])]
    if (length(named)) {
      i <- named[1L]
      warning(sprintf(paste0("%s (%s) looks like a file name, but no such file exists ",
                             "(the working directory is %s): it was read as robots.txt ",
                             "rules. Give the file's path to robots_read(), or wrap text ",
                             "in I() to say it is a body."),
                      at(i), show_string(x[[i]]), show_string(getwd())), call. = FALSE)
    }
  }
  invisible(x)
}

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

# One word ending like a file name ("robots.txt", "sites/a/robots.txt",
# "C:\\robots.txt"): no blanks, no "key: value" colon, and a short
# extension. No robots.txt line looks like this.
looks_like_file_name <- function(x) {
  grepl("^([A-Za-z]:)?[^[:space:]:]*[^[:space:]:./\\\\]\\.[A-Za-z][A-Za-z0-9]{0,4}$", x,
        useBytes = TRUE)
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
