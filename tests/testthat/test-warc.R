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

statuses <- function(sites) vapply(unclass(sites), `[[`, "", "status")

# Records of every kind the reader must handle, and what it must make of
# them.
mixed_records <- function() {
  list(
    warc_record("warcinfo", NULL, "software: test writer\r\n"),
    warc_record("request", "https://a.example/robots.txt", "GET /robots.txt HTTP/1.1\r\n\r\n"),
    warc_response("https://a.example/robots.txt", 200L, body_a),
    # http redirected to https, both captured: two sites, the http one
    # with the file it redirects to.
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
    "http://b.example ok 200 [User-agent: GPTBot|Disallow: /|]",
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
    expect_identical(problems$problem, c("no_status_line", "bad_length"), info = gzip)
    expect_identical(problems$target, paste0("https://", c("nostatus", "short"),
                                             ".example/robots.txt"))
  }
  hop <- sites[["https://hop.example"]]
  expect_identical(hop$redirects, 2L)
  expect_identical(hop$url, "https://hop2.example/robots-final.txt")
  http_b <- sites[["http://b.example"]]
  expect_identical(c(http_b$redirects, http_b$captures), c(1L, 1L))
  expect_identical(http_b$source, "http://b.example/robots.txt")
  expect_identical(http_b$url, "https://b.example/robots.txt")
  trunc <- sites[["https://trunc.example"]]
  expect_true(trunc$truncated)
  expect_match(trunc$error, "WARC-Truncated: length", fixed = TRUE)
  expect_false(sites[["https://a.example"]]$truncated)
  expect_identical(as.double(sites[["https://a.example"]]$fetched_at),
                   as.double(as.POSIXct("2025-01-01 00:00:00", tz = "UTC")))
  expect_match(sites[["https://lost.example"]]$error, "elsewhere.example")
  expect_identical(sites[["https://loop.example"]]$error,
                   "redirect loop at https://loop.example/robots.txt")
  # An archive gives the same columns, of the same types, as any source;
  # the print counts every status.
  table <- as.data.frame(sites)
  expect_identical(lapply(table, class),
                   lapply(as.data.frame(robots_read(I(body_a))), class))
  expect_match(format(sites)[1], "19 sites: 10 ok, 2 unavailable, 1 unreachable, ", fixed = TRUE)
  expect_match(format(sites)[1], "1 no_capture", fixed = TRUE)
})

test_that("one capture per scheme, host and port: the latest that can be read", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "captures.warc.gz")
  write_warc(path, list(
    warc_response("https://s.example/robots.txt", 200L, "old https", date = "2025-01-01T00:00:00Z"),
    warc_response("http://s.example/robots.txt", 200L, "newer http", date = "2025-03-01T00:00:00Z"),
    warc_response("https://s.example/robots.txt", 200L, "new https", date = "2025-02-01T00:00:00Z"),
    warc_response("https://s.example/robots.txt", 200L, "older https", date = "2024-12-01T00:00:00Z"),
    # A date that cannot be read loses to any date, however late it looks.
    warc_response("https://s.example/robots.txt", 200L, "junk date", date = "9999-99-99T99:99:99Z"),
    warc_response("http://t.example:8080/robots.txt", 404L, date = "2025-01-01T00:00:00Z"),
    warc_response("http://t.example/robots.txt", 200L, "other port", date = "2025-01-01T00:00:00Z"),
    warc_response("HTTP://T.Example:80/robots.txt", 200L, "same site, later",
                  date = "2025-01-02T00:00:00Z"),
    # A damaged capture loses to one that can be read.
    warc_response("https://u.example/robots.txt", 200L, "readable", date = "2025-01-01T00:00:00Z"),
    warc_record("response", "https://u.example/robots.txt", "garbage", date = "2025-06-01T00:00:00Z")
  ))
  sites <- robots_read_warc(path)
  expect_identical(site_lines(sites), c("https://s.example ok 200 [new https]",
                                        "http://s.example ok 200 [newer http]",
                                        "http://t.example:8080 unavailable 404 []",
                                        "http://t.example ok 200 [same site, later]",
                                        "https://u.example ok 200 [readable]"))
  expect_identical(vapply(unclass(sites), `[[`, 0L, "captures"), c(4L, 1L, 1L, 2L, 2L),
                   ignore_attr = TRUE)
})

