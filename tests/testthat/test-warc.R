body_a <- "User-agent: *\nDisallow: /a/\n"
body_b <- "User-agent: GPTBot\nDisallow: /\n"

# One row per site as a short text: name, status, HTTP status, body.
site_lines <- function(sites) {
  vapply(seq_along(sites), function(k) {
    x <- sites[[k]]
    sprintf("%s %s %s [%s]", names(sites)[k], x$status, x$http_status,
            gsub("\n", "|", rawToChar(x$bytes)))
  }, "")
}

# Records of every kind the reader must handle, and what it must make of
# them.
mixed_records <- function() {
  list(
    warc_record("warcinfo", NULL, "software: test writer\r\n"),
    warc_record("request", "https://a.example/robots.txt", "GET /robots.txt HTTP/1.1\r\n\r\n"),
    warc_response("https://a.example/robots.txt", 200L, body_a),
    # http redirected to https, both captured.
    warc_response("http://b.example/robots.txt", 301L,
                  headers = "Location: https://b.example/robots.txt"),
    warc_response("https://b.example/robots.txt", 200L, body_b),
    warc_response("https://chunked.example/robots.txt", 200L, chunked_bytes(body_a),
                  headers = "Transfer-Encoding: chunked"),
    warc_response("https://gzip.example/robots.txt", 200L, gzip_bytes(charToRaw(body_b)),
                  headers = "Content-Encoding: gzip"),
    warc_response("https://both.example/robots.txt", 200L,
                  chunked_bytes(gzip_bytes(charToRaw(body_a)), size = 5L),
                  headers = c("Content-Encoding: gzip", "Transfer-Encoding: chunked")),
    warc_response("https://deflate.example/robots.txt", 200L,
                  memCompress(charToRaw(body_b), "gzip"), headers = "Content-Encoding: deflate"),
    warc_response("https://gone.example/robots.txt", 404L, "Not found"),
    warc_response("https://down.example/robots.txt", 503L, "Busy"),
    # A redirect to another host's captured file, over two hops.
    warc_response("https://hop.example/robots.txt", 302L,
                  headers = "Location: https://hop2.example/x"),
    warc_response("https://hop2.example/x", 307L, headers = "Location: /robots-final.txt"),
    warc_response("https://hop2.example/robots-final.txt", 200L, body_b),
    warc_response("https://lost.example/robots.txt", 302L,
                  headers = "Location: https://elsewhere.example/robots.txt"),
    warc_response("https://loop.example/robots.txt", 302L,
                  headers = "Location: https://loop.example/robots.txt"),
    warc_record("response", "https://nostatus.example/robots.txt", "not http at all\r\n\r\n"),
    warc_response("https://badchunk.example/robots.txt", 200L, "zz\r\nabc\r\n",
                  headers = "Transfer-Encoding: chunked"),
    warc_response("https://badgzip.example/robots.txt", 200L, "plain text",
                  headers = "Content-Encoding: gzip"),
    warc_response("https://trunc.example/robots.txt", 200L, body_a,
                  fields = "WARC-Truncated: length"),
    # Content-Length too short: the record is bad, the next one is found.
    warc_record("response", "https://short.example/robots.txt",
                http_message(200L, body_a), length = 10),
    warc_response("https://after.example/robots.txt", 200L, body_a),
    warc_record("request", "https://never.example/robots.txt", "GET /robots.txt HTTP/1.1\r\n\r\n")
  )
}

test_that("a WARC file is read the same plain, gzipped per record and gzipped whole", {
  dir <- withr::local_tempdir()
  expected <- c(
    "https://a.example ok 200 [User-agent: *|Disallow: /a/|]",
    "https://b.example ok 200 [User-agent: GPTBot|Disallow: /|]",
    "https://chunked.example ok 200 [User-agent: *|Disallow: /a/|]",
    "https://gzip.example ok 200 [User-agent: GPTBot|Disallow: /|]",
    "https://both.example ok 200 [User-agent: *|Disallow: /a/|]",
    "https://deflate.example ok 200 [User-agent: GPTBot|Disallow: /|]",
    "https://gone.example unavailable 404 []",
    "https://down.example unreachable 503 []",
    "https://hop.example ok 200 [User-agent: GPTBot|Disallow: /|]",
    "https://lost.example redirect_unresolved 302 []",
    "https://loop.example unavailable 302 []",
    "https://nostatus.example no_status_line NA []",
    "https://badchunk.example bad_chunked 200 []",
    "https://badgzip.example bad_encoding 200 []",
    "https://trunc.example ok 200 [User-agent: *|Disallow: /a/|]",
    "https://short.example bad_length NA []",
    "https://after.example ok 200 [User-agent: *|Disallow: /a/|]",
    "https://never.example no_capture NA []")
  for (gzip in c("none", "record", "file")) {
    path <- file.path(dir, paste0(gzip, ".warc", if (gzip != "none") ".gz"))
    write_warc(path, mixed_records(), gzip)
    sites <- robots_read_warc(path)
    expect_s3_class(sites, "robots_list")
    expect_identical(site_lines(sites), expected, info = gzip)
    expect_identical(attr(sites, "records"), as.double(length(mixed_records())), info = gzip)
    problems <- attr(sites, "problems")
    expect_identical(problems$problem, c("no_status_line", "bad_chunked", "bad_encoding",
                                         "bad_length"), info = gzip)
    expect_identical(problems$target, paste0("https://", c("nostatus", "badchunk", "badgzip",
                                                           "short"), ".example/robots.txt"))
  }
  hop <- sites[["https://hop.example"]]
  expect_identical(hop$redirects, 2L)
  expect_identical(hop$url, "https://hop2.example/robots-final.txt")
  expect_identical(sites[["https://b.example"]]$captures, 2L)
  expect_identical(sites[["https://trunc.example"]]$truncated, TRUE)
  expect_identical(sites[["https://a.example"]]$truncated, FALSE)
  expect_identical(sites[["https://a.example"]]$fetched_at,
                   as.POSIXct("2025-01-01 00:00:00", tz = "UTC"))
  expect_match(sites[["https://lost.example"]]$error, "elsewhere.example")
  expect_identical(sites[["https://loop.example"]]$error, "redirect loop")
})

