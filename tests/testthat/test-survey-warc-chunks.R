# Archive files read in byte ranges by several chunks answer as one reading
# of the whole file does.

# Captures that cross range boundaries in every way a survey must join:
# redirects to robots.txt and other URLs captured before and after them, a
# URL captured twice far apart (the later, the newer and the readable one
# kept), a chain of two redirects, a redirect loop, a target never
# captured, a request whose answer comes later and one never answered, a
# revisit record, records whose length is too short or runs over the next
# records (and so over range boundaries) and a body with a wrong coding.
chunk_fixture <- function() {
  ok <- function(host, body = sprintf("User-agent: *\nDisallow: /%s/\n", host), ...) {
    warc_response(sprintf("https://%s/robots.txt", host), 200L, body, ...)
  }
  moved <- function(from, to, code = 301L) {
    warc_record("response", from, http_message(code, headers = paste0("Location: ", to),
                                               reason = "Moved"))
  }
  list(
    warc_record("warcinfo", block = "software: test\r\n"),
    ok("a.example", "User-agent: GPTBot\nDisallow: /\n"),
    moved("http://a.example/robots.txt", "https://a.example/robots.txt"),
    moved("http://b.example/robots.txt", "https://b.example/robots.txt"),
    warc_record("request", "https://c.example/robots.txt",
                "GET /robots.txt HTTP/1.1\r\nHost: c.example\r\n\r\n"),
    ok("b.example", "User-agent: *\nDisallow: /\n"),
    moved("https://d.example/robots.txt", "https://www.d.example/files/robots.txt"),
    warc_response("https://www.d.example/files/robots.txt", 200L,
                  "User-agent: CCBot\nDisallow: /\n"),
    warc_response("https://e.example/rules.txt", 200L, "User-agent: *\nAllow: /\n"),
    moved("https://e.example/robots.txt", "https://e.example/rules.txt", 302L),
    ok("f.example", "User-agent: *\nDisallow: /old/\n", date = "2024-01-01T00:00:00Z"),
    moved("http://g.example/robots.txt", "http://g2.example/robots.txt"),
    moved("http://g2.example/robots.txt", "https://g2.example/robots.txt", 308L),
    ok("g2.example", "User-agent: *\nDisallow: /g2/\n"),
    moved("https://h.example/robots.txt", "https://h2.example/robots.txt"),
    moved("https://h2.example/robots.txt", "https://h.example/robots.txt"),
    moved("https://i.example/robots.txt", "https://nowhere.example/robots.txt"),
    warc_record("revisit", "https://a.example/robots.txt", "HTTP/1.1 200 OK\r\n\r\n",
                fields = "WARC-Profile: http://netpreserve.org/warc/1.1/revisit/identical-payload-digest"),
    warc_record("request", "https://j.example/robots.txt",
                "GET /robots.txt HTTP/1.1\r\nHost: j.example\r\n\r\n"),
    ok("c.example", "User-agent: *\nDisallow: /c/\n"),
    warc_record("response", "https://k.example/robots.txt", http_message(200L, "x"),
                length = 3L),
    warc_record("response", "https://n.example/robots.txt", http_message(200L, "x"),
                length = 400L),
    ok("l.example", "User-agent: *\nDisallow: /\n", headers = "Content-Encoding: br"),
    ok("f.example", "User-agent: *\nDisallow: /new/\n", date = "2025-06-01T00:00:00Z"),
    ok("m.example", "User-agent: *\nDisallow: /m/\n"),
    ok("a.example", "User-agent: *\nDisallow: /stale/\n", date = "2020-01-01T00:00:00Z")
  )
}

test_that("a survey of an archive read in ranges equals the survey of the whole file", {
  records <- chunk_fixture()
  agents <- c("otherbot", "GPTBot", "CCBot")
  for (gzip in c("record", "none")) {
    path <- tempfile(fileext = if (gzip == "none") ".warc" else ".warc.gz")
    write_warc(path, records, gzip)
    whole <- withr::with_options(list(ruleward.warc_chunk_bytes = Inf),
                                 robots_survey(path, agent = agents, published = TRUE))
    # A range a byte long makes every record a chunk of its own; 600
    # bytes puts a few records in each.
    for (step in c(1, 600)) {
      chunks <- withr::with_options(list(ruleward.warc_chunk_bytes = step),
                                    survey_warc_chunks(path))
      expect_gt(length(chunks), if (step == 1) length(records) / 2 else 3L)
      pieces <- withr::with_options(list(ruleward.warc_chunk_bytes = step),
                                    robots_survey(path, agent = agents, published = TRUE))
      expect_identical(as.data.frame(pieces), as.data.frame(whole), info = paste(gzip, step))
    }
    # A file given twice has its sites twice, each time from its own ranges.
    twice <- withr::with_options(list(ruleward.warc_chunk_bytes = 600),
                                 robots_survey(c(path, path), agent = agents, published = TRUE))
    expect_identical(as.data.frame(twice), rbind(as.data.frame(whole), as.data.frame(whole)))
    unlink(path)
  }
  # Text columns kept as codes read, travel and change as plain ones.
  expect_identical(unserialize(serialize(whole, NULL)), whole)
  changed <- whole
  changed$site[[1L]] <- "x"
  expect_identical(c(changed$site[[1L]], changed$site[-1L]), c("x", whole$site[-1L]))
  expect_identical(whole[2:3, "status"], as.data.frame(whole)$status[2:3])
  # The fixture reaches the cases it is for.
  status <- tapply(whole$status, whole$site, `[`, 1L)
  expect_true(all(c("redirect_unresolved", "unavailable", "no_capture", "bad_length",
                    "bad_encoding", "evaluated") %in% status))
})