test_that("redirects are matched as URLs and followed wherever their target is", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "redirects.warc")
  write_warc(path, list(
    # Spellings of the captured https file that a byte-for-byte match misses.
    warc_response("http://p.example/robots.txt", 301L,
                  headers = "Location: https://P.Example:443/robots.txt"),
    warc_response("http://q.example/robots.txt", 301L,
                  headers = "Location: https://q.example/x/../robots.txt"),
    warc_response("http://r.example/robots.txt", 308L, headers = "Location: //p.example/robots.txt"),
    warc_response("https://p.example/robots.txt", 200L, body_a),
    warc_response("https://q.example/robots.txt", 200L, body_b),
    # A target captured before the redirect that points at it.
    warc_response("https://w.example/home/rules.txt", 200L, body_b),
    warc_response("https://w.example/robots.txt", 302L, headers = "Location: /home/rules.txt"),
    # Redirects that a fetch would not follow either.
    warc_response("https://v.example/robots.txt", 300L, headers = "Location: /x"),
    warc_response("https://n.example/robots.txt", 302L),
    warc_response("https://f.example/robots.txt", 302L, headers = "Location: ftp://f.example/r")
  ), "none")
  sites <- robots_read_warc(path)
  expect_identical(site_lines(sites), c(
    "http://p.example ok 200 [User-agent: *|Disallow: /a/|]",
    "http://q.example ok 200 [User-agent: GPTBot|Disallow: /|]",
    "http://r.example ok 200 [User-agent: *|Disallow: /a/|]",
    "https://p.example ok 200 [User-agent: *|Disallow: /a/|]",
    "https://q.example ok 200 [User-agent: GPTBot|Disallow: /|]",
    "https://w.example ok 200 [User-agent: GPTBot|Disallow: /|]",
    "https://v.example unavailable 300 []",
    "https://n.example unavailable 302 []",
    "https://f.example unavailable 302 []"))
  expect_identical(vapply(unclass(sites)[7:9], `[[`, "", "error"), c(
    "redirect not followed: HTTP 300 is not a redirect that is followed",
    "redirect not followed: no Location",
    "redirect not followed: Location is not an http or https URL"), ignore_attr = TRUE)
  expect_identical(sites[["http://r.example"]]$url, "https://p.example/robots.txt")
  expect_identical(sites[["http://r.example"]]$redirects, 2L)
})

test_that("a captured 429 is read as a fetch reads it", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "busy.warc")
  write_warc(path, list(warc_response("https://busy.example/robots.txt", 429L, "slow down")),
             "none")
  expect_identical(statuses(robots_read_warc(path)), c(`https://busy.example` = "unreachable"))
  expect_identical(statuses(robots_read_warc(path, rate_limited = "unavailable")),
                   c(`https://busy.example` = "unavailable"))
  expect_error(robots_read_warc(path, rate_limited = "allow"), "rate_limited")
})