test_that("the kept capture of a site is the latest https one", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "captures.warc.gz")
  write_warc(path, list(
    warc_response("https://s.example/robots.txt", 200L, "old https", date = "2025-01-01T00:00:00Z"),
    warc_response("http://s.example/robots.txt", 200L, "newer http", date = "2025-03-01T00:00:00Z"),
    warc_response("https://s.example/robots.txt", 200L, "new https", date = "2025-02-01T00:00:00Z"),
    warc_response("https://s.example/robots.txt", 200L, "older https", date = "2024-12-01T00:00:00Z"),
    warc_response("http://t.example:8080/robots.txt", 404L, date = "2025-01-01T00:00:00Z"),
    warc_response("http://t.example/robots.txt", 200L, "other port", date = "2025-01-01T00:00:00Z")
  ))
  sites <- robots_read_warc(path)
  expect_identical(site_lines(sites), c("https://s.example ok 200 [new https]",
                                        "http://t.example:8080 unavailable 404 []",
                                        "http://t.example ok 200 [other port]"))
  expect_identical(vapply(unclass(sites), `[[`, 0L, "captures"), c(4L, 1L, 1L),
                   ignore_attr = TRUE)
})

test_that("damaged archives become statuses and the rest is read", {
  dir <- withr::local_tempdir()
  members <- lapply(list(
    warc_response("https://one.example/robots.txt", 200L, body_a),
    warc_response("https://two.example/robots.txt", 200L, body_a),
    warc_response("https://three.example/robots.txt", 200L, body_b)), gzip_bytes)
  broken <- members[[2]]
  broken[30:45] <- as.raw(0xff)
  cases <- list(
    broken_member = list(c(members[[1]], broken, members[[3]]),
                         c("one", "three"), "broken_gzip"),
    garbage_member = list(c(members[[1]], as.raw(c(0x1f, 0x8b, 8, 0, 1:9)), members[[3]]),
                          c("one", "three"), "broken_gzip"),
    cut_at_end = list(c(members[[1]], members[[2]], members[[3]][1:40]),
                      c("one", "two"), "truncated_file"),
    zero_padding = list(c(members[[1]], raw(512), members[[3]]), c("one", "three"),
                        character()),
    not_warc = list(charToRaw("just some text\r\n\r\nand more\r\n\r\n"), character(),
                    "bad_header"))
  for (name in names(cases)) {
    case <- cases[[name]]
    path <- file.path(dir, paste0(name, ".warc.gz"))
    writeBin(case[[1]], path)
    sites <- robots_read_warc(path)
    expect_identical(names(sites), if (length(case[[2]])) paste0("https://", case[[2]], ".example")
                     else character(), info = name)
    expect_identical(attr(sites, "problems")$problem, case[[3]], info = name)
  }
  # A version line of WARC 1.0 with the URI in angle brackets, and blank
  # lines between records beyond the two CRLFs.
  old <- warc_record("response", "<https://old.example/robots.txt>", http_message(200L, body_a),
                     version = "WARC/1.0")
  path <- file.path(dir, "old.warc")
  writeBin(c(old, crlf("", ""), warc_response("https://new.example/robots.txt", 200L, body_b)),
           path)
  expect_identical(names(robots_read_warc(path)), c("https://old.example", "https://new.example"))

  # Status lines as other tools write them: HTTP/2, no reason phrase, LF
  # line ends inside the HTTP message.
  lines <- list(h2 = "HTTP/2 200", bare = "HTTP/1.0 404", lf = "HTTP/1.1 503 Busy",
                bad = "HTTP/1.1 2000 OK", word = "HTTP/1.1 OK")
  records <- lapply(names(lines), function(name) {
    block <- charToRaw(paste0(lines[[name]], "\nContent-Type: text/plain\n\n", body_a))
    warc_record("response", sprintf("https://%s.example/robots.txt", name), block)
  })
  write_warc(path, records, "none")
  sites <- robots_read_warc(path)
  expect_identical(vapply(unclass(sites), `[[`, "", "status"),
                   c("ok", "unavailable", "unreachable", "no_status_line", "no_status_line"),
                   ignore_attr = TRUE)
  expect_identical(rawToChar(sites[[1]]$bytes), body_a)

  # A NUL byte in a field does not stop the reading: the field is cut there
  # (here the target, which is then no robots.txt URL).
  nul <- warc_response("https://nul.example/robots.txt", 200L, body_a)
  at <- grepRaw("nul.example", nul)
  nul[at + 3L] <- as.raw(0)
  writeBin(c(nul, warc_response("https://after.example/robots.txt", 200L, body_a)), path)
  expect_identical(names(robots_read_warc(path)), "https://after.example")
})

