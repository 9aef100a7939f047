# A small WARC writer for test fixtures: records as WARC 1.1 writes them
# (version line, named fields, Content-Length, a blank line, the block and
# two CRLFs), stored plain, one gzip member per record, or as one gzip
# stream.

crlf <- function(...) charToRaw(paste0(paste0(c(...), "\r\n"), collapse = ""))

# An HTTP response message as bytes.
http_message <- function(status = 200L, body = raw(0), headers = character(),
                         reason = "OK") {
  if (is.character(body)) body <- charToRaw(body)
  c(crlf(sprintf("HTTP/1.1 %d %s", status, reason), headers, ""), body)
}

warc_record <- function(type = "response", uri = NULL, block = raw(0),
                        date = "2025-01-01T00:00:00Z", version = "WARC/1.1",
                        fields = character(), length = NULL) {
  if (is.character(block)) block <- charToRaw(block)
  if (is.null(length)) length <- length(block)
  content_type <- switch(type, response = "application/http; msgtype=response",
                         request = "application/http; msgtype=request",
                         "application/warc-fields")
  head <- c(version, paste0("WARC-Type: ", type),
            paste0("WARC-Record-ID: <urn:uuid:", sprintf("%08x", sample.int(1e8, 1)),
                   "-0000-4000-8000-000000000000>"),
            paste0("WARC-Date: ", date),
            if (!is.null(uri)) paste0("WARC-Target-URI: ", uri),
            fields, paste0("Content-Type: ", content_type),
            paste0("Content-Length: ", length), "")
  c(crlf(head), block, crlf("", ""))
}

# A response record for a robots.txt capture.
warc_response <- function(uri, status = 200L, body = "", headers = character(), ...) {
  warc_record("response", uri, http_message(status, body, headers), ...)
}

gzip_bytes <- function(bytes) {
  tmp <- tempfile()
  on.exit(unlink(tmp))
  con <- gzfile(tmp, "wb")
  writeBin(bytes, con)
  close(con)
  readBin(tmp, "raw", file.size(tmp))
}

chunked_bytes <- function(bytes, size = 7L) {
  if (is.character(bytes)) bytes <- charToRaw(bytes)
  starts <- seq(1L, length(bytes), by = size)
  parts <- lapply(starts, function(s) {
    piece <- bytes[s:min(length(bytes), s + size - 1L)]
    c(charToRaw(sprintf("%x\r\n", length(piece))), piece, charToRaw("\r\n"))
  })
  c(unlist(parts), charToRaw("0\r\n\r\n"))
}

# Writes records (raw vectors) to `path`: "record" compresses each record as
# a gzip member of its own, "file" the whole file, "none" nothing.
write_warc <- function(path, records, gzip = c("record", "file", "none")) {
  gzip <- match.arg(gzip)
  bytes <- switch(gzip,
                  record = unlist(lapply(records, gzip_bytes)),
                  file = gzip_bytes(unlist(records)),
                  none = unlist(records))
  writeBin(bytes, path)
  invisible(path)
}

# A local web server for archives and listings: one webfakes process per
# test run, listening on 127.0.0.1 only, serving the files of one folder.
#   /files/NAME         the file (a "Range: bytes=N-" request gets its tail, 206)
#   /flaky/NAME         503 on the first request for NAME, then the file
#   /status/CODE/NAME   that status and a short page
archive_state <- new.env(parent = emptyenv())

archive_server <- function() {
  if (is.null(archive_state$process)) {
    dir <- tempfile("archives")
    dir.create(dir)
    app <- webfakes::new_app()
    app$locals$dir <- dir
    app$locals$seen <- list()
    answer <- archive_handler
    environment(answer) <- baseenv()
    app$get(webfakes::new_regexp("^/"), answer)
    archive_state$dir <- dir
    archive_state$process <- webfakes::new_app_process(app, opts = webfakes::server_opts(
      interfaces = "127.0.0.1", num_threads = 2))
  }
  archive_state
}

# Runs in the server process: base R and its arguments only.
archive_handler <- function(req, res) {
  locals <- req$app$locals
  parts <- strsplit(sub("^/", "", req$path), "/", fixed = TRUE)[[1L]]
  name <- parts[length(parts)]
  path <- file.path(locals$dir, name)
  if (parts[1L] == "status") {
    return(res$set_status(as.integer(parts[2L]))$send("an error page\n"))
  }
  if (parts[1L] == "flaky" && is.null(locals$seen[[name]])) {
    locals$seen[[name]] <- TRUE
    return(res$set_status(503L)$send("busy\n"))
  }
  if (!file.exists(path)) return(res$set_status(404L)$send("no such file\n"))
  bytes <- readBin(path, "raw", file.size(path))
  range <- req$get_header("Range")
  if (!is.null(range) && grepl("^bytes=[0-9]+-$", range)) {
    from <- as.numeric(sub("^bytes=([0-9]+)-$", "\\1", range))
    res$set_status(206L)
    bytes <- if (from < length(bytes)) bytes[(from + 1):length(bytes)] else raw(0)
  }
  res$set_type("application/octet-stream")$send(bytes)
}

# The URL of a file of the archive server, with the bytes to serve.
archive_url <- function(name, bytes = NULL, route = "files") {
  server <- archive_server()
  if (!is.null(bytes)) writeBin(bytes, file.path(server$dir, name))
  paste0(sub("/$", "", server$process$url()), "/", route, "/", name)
}