test_that("hostile archives become statuses on their records and the rest is read", {
  dir <- withr::local_tempdir()
  good <- function(host, body = body_a) {
    warc_response(sprintf("https://%s.example/robots.txt", host), 200L, body)
  }
  # Bytes of any value in the fields the reader looks at.
  odd <- warc_record("response", "https://caf\xc3\xa9.example/\xff/../robots.txt",
                     http_message(200L, body_a), date = "2025-\xe9",
                     fields = "WARC-Truncated: l\xffngth")
  odd_type <- warc_record("resp\xf6nse", "https://x.example/robots.txt", "")
  # A gzip member whose checksum fails: its record is not used.
  changed <- gzip_bytes(good("crc", "User-agent: *\nDisallow: /\n"))
  tail_at <- length(changed) - 5L
  changed[tail_at] <- xor(changed[tail_at], as.raw(0xff))
  # An overlong Content-Length, then 100 records it would swallow.
  overlong <- warc_record("response", "https://long.example/robots.txt",
                          http_message(200L, body_a), length = 10^6)
  hundred <- lapply(sprintf("s%03d", 1:100), good)
  cases <- list(
    odd_bytes = list(c(odd, good("after")), c("https://caf%c3%a9.example", "https://after.example"),
                     c("ok", "ok"), character()),
    odd_type = list(c(odd_type, good("after")), "https://after.example", "ok", character()),
    checksum = list(c(gzip_bytes(good("one")), changed, gzip_bytes(good("three"))),
                    c("https://one.example", "https://crc.example", "https://three.example"),
                    c("ok", "broken_gzip", "ok"), "broken_gzip"),
    overlong_plain = list(c(overlong, unlist(hundred)),
                          c("https://long.example", sprintf("https://s%03d.example", 1:100)),
                          c("bad_length", rep("ok", 100)), "bad_length"),
    overlong_gzip = list(unlist(lapply(c(list(overlong), hundred), gzip_bytes)),
                         c("https://long.example", sprintf("https://s%03d.example", 1:100)),
                         c("bad_length", rep("ok", 100)), "bad_length"),
    # Version lines that never end their header: the first header runs on
    # to the next header end, and its fields are read.
    unended_headers = list(c(charToRaw(strrep("WARC/1.0\r\n", 20000)), good("after")),
                           "https://after.example", "ok", character()),
    cut_at_end = list(c(gzip_bytes(good("one")), gzip_bytes(good("two"))[1:40]),
                      "https://one.example", "ok", "truncated_file"),
    zero_padding = list(c(gzip_bytes(good("one")), raw(512), gzip_bytes(good("two"))),
                        c("https://one.example", "https://two.example"), c("ok", "ok"), character()),
    garbage_member = list(c(gzip_bytes(good("one")), as.raw(c(0x1f, 0x8b, 8, 0, 1:9)),
                            gzip_bytes(good("two"))),
                          c("https://one.example", "https://two.example"), c("ok", "ok"),
                          "broken_gzip"),
    not_warc = list(charToRaw("just some text\r\n\r\nand more\r\n\r\n"), character(),
                    character(), "bad_header"))
  for (name in names(cases)) {
    case <- cases[[name]]
    path <- file.path(dir, paste0(name, ".warc.gz"))
    writeBin(case[[1]], path)
    sites <- robots_read_warc(path)
    expect_identical(names(sites), case[[2]], info = name)
    expect_identical(unname(statuses(sites)), case[[3]], info = name)
    expect_identical(attr(sites, "problems")$problem, case[[4]], info = name)
  }
  odd_site <- robots_read_warc(file.path(dir, "odd_bytes.warc.gz"))[[1]]
  expect_identical(odd_site$source, "https://caf%c3%a9.example/robots.txt")
  expect_true(is.na(odd_site$fetched_at))
  expect_match(odd_site$error, "l%FFngth", fixed = TRUE)
  # A survey of a good archive beside an odd one keeps both.
  good_path <- file.path(dir, "good.warc.gz")
  write_warc(good_path, hundred[1:3])
  res <- robots_survey(c(good_path, file.path(dir, "odd_bytes.warc.gz")), agent = "otherbot",
                       readings = "rep")
  expect_identical(unique(res$site), c(sprintf("https://s%03d.example", 1:3),
                                       "https://caf%c3%a9.example", "https://after.example"))

  # Status lines as other tools write them: HTTP/2, no reason phrase, LF
  # line ends inside the HTTP message, a code of two digits.
  lines <- list(h2 = "HTTP/2 200", bare = "HTTP/1.0 404", lf = "HTTP/1.1 503 Busy",
                bad = "HTTP/1.1 2000 OK", word = "HTTP/1.1 OK", short = "HTTP/1.1 20")
  records <- lapply(names(lines), function(name) {
    block <- charToRaw(paste0(lines[[name]], "\nContent-Type: text/plain\n\n", body_a))
    warc_record("response", sprintf("https://%s.example/robots.txt", name), block)
  })
  path <- file.path(dir, "lines.warc")
  write_warc(path, records, "none")
  sites <- robots_read_warc(path)
  expect_identical(unname(statuses(sites)), c("ok", "unavailable", "unreachable", "no_status_line",
                                               "no_status_line", "no_status_line"))
  expect_identical(rawToChar(sites[[1]]$bytes), body_a)
})