test_that("a body over the byte cap is too large, however it was encoded", {
  dir <- withr::local_tempdir()
  big <- strrep("Disallow: /x\n", 1000)
  path <- file.path(dir, "big.warc.gz")
  write_warc(path, list(
    warc_response("https://plain.example/robots.txt", 200L, big),
    warc_response("https://bomb.example/robots.txt", 200L, gzip_bytes(charToRaw(big)),
                  headers = "Content-Encoding: gzip"),
    warc_response("https://small.example/robots.txt", 200L, body_a)))
  sites <- robots_read_warc(path, max_bytes = 1000)
  expect_identical(vapply(unclass(sites), `[[`, "", "status"),
                   c("too_large", "too_large", "ok"), ignore_attr = TRUE)
  expect_identical(length(robots_read_warc(path)[[2]]$bytes), nchar(big))
})

test_that("reading memory does not grow with the number of records", {
  skip_on_cran()
  dir <- withr::local_tempdir()
  # The same site captured again and again, 100 MB of records once
  # decompressed, read by an R process whose heap may not pass 60 MB: it
  # fails unless the reader holds a batch at a time.
  record <- gzip_bytes(warc_response("https://same.example/robots.txt", 200L,
                                     strrep("Disallow: /p\n", 200)))
  path <- file.path(dir, "many.warc.gz")
  con <- file(path, "wb")
  for (i in 1:40000) writeBin(record, con)
  close(con)
  script <- file.path(dir, "read.R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               sprintf("x <- ruleward::robots_read_warc(%s)", deparse(path)),
               "cat(x[[1]]$captures)"), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                                  stderr = TRUE, env = "R_MAX_VSIZE=60Mb"))
  expect_identical(out[length(out)], "40000")
})

test_that("paths are checked and wildcards expanded", {
  dir <- withr::local_tempdir()
  for (k in 1:2) {
    write_warc(file.path(dir, sprintf("part%d.warc.gz", k)),
               list(warc_response(sprintf("https://s%d.example/robots.txt", k), 200L, body_a)))
  }
  expect_identical(names(robots_read_warc(file.path(dir, "*.warc.gz"))),
                   c("https://s1.example", "https://s2.example"))
  expect_error(robots_read_warc(file.path(dir, "nope*.warc.gz")), "no file matches")
  expect_error(robots_read_warc(file.path(dir, "missing.warc")), "is not a file")
  expect_error(robots_read_warc(dir), "is not a file")
  expect_error(robots_read_warc(NA_character_), "`paths` must not contain NA")
  expect_error(robots_read_warc(file.path(dir, "part1.warc.gz"), max_bytes = 0),
               "`max_bytes` must be a positive number")
})

test_that("the reader's routines refuse what is not a reader, a count or a cap", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "one.warc")
  write_warc(path, list(warc_response("https://s.example/robots.txt", 200L, body_a)), "none")
  routine <- call_routine
  for (bad in list(NULL, NA_character_, 1, c(path, path), character(0))) {
    expect_error(routine("warc_open_", bad), "expected one file path", fixed = TRUE)
  }
  expect_error(routine("warc_open_", file.path(dir, "none")), "cannot open the file")
  reader <- routine("warc_open_", path)
  for (bad in list(NULL, "1", 0, 0.5, NA_integer_, c(1L, 2L), factor("a"))) {
    expect_error(routine("warc_next_", reader, bad, 100), "`n` must be one whole number from 1 on",
                 fixed = TRUE)
  }
  for (bad in list(NULL, "1", 0, -1, NA_real_, c(1, 2), factor("a"))) {
    expect_error(routine("warc_next_", reader, 10L, bad), "`cap` must be one positive number",
                 fixed = TRUE)
  }
  for (bad in list(NULL, 1, path, list())) {
    expect_error(routine("warc_next_", bad, 10L, 100), "expected an open WARC reader")
  }
  got <- routine("warc_next_", reader, 10L, 100)
  expect_identical(got$target, "https://s.example/robots.txt")
  expect_identical(rawToChar(got$body[[1]]), body_a)
  expect_identical(length(routine("warc_next_", reader, 10L, 100)$type), 0L)
  expect_null(routine("warc_close_", reader))
  # Closed (or closed twice), the reader is gone.
  expect_null(routine("warc_close_", reader))
  expect_error(routine("warc_next_", reader, 10L, 100), "expected an open WARC reader")
  expect_null(routine("warc_close_", 42))
})