test_that("a survey written to a folder has a part per range and collects as the survey in memory", {
  skip_if_not_installed("nanoparquet")
  records <- chunk_fixture()
  agents <- c("otherbot", "GPTBot", "CCBot")
  # Ranges of a byte (every record its own) and of 600 bytes, records each
  # their own gzip member or none; the file given twice; both formats.
  cases <- list(list("record", 1, 1L, "parquet"), list("none", 600, 1L, "csv"),
                list("record", 600, 2L, "parquet"))
  for (case in cases) {
    info <- paste(unlist(case), collapse = " ")
    path <- tempfile(fileext = if (case[[1]] == "none") ".warc" else ".warc.gz")
    write_warc(path, records, case[[1]])
    files <- rep(path, case[[3]])
    whole <- withr::with_options(list(ruleward.warc_chunk_bytes = Inf),
                                 robots_survey(files, agent = agents, published = TRUE))
    withr::local_options(ruleward.warc_chunk_bytes = case[[2]])
    ranges <- length(survey_warc_chunks(path))
    out <- file.path(withr::local_tempdir(), "survey")
    handle <- robots_survey(files, agent = agents, published = TRUE, output = out,
                            format = case[[4]])
    expect_true(handle$complete, info = info)
    expect_identical(survey_collect(handle), whole, info = info)
    # A part per range (some written again where the join changed them, and
    # one for the requests no range answered); the ranges' tables are gone.
    record <- readRDS(file.path(out, "survey.rds"))
    expect_identical(record$joined, seq_len(case[[3]]), info = info)
    expect_identical(nrow(record$ranges), ranges * case[[3]], info = info)
    expect_gte(nrow(record$parts), ranges * case[[3]])
    expect_match(record$parts$file, "^part-00000000[12]-[0-9]{6}j?\\.(parquet|csv)$")
    expect_true(any(grepl("j\\.", record$parts$file)), info = info)
    expect_setequal(list.files(out, all.files = TRUE, no.. = TRUE), c("survey.rds", "parts"))
    expect_identical(list.files(file.path(out, "parts")), record$parts$file, info = info)
    # Once more: nothing is left to do, and nothing changes.
    again <- robots_survey(files, agent = agents, published = TRUE, output = out,
                           format = case[[4]])
    expect_identical(again$files, handle$files, info = info)
  }
})

test_that("a survey of ranges killed while writing one is resumed on the ranges it started with", {
  skip_on_cran()
  skip_if_not_installed("nanoparquet")
  work <- withr::local_tempdir()
  path <- file.path(work, "a.warc.gz")
  write_warc(path, chunk_fixture(), "record")
  agents <- c("otherbot", "GPTBot", "CCBot")
  whole <- withr::with_options(list(ruleward.warc_chunk_bytes = Inf),
                               robots_survey(path, agent = agents))
  out <- file.path(work, "survey")
  marks <- file.path(work, "marks")
  dir.create(marks)
  # Sequential: the process kills itself halfway through writing the part
  # of the fourth range.
  child <- run_child(c(
    "options(ruleward.warc_chunk_bytes = 600)",
    sprintf("options(ruleward.survey_fault = list(chunk = 4, writing = TRUE, dir = %s))",
            deparse(marks)),
    sprintf("robots_survey(%s, agent = %s, output = %s)", deparse(path), deparse(agents),
            deparse(out)),
    "cat('not killed\\n')"))
  expect_false(grepl("not killed", child$stdout))
  record <- readRDS(file.path(out, "survey.rds"))
  expect_false(record$complete)
  expect_identical(record$parts$piece, 1:3)
  expect_identical(length(record$joined), 0L)
  # Each finished range's table of captures is kept for the join.
  expect_true(all(paste0(record$parts$file, ".rds") %in% list.files(file.path(out, "pieces"))))
  ranges <- record$ranges
  expect_error(survey_collect(out), "unfinished survey: 0 of 1 archive file are surveyed")
  # Resumed with ranges of another size: the recorded ranges are read, the
  # three finished ones not again, and the table is the whole file's.
  withr::local_options(ruleward.warc_chunk_bytes = Inf)
  handle <- robots_survey(path, agent = agents, output = out)
  expect_true(handle$complete)
  expect_identical(survey_collect(handle), whole)
  record <- readRDS(file.path(out, "survey.rds"))
  expect_identical(record$ranges, ranges)
  expect_gt(nrow(ranges), 3L)
  resumed <- record$parts$run == 2L & !grepl("j\\.", record$parts$file)
  expect_true(all(record$parts$piece[resumed] > 3L))
  expect_false(dir.exists(file.path(out, "pieces")))
})