test_that("a record with a wrong length or a broken member costs only itself", {
  dir <- withr::local_tempdir()
  names <- sprintf("s%03d", 1:100)
  uris <- sprintf("https://%s.example/robots.txt", names)
  records <- lapply(uris, warc_response, 200L, body_a)
  block <- http_message(200L, body_a)
  # Record 40's length runs over the ten records after it ...
  records[[40]] <- warc_record("response", uris[40], block,
                               length = length(block) + 10 * length(records[[1]]) + 100)
  members <- lapply(records, gzip_bytes)
  # ... and the member of record 45, inside the overrun, fails its checksum.
  tail_at <- length(members[[45]]) - 5L
  members[[45]][tail_at] <- xor(members[[45]][tail_at], as.raw(0xff))
  want <- rep("ok", 100)
  want[c(40, 45)] <- c("bad_length", "broken_gzip")
  gz <- file.path(dir, "crawl.warc.gz")
  writeBin(unlist(members), gz)
  # Uncompressed, record 40's length ends inside record 41's version line.
  plain <- records
  plain[[40]] <- warc_record("response", uris[40], block, length = length(block) + 9)
  flat <- file.path(dir, "crawl.warc")
  write_warc(flat, plain, "none")
  cases <- list(gzip = list(gz, want, c("bad_length", "broken_gzip")),
                plain = list(flat, replace(want, 45, "ok"), "bad_length"))
  for (name in names(cases)) {
    case <- cases[[name]]
    sites <- robots_read_warc(case[[1]])
    # Every site is there, each with its status; the file holds 100 records.
    expect_identical(names(sites), paste0("https://", names, ".example"), info = name)
    expect_identical(unname(statuses(sites)), case[[2]], info = name)
    expect_identical(attr(sites, "problems")$problem, case[[3]], info = name)
    expect_identical(attr(sites, "records"), 100, info = name)
    expect_identical(format(sites)[2],
                     sprintf("from 100 archive records, %d unreadable (attr(, \"problems\"))",
                             length(case[[3]])), info = name)
  }
  # A survey of the archive counts every site.
  res <- robots_survey(gz, agent = "otherbot", readings = "rep")
  expect_identical(unique(res$site), paste0("https://", names, ".example"))
  expect_identical(res$status[res$site %in% paste0("https://", names[c(40, 45)], ".example")],
                   c("bad_length", "broken_gzip"))
})

test_that("a body over the byte cap is cut, however it was encoded", {
  dir <- withr::local_tempdir()
  big <- strrep("Disallow: /x\n", 1000)
  path <- file.path(dir, "big.warc.gz")
  write_warc(path, list(
    warc_response("https://plain.example/robots.txt", 200L, big),
    warc_response("https://bomb.example/robots.txt", 200L, gzip_bytes(charToRaw(big)),
                  headers = "Content-Encoding: gzip"),
    warc_response("https://twice.example/robots.txt", 200L,
                  gzip_bytes(gzip_bytes(charToRaw(big))), headers = "Content-Encoding: gzip, gzip"),
    warc_response("https://small.example/robots.txt", 200L, body_a)))
  sites <- robots_read_warc(path, max_bytes = 1000)
  expect_identical(unname(statuses(sites)), rep("ok", 4))
  expect_identical(vapply(unclass(sites), `[[`, 0, "size"), c(1000, 1000, 1000, nchar(body_a)),
                   ignore_attr = TRUE)
  expect_identical(vapply(unclass(sites), `[[`, NA, "truncated"), c(TRUE, TRUE, TRUE, FALSE),
                   ignore_attr = TRUE)
  expect_identical(rawToChar(sites[[2]]$bytes), substr(big, 1, 1000))
  expect_match(sites[[1]]$error, "body cut at max_bytes", fixed = TRUE)
  expect_identical(length(robots_read_warc(path)[[2]]$bytes), nchar(big))
})

# Runs `lines` in an Rscript child with the package, and gives its last
# line of output.
run_child <- function(lines, env = character()) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressPackageStartupMessages(library(ruleward))", lines), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                                  stderr = TRUE, env = env))
  out[length(out)]
}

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
  out <- run_child(c(sprintf("x <- robots_read_warc(%s)", deparse(path)), "cat(x[[1]]$captures)"),
                   env = "R_MAX_VSIZE=60Mb")
  expect_identical(out, "40000")
})

