# One archive file read into the captures: its pieces through the native
# record reader, once for every record, or again for the bodies of some
# keys alone.

# Reads one file or URL into the store. With `want`, the file is read
# again for the bodies of those keys only.
# With `range` (a first byte and the byte after the last, both record starts
# of a local file), only those bytes are read.
warc_scan <- function(file, index, max_bytes, timeout, store, want = NULL, range = NULL) {
  open_reader <- function() {
    r <- native_warc_open(max_bytes)
    if (!is.null(want)) native_warc_want(r, want)
    r
  }
  reader <- open_reader()
  on.exit(native_warc_close(reader))
  records <- 0
  keep <- function(got) {
    if (is.null(want)) warc_keep(got, file, index, store) else warc_fill(got, index, want, store)
  }
  # What a URL gave is held until it has been read to its end, since it may
  # have to be read again from its start (see warc_stream_url()).
  hold <- warc_is_url(file)
  held <- list()
  # A zstd archive (named so, or starting with zstd's frame magic) is said
  # to be one: the reader reads WARC files plain or gzip-compressed only.
  zstd <- warc_is_zstd_name(file)
  first <- TRUE
  take <- function(bytes, final) {
    if (first && length(bytes)) {
      first <<- FALSE
      zstd <<- zstd || warc_is_zstd_bytes(bytes)
    }
    if (zstd) return(invisible())
    got <- native_warc_feed(reader, bytes, final)
    records <<- attr(got, "records")
    if (length(got$number)) {
      if (hold) held[[length(held) + 1L]] <<- got else keep(got)
    }
  }
  restart <- function() {
    native_warc_close(reader)
    reader <<- open_reader()
    held <<- list()
    records <<- 0
  }
  failure <- if (zstd) NULL else warc_stream(file, timeout, take, restart, range = range)
  if (zstd) {
    failure <- paste0("a zstd-compressed archive: only plain and gzip-compressed WARC files are ",
                      "read; decompress it first (zstd -d)")
    held <- list()
    records <- 0
  }
  for (got in held) keep(got)
  if (is.null(want)) {
    store$records <- store$records + records
    if (!is.null(failure)) store$failed[[length(store$failed) + 1L]] <- list(file = file, why = failure)
  }
  invisible(store)
}

warc_is_zstd_name <- function(file) grepl("\\.zst([?#].*)?$", file, ignore.case = TRUE)

# zstd's frame magic, 28 B5 2F FD.
warc_is_zstd_bytes <- function(bytes) {
  length(bytes) >= 4L && identical(bytes[1:4], as.raw(c(0x28, 0xb5, 0x2f, 0xfd)))
}