test_that("a range that fails on its workers leaves its file unjoined until a run takes it again", {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  skip_if_not_installed("nanoparquet")
  path <- tempfile(fileext = ".warc.gz")
  write_warc(path, chunk_fixture(), "record")
  agents <- c("otherbot", "GPTBot")
  whole <- withr::with_options(list(ruleward.warc_chunk_bytes = Inf),
                               robots_survey(path, agent = agents, readings = "rep"))
  withr::local_options(ruleward.warc_chunk_bytes = 600)
  old <- future::plan(future::multisession, workers = 2)
  withr::defer(future::plan(old))
  marks <- withr::local_tempdir()
  out <- file.path(withr::local_tempdir(), "survey")
  # The worker that takes the second range is killed every time.
  withr::with_options(list(ruleward.survey_fault = list(chunk = 2, attempts = 99, dir = marks)), {
    expect_warning(suppressMessages(robots_survey(path, agent = agents, readings = "rep",
                                                  output = out)),
                   "1 survey chunk (1 archive file) could not be run", fixed = TRUE)
  })
  record <- readRDS(file.path(out, "survey.rds"))
  expect_true(record$complete)
  expect_identical(length(record$joined), 0L)
  failed <- survey_collect(out)
  expect_identical(unique(failed$site[failed$status == "worker_failed"]), path)
  # Run again: the failed range alone is read, and the file joined.
  handle <- robots_survey(path, agent = agents, readings = "rep", output = out)
  collected <- survey_collect(handle)
  attr(collected, "rerun_chunks") <- 0L
  expect_identical(collected, whole)
  expect_identical(readRDS(file.path(out, "survey.rds"))$joined, 1L)
})

test_that("mirai daemons on 127.0.0.1 survey the ranges of one file as one reading does", {
  skip_on_cran()
  skip_if_not_installed("future.mirai")
  path <- tempfile(fileext = ".warc.gz")
  write_warc(path, chunk_fixture(), "record")
  agents <- c("otherbot", "GPTBot", "CCBot")
  whole <- withr::with_options(list(ruleward.warc_chunk_bytes = Inf),
                               robots_survey(path, agent = agents))
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  mirai::daemons(url = "tcp://127.0.0.1:0")
  withr::defer(mirai::daemons(0))
  expect_match(mirai::status()$daemons, "^tcp://127\\.0\\.0\\.1:[0-9]+$")
  mirai::launch_local(2)
  deadline <- Sys.time() + 30
  while (mirai::status()$connections < 2L && Sys.time() < deadline) Sys.sleep(0.1)
  old <- future::plan("list")
  withr::defer(future::plan(old), priority = "first")
  future::plan(future.mirai::mirai_cluster)
  withr::local_options(ruleward.warc_chunk_bytes = 600)
  expect_gt(length(survey_warc_chunks(path)), 3L)
  expect_identical(as.data.frame(robots_survey(path, agent = agents)), as.data.frame(whole))
  # Written to a folder by the daemons, range by range.
  skip_if_not_installed("nanoparquet")
  out <- file.path(withr::local_tempdir(), "survey")
  expect_identical(survey_collect(robots_survey(path, agent = agents, output = out)), whole)
})

test_that("record starts are asked of one file path and a number of bytes", {
  path <- tempfile(fileext = ".warc")
  write_warc(path, chunk_fixture()[1:3], "none")
  starts <- ruleward:::native_warc_chunk_starts
  expect_identical(starts(path, 1)[c("size", "gzip")], list(size = file.size(path), gzip = FALSE))
  expect_identical(starts(path, 0)$starts, 0)
  for (bad in list(NA_character_, c(path, path), character(0), 1, NULL)) {
    expect_error(starts(bad, 1), "`path` must be one file path", fixed = TRUE)
  }
  for (bad in list(-1, NA_real_, "1", c(1, 2), NULL, 1e16)) {
    expect_error(starts(path, bad), "`step` must be one number of bytes from 0 on", fixed = TRUE)
  }
  expect_error(starts(file.path(tempdir(), "no-such.warc"), 1), "cannot be opened", fixed = TRUE)
})