test_that("bombs, layers and huge records cost no more than a window each", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"))
  dir <- withr::local_tempdir()
  # 100 pages that decode to just under the default cap of 8 MiB each
  # (nobody's robots.txt: never decoded), a robots.txt body in two gzip
  # layers whose outer one decodes to 200 MiB (a small gzip stream and zeros
  # after it), and a 64 MiB record of a page: the process's peak memory
  # stays far below what keeping any of them would take.
  page <- gzip_bytes(raw(8 * 2^20 - 4096))
  bomb <- lapply(sprintf("https://pages.example/%d.html", 1:100), function(u) {
    gzip_bytes(warc_response(u, 200L, page, headers = "Content-Encoding: gzip"))
  })
  inner <- c(gzip_bytes(charToRaw(body_a)), raw(200 * 2^20))
  layered <- gzip_bytes(warc_response("https://layers.example/robots.txt", 200L,
                                      gzip_bytes(inner), headers = "Content-Encoding: gzip, gzip"))
  rm(inner)
  huge <- gzip_bytes(warc_record("response", "https://huge.example/file.bin",
                                 http_message(200L, raw(64 * 2^20))))
  path <- file.path(dir, "bombs.warc.gz")
  writeBin(c(unlist(bomb), layered, huge,
             gzip_bytes(warc_response("https://after.example/robots.txt", 200L, body_a))), path)
  out <- run_child(c(sprintf("x <- robots_read_warc(%s)", deparse(path)),
                     "peak <- grep('^VmHWM', readLines('/proc/self/status'), value = TRUE)",
                     "cat(paste(names(x), collapse = ' '), rawToChar(x[[1]]$bytes) == ",
                     sprintf("    %s, sub('[^0-9]*([0-9]+).*', '\\\\1', peak))", deparse(body_a))))
  parts <- strsplit(out, " ")[[1]]
  expect_identical(parts[1:3], c("https://layers.example", "https://after.example", "TRUE"))
  expect_lt(as.numeric(parts[4]) / 1024, 400)
})

test_that("archives and listings are read over HTTP", {
  skip_on_cran()
  skip_if_not_installed("webfakes")
  dir <- withr::local_tempdir()
  bytes <- unlist(lapply(mixed_records(), gzip_bytes))
  local <- file.path(dir, "mixed.warc.gz")
  writeBin(bytes, local)
  url <- archive_url("mixed.warc.gz", bytes)
  expected <- robots_read_warc(local)
  got <- robots_read_warc(url)
  expect_identical(site_lines(got), site_lines(expected))
  # A server error on the first request is tried again.
  flaky <- archive_url("mixed.warc.gz", route = "flaky")
  expect_identical(site_lines(robots_read_warc(flaky)), site_lines(expected))
  # A file that cannot be had is a status beside the other files' sites.
  missing <- archive_url("none.warc.gz")
  both <- robots_read_warc(c(url, missing))
  expect_identical(names(both), c(names(expected), missing))
  expect_identical(both[[missing]]$status, "read_error")
  expect_identical(both[[missing]]$error, "HTTP 404")
  expect_identical(tail(attr(both, "problems")$problem, 1), "read_error")

  # Listings, plain or gzip, local or over HTTP.
  paths <- c("crawl-data/C1/segments/1/robotstxt/a.warc.gz", "",
             "crawl-data/C1/segments/2/robotstxt/b.warc.gz")
  listing <- file.path(dir, "robotstxt.paths")
  writeLines(paths, listing)
  want <- paste0("https://data.example/", paths[c(1, 3)])
  expect_identical(warc_paths(listing, "https://data.example"), want)
  expect_identical(warc_paths(listing, "https://data.example/"), want)
  expect_identical(warc_paths(listing), paths[c(1, 3)])
  zipped <- gzip_bytes(charToRaw(paste0(paths, "\n", collapse = "")))
  expect_identical(warc_paths(archive_url("robotstxt.paths.gz", zipped), "https://data.example"),
                   want)
  # The survey takes the URLs a listing gives and streams each file.
  writeBin(gzip_bytes(charToRaw(paste0("mixed.warc.gz\n"))), file.path(dir, "list.gz"))
  base <- sub("mixed.warc.gz$", "", url)
  urls <- warc_paths(file.path(dir, "list.gz"), base)
  expect_identical(urls, url)
  res <- robots_survey(urls, agent = "otherbot", readings = "rep")
  expect_identical(unique(res$site), names(expected))
  expect_error(warc_paths(file.path(dir, "nope")), "is not a file")
  expect_error(warc_paths(archive_url("nope.paths")), "HTTP 404")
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
               "`max_bytes` must be a whole number of bytes (1 or more) or Inf", fixed = TRUE)
  expect_error(robots_read_warc(file.path(dir, "part1.warc.gz"), timeout = 0),
               "`timeout` must be a positive number")
})

test_that("the reader's routines refuse what is not a reader, bytes or a cap", {
  routine <- call_routine
  for (bad in list(NULL, "1", 0, NA_real_, c(1, 2), factor("a"))) {
    expect_error(routine("warc_open_", bad), "`max_bytes` must be one number from 1 on",
                 fixed = TRUE)
  }
  reader <- routine("warc_open_", 100)
  record <- warc_response("https://s.example/robots.txt", 200L, body_a)
  for (bad in list(NULL, "x", 1L)) {
    expect_error(routine("warc_feed_", reader, bad, FALSE), "`bytes` must be a raw vector")
  }
  for (bad in list(NULL, NA, 1, c(TRUE, FALSE))) {
    expect_error(routine("warc_feed_", reader, raw(0), bad), "`final` must be TRUE or FALSE")
  }
  for (bad in list(NULL, 1, "reader", list())) {
    expect_error(routine("warc_feed_", bad, raw(0), FALSE), "expected an open WARC reader")
    expect_error(routine("warc_want_", bad, "x"), "expected an open WARC reader")
  }
  expect_error(routine("warc_want_", reader, 1), "`keys` must be a character vector")
  expect_null(routine("warc_want_", reader, c("https://x.example/", NA)))
  got <- routine("warc_feed_", reader, record[1:50], FALSE)
  expect_identical(length(got$number), 0L)
  got <- routine("warc_feed_", reader, record[-(1:50)], TRUE)
  expect_identical(got$target, "https://s.example/robots.txt")
  expect_identical(rawToChar(got$body[[1]]), body_a)
  expect_identical(attr(got, "records"), 1)
  expect_null(routine("warc_close_", reader))
  # Closed (or closed twice), the reader is gone.
  expect_null(routine("warc_close_", reader))
  expect_error(routine("warc_feed_", reader, raw(0), TRUE), "expected an open WARC reader")
  expect_null(routine("warc_close_", 42))
})

test_that("an archive over HTTP is resumed only onto the same bytes", {
  skip_on_cran()
  # Two plain archives of 300 sites each, some MB (more than the pieces a
  # stream is read in), cut by the server after half their bytes.
  archive <- function(prefix) {
    unlist(lapply(sprintf("https://%s%03d.example/robots.txt", prefix, 1:300), function(uri) {
      rules <- paste0("Disallow: /", prefix, "/", 1:800, "\n", collapse = "")
      warc_response(uri, body = paste0("User-agent: *\n", rules))
    }))
  }
  a <- archive("a")
  b <- archive("b")
  key <- format(as.numeric(Sys.time()) * 1000, scientific = FALSE)
  hostile_file("resume-a.warc", a)
  hostile_file("resume-b.warc", b)
  url <- function(mode) {
    sprintf("http://127.0.0.1:%s/resume/%s/%s/resume-a.warc/resume-b.warc",
            hostile_port(), mode, key)
  }
  log <- function(mode) {
    strsplit(rawToChar(curl::curl_fetch_memory(sprintf(
      "http://127.0.0.1:%s/resume-log/%s/%s", hostile_port(), mode, key))$content), "\n")[[1L]]
  }
  sites_of <- function(prefix) sprintf("https://%s%03d.example", prefix, 1:300)
  read <- function(mode) suppressWarnings(robots_read_warc(url(mode), timeout = 10))

  # An honest server: the rest of the same file, asked for with its ETag.
  got <- read("honest")
  expect_identical(names(got), sites_of("a"))
  expect_true(all(as.data.frame(got)$status == "ok"))
  asked <- log("honest")[[2L]]
  expect_match(asked, "^bytes=[0-9]+-\\|\"a\"$")
  from <- as.numeric(sub("^bytes=([0-9]+)-.*$", "\\1", asked))
  expect_true(from > 0 && from <= length(a) %/% 2L)
  # A server that has another file now and says so with a 200: that file,
  # read from its start, and nothing of the first.
  got <- read("switch200")
  expect_identical(names(got), sites_of("b"))
  # A server that ignores If-Range and sends another file's tail as a 206,
  # one that lies in Content-Range, and one that answers a 206 from byte 0.
  cases <- list(
    switch206 = "not resumed: the file changed between attempts \\(ETag \"a\", then \"b\"\\)",
    lie = "not resumed: the 206 answer starts at byte [0-9,]+, not at [0-9,]+")
  for (mode in names(cases)) {
    got <- read(mode)
    expect_identical(got[[url(mode)]]$status, "read_error", info = mode)
    expect_match(got[[url(mode)]]$error, cases[[mode]], info = mode)
    # What came before the cut is the first file's, and only that.
    expect_true(all(setdiff(names(got), url(mode)) %in% sites_of("a")), info = mode)
  }
  got <- read("zero")
  expect_identical(names(got), sites_of("a"))
  # Without a validator nothing is resumed: the file is read again whole.
  got <- read("noetag")
  expect_identical(names(got), sites_of("a"))
  expect_identical(log("noetag")[[2L]], "|")
})

test_that("a target URI or Location over 8 KiB costs its record only, and keys nothing", {
  long <- paste0("https://long.example/robots.txt?", strrep("q", 20000L))
  far <- paste0("https://elsewhere.example/", strrep("p", 20000L))
  path <- file.path(withr::local_tempdir(), "long.warc.gz")
  write_warc(path, list(
    warc_response(long, body = "User-agent: *\nDisallow: /\n"),
    warc_response("https://redirected.example/robots.txt", 301L, headers = paste("Location:", far)),
    warc_response("https://fine.example/robots.txt", body = "User-agent: *\nDisallow: /x\n")))
  sites <- robots_read_warc(path)
  expect_identical(names(sites), c("https://redirected.example", "https://fine.example"))
  expect_identical(unname(statuses(sites)), c("unavailable", "ok"))
  expect_identical(sites[["https://redirected.example"]]$error,
                   "redirect not followed: Location longer than 8 KiB")
  problems <- attr(sites, "problems")
  expect_identical(problems$problem, "uri_too_long")
  expect_match(problems$target, "^https://long.example/robots.txt\\?q+\\.\\.\\. \\(20,032 bytes\\)$")
  expect_lt(nchar(problems$target), 300L)
  expect_identical(attr(sites, "records"), 3)
})

test_that("captures are keyed by their URIs as data: the same sites from one file or many", {
  records <- lapply(sprintf("https://s%04d.example/robots.txt", 1:1500), function(uri) {
    warc_response(uri, body = sprintf("User-agent: *\nDisallow: /%s\n", substr(uri, 9, 13)))
  })
  dir <- withr::local_tempdir()
  one <- file.path(dir, "one.warc.gz")
  write_warc(one, records)
  # The same captures in three files, the last holding newer copies of some.
  parts <- split(seq_along(records), rep(1:3, each = 500))
  many <- vapply(1:3, function(k) {
    p <- file.path(dir, sprintf("part-%d.warc.gz", k))
    write_warc(p, records[parts[[k]]])
    p
  }, "")
  newer <- file.path(dir, "newer.warc.gz")
  write_warc(newer, list(warc_response("https://s0002.example/robots.txt", body = "User-agent: *\nAllow: /\n",
                                       date = "2026-01-01T00:00:00Z")))
  a <- robots_read_warc(one)
  b <- robots_read_warc(c(many, newer))
  expect_identical(names(a), names(b))
  expect_identical(site_lines(a)[-2L], site_lines(b)[-2L])
  expect_identical(b[["https://s0002.example"]]$bytes, charToRaw("User-agent: *\nAllow: /\n"))
  expect_identical(b[["https://s0002.example"]]$captures, 2L)
})

test_that("a body that cannot be decoded says why, and a zstd archive says it is one", {
  layered <- charToRaw("User-agent: *\nDisallow: /\n")
  for (k in 1:20) layered <- gzip_bytes(layered)
  path <- file.path(withr::local_tempdir(), "codings.warc.gz")
  write_warc(path, list(
    warc_response("https://layers.example/robots.txt", 200L, layered,
                  headers = paste0("Content-Encoding: ", paste(rep("gzip", 20), collapse = ", "))),
    warc_response("https://br.example/robots.txt", 200L, "x", headers = "Content-Encoding: br"),
    warc_response("https://damaged.example/robots.txt", 200L, charToRaw("not gzip at all"),
                  headers = "Content-Encoding: gzip"),
    warc_response("https://cut.example/robots.txt", 200L, "5\r\nabcde\r\n",
                  headers = "Transfer-Encoding: chunked")))
  sites <- robots_read_warc(path)
  errors <- vapply(unclass(sites), `[[`, "", "error")
  expect_identical(unname(statuses(sites)), c(rep("bad_encoding", 3), "bad_chunked"))
  expect_identical(unname(errors), c(
    "20 content codings: more than 4 are not undone",
    "content coding \"br\" is not one this reader undoes (gzip, deflate)",
    "compressed data damaged (content coding 1 of 1)",
    "the chunked body ends before its last chunk"))

  # zstd archives are not read, and are said to be zstd, by name or by bytes.
  dir <- withr::local_tempdir()
  frame <- c(as.raw(c(0x28, 0xb5, 0x2f, 0xfd)), as.raw(1:60))
  named <- file.path(dir, "crawl.warc.zst")
  writeBin(frame, named)
  misnamed <- file.path(dir, "crawl.warc.gz")
  writeBin(frame, misnamed)
  for (p in c(named, misnamed)) {
    got <- robots_read_warc(p)
    expect_identical(got[[p]]$status, "read_error", info = p)
    expect_match(got[[p]]$error, "^a zstd-compressed archive: .*decompress it first", info = p)
    expect_identical(nrow(attr(got, "problems")[attr(got, "problems")$problem != "read_error", ]),
                     0L, info = p)
  }
})

test_that("a key table numbers keys as they first come, byte for byte", {
  table <- ruleward:::native_key_table_new()
  match_keys <- ruleward:::native_key_table_match
  expect_identical(match_keys(table, c("b", "a", "b", NA), TRUE), c(1L, 2L, 1L, NA))
  latin <- "caf\xe9"
  Encoding(latin) <- "latin1"
  expect_identical(match_keys(table, c(enc2utf8(latin), latin, "a"), TRUE), c(3L, 4L, 2L))
  expect_identical(match_keys(table, c("z", "a"), FALSE), c(NA, 2L))
  expect_identical(match_keys(table, character(), TRUE), integer())
  expect_error(match_keys(NULL, "a", TRUE), "expected a key table")
  expect_error(match_keys(table, 1, TRUE), "`keys` must be a character vector")
  expect_error(match_keys(table, "a", NA), "`add` must be TRUE or FALSE")
})

test_that("the sites' robots objects are made from columns with every field of its own", {
  page <- charToRaw("<!DOCTYPE html><html></html>")
  rules <- charToRaw("User-agent: *\nDisallow: /x\n")
  when <- .POSIXct(c(1.7e9, NA), tz = "UTC")
  made <- ruleward:::new_robots_many(
    list(rules, page, raw(0)), c("https://a.example/robots.txt", "https://b.example/robots.txt",
                                 "https://c.example/robots.txt"),
    status = c("ok", "ok", "unavailable"), http_status = c(200L, 200L, 404L),
    url = "https://a.example/robots.txt", redirects = 0L, fetched_at = when[c(1, 1, 2)],
    error = c(NA, "cut", NA), truncated = c(FALSE, TRUE, NA), captures = c(1L, 2L, 0L))
  expected <- function(bytes, source, status, http_status, at, error, truncated, html,
                       captures) {
    structure(list(bytes = bytes, source = source, status = status, http_status = http_status,
                   url = "https://a.example/robots.txt", redirects = 0L, fetched_at = at,
                   elapsed = NA_real_, size = as.double(length(bytes)), error = error,
                   from_cache = FALSE, truncated = truncated, html = html, captures = captures),
              class = "robots")
  }
  expect_identical(made, list(
    expected(rules, "https://a.example/robots.txt", "ok", 200L, when[1], NA_character_, FALSE,
             FALSE, 1L),
    expected(page, "https://b.example/robots.txt", "ok", 200L, when[1], "cut", TRUE, TRUE, 2L),
    expected(raw(0), "https://c.example/robots.txt", "unavailable", 404L, when[2],
             NA_character_, FALSE, FALSE, 0L)))
  # The objects share their names and class, never their fields.
  changed <- made
  changed[[1L]]$status <- "unreachable"
  names(changed[[2L]])[1L] <- "body"
  expect_identical(made[[1L]]$status, "ok")
  expect_identical(names(made[[2L]])[1L], "bytes")
  expect_identical(names(made[[3L]])[1L], "bytes")

  records <- ruleward:::native_records
  expect_identical(records(list(a = 1:2, b = list("x", NULL)), "k"),
                   list(structure(list(a = 1L, b = "x"), class = "k"),
                        structure(list(a = 2L, b = NULL), class = "k")))
  expect_identical(records(list(a = integer()), character()), list())
  expect_error(records(1:2, "k"), "`columns` must be a list")
  expect_error(records(list(a = 1), 1), "`cls` must be a character vector")
  expect_error(records(list(1:2), "k"), "`columns` must be named")
  expect_error(records(list(a = 1:2, b = 1L), "k"), "`columns` must be of one length")
  expect_error(records(list(a = list(quote(x)), b = as.raw(1)), "k"), "must hold lists and")
  expect_error(records(list(a = data.frame(x = 1)), "k"), "must hold plain lists")
})
