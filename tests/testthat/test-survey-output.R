# A survey written to a folder: parts and their record, resuming, refusing
# another question or a damaged folder, CSV cells, and writes that fail.

samples_dir <- function() system.file("extdata", "survey", package = "ruleward")
sample_warc <- function() system.file("extdata", "sample.warc.gz", package = "ruleward")

# What the folder records.
survey_record <- function(dir) readRDS(file.path(dir, "survey.rds"))

test_that("parts written to a folder read back as the table in memory, in either format", {
  skip_if_not_installed("nanoparquet")
  # A folder of robots.txt files with archives among them.
  mixed <- withr::local_tempdir()
  file.copy(file.path(samples_dir(), c("open.example.txt", "closed.example.txt")), mixed)
  file.copy(sample_warc(), file.path(mixed, c("a.warc.gz", "b.warc.gz")))
  cases <- list(
    folder = list(samples_dir(), list(chunk_size = 3)),
    archive = list(rep(sample_warc(), 2), list(published = TRUE)),
    mixed = list(mixed, list(chunk_size = 1)),
    no_sites = list(data.frame(site = character(), body = character()), list()))
  for (format in c("parquet", "csv")) {
    for (name in names(cases)) {
      info <- paste(format, name)
      args <- c(list(cases[[name]][[1]], agent = c("otherbot", "GPTBot", "Yandex")),
                cases[[name]][[2]])
      out <- file.path(withr::local_tempdir(), "survey")
      handle <- do.call(robots_survey, c(args, list(output = out, format = format)))
      expect_s3_class(handle, "robots_survey_output")
      expect_true(handle$complete, info = info)
      expected <- do.call(robots_survey, args)
      expect_identical(survey_collect(handle), expected, info = info)
      expect_identical(survey_collect(out), expected, info = info)
      # The record beside the parts; parts/ holds the parts and nothing else.
      expect_setequal(list.files(out, all.files = TRUE, no.. = TRUE), c("survey.rds", "parts"))
      parts <- list.files(file.path(out, "parts"), all.files = TRUE, no.. = TRUE)
      expect_identical(parts, handle$files, info = info)
      if (length(parts)) expect_match(parts, paste0("^part-[0-9]{9}\\.", format, "$"))
      expect_identical(sum(handle$rows), as.double(nrow(expected)), info = info)
    }
  }
  expect_match(format(handle), "0 rows in 0 csv parts (complete)", fixed = TRUE, all = FALSE)
  # Chosen columns only, in the survey's order.
  out <- file.path(withr::local_tempdir(), "columns")
  robots_survey(samples_dir(), agent = "GPTBot", readings = "rep", output = out)
  some <- survey_collect(out, columns = c("access", "site"))
  expect_named(some, c("site", "access"))
  expect_identical(some$access, robots_survey(samples_dir(), agent = "GPTBot",
                                              readings = "rep")$access)
  expect_error(survey_collect(out, columns = "verdict"), "`columns` must name columns")
  expect_error(survey_collect(42), "`x` must be the result")
  expect_error(survey_collect(file.path(out, "nope")), "is not a directory")
  expect_error(robots_survey(samples_dir(), output = out, format = "json"),
               "`format` must be one of \"parquet\" or \"csv\"")
})

test_that("a folder written before the `truncated` column reads back with it unknown", {
  skip_if_not_installed("nanoparquet")
  args <- list(samples_dir(), agent = c("otherbot", "GPTBot"), readings = "rep")
  expected <- do.call(robots_survey, args)
  expected$truncated <- NA
  # Nor had it the usage columns, which came later still.
  empty <- ruleward:::survey_empty_columns()
  for (col in setdiff(ruleward:::survey_columns_since(1L), "truncated")) {
    expected[[col]] <- rep(empty[[col]][NA_integer_], nrow(expected))
  }
  for (format in c("parquet", "csv")) {
    out <- file.path(withr::local_tempdir(), "survey")
    do.call(robots_survey, c(args, list(output = out, format = format, chunk_size = 5)))
    # Each part as the earlier version wrote it: without the column.
    survey_as_version(out, 1L, ruleward:::survey_columns_since(1L))
    expect_identical(survey_collect(out), expected, info = format)
    expect_identical(survey_collect(out, columns = "truncated")$truncated, expected$truncated,
                     info = format)
  }
})

test_that("CSV parts write formula-like cells safely and read every string back exactly", {
  sites <- data.frame(
    site = c("=HYPERLINK(\"http://x.example\",\"x\")", "+1", "-2", "@SUM(A1)", "'quoted",
             "''", "\tTab", "plain", "NA", " "),
    stringsAsFactors = FALSE)
  sites$body <- c("User-agent: *\nDisallow: /\n", rep("User-agent: *\nDisallow: /api/\n", 8),
                  "")
  out <- file.path(withr::local_tempdir(), "csv")
  handle <- robots_survey(sites, agent = "GPTBot", readings = "rep", paths = c("/", "/x"),
                          output = out, format = "csv")
  expect_identical(survey_collect(handle), robots_survey(sites, agent = "GPTBot",
                                                         readings = "rep", paths = c("/", "/x")))
  # No cell of the file starts a formula; NA and "" stay apart.
  cells <- unlist(utils::read.csv(file.path(out, "parts", handle$files), colClasses = "character",
                                  na.strings = character()), use.names = FALSE)
  expect_false(any(grepl("^[=+@\t\r-]", cells)))
  back <- survey_collect(handle)
  expect_identical(back$blocked_paths, c("/ /x", rep("", 9)))
  expect_identical(back$root_line, c(2L, rep(NA, 9)))
})

test_that("a survey killed hard while writing a part is resumed to the table of an uninterrupted run", {
  skip_on_cran()
  skip_if_not_installed("nanoparquet")
  work <- withr::local_tempdir()
  out <- file.path(work, "survey")
  marks <- file.path(work, "marks")
  dir.create(marks)
  call <- sprintf(paste0("robots_survey(%s, agent = c(\"otherbot\", \"GPTBot\"), ",
                         "chunk_size = 2, output = %s)"), deparse(samples_dir()), deparse(out))
  # Sequential, six chunks of two sites: the process kills itself halfway
  # through writing the third part.
  child <- run_child(c(
    sprintf("options(ruleward.survey_fault = list(chunk = 3, writing = TRUE, dir = %s))",
            deparse(marks)),
    call, "cat('not killed\\n')"))
  expect_false(grepl("not killed", child$stdout))
  expect_identical(length(list.files(marks)), 1L)
  record <- survey_record(out)
  expect_false(record$complete)
  expect_identical(record$parts$file, c("part-000000001.parquet", "part-000000003.parquet"))
  # The half-written part is there under its temporary name only, and the
  # folder is not read as a survey.
  left <- list.files(file.path(out, "parts"))
  expect_identical(length(left), 3L)
  expect_match(setdiff(left, record$parts$file), "^part-000000005\\.parquet\\.tmp-")
  expect_error(survey_collect(out), "unfinished survey: 4 of 12 sites are surveyed")
  expect_identical(nrow(survey_collect(out, files = 1:2)), 4L * 2L * 3L)

  # The same call again surveys the rest (in other chunks: their size does
  # not matter), takes over the dead process's lock and tidies the folder.
  expect_true(dir.exists(file.path(out, ".lock")))
  handle <- robots_survey(samples_dir(), agent = c("otherbot", "GPTBot"), chunk_size = 5,
                          output = out)
  expect_true(handle$complete)
  expect_identical(survey_collect(handle),
                   robots_survey(samples_dir(), agent = c("otherbot", "GPTBot")))
  record <- survey_record(out)
  expect_identical(record$runs$run, 1:2)
  expect_identical(record$parts$run, c(1L, 1L, 2L, 2L))
  expect_identical(list.files(file.path(out, "parts")), record$parts$file)
  expect_false(dir.exists(file.path(out, ".lock")))
  # Once more: nothing is left to survey, and nothing changes.
  again <- robots_survey(samples_dir(), agent = c("otherbot", "GPTBot"), output = out)
  expect_identical(again$files, handle$files)
})

test_that("a folder holding another survey, other files or a live survey is refused", {
  skip_if_not_installed("nanoparquet")
  out <- file.path(withr::local_tempdir(), "survey")
  ask <- function(robots = samples_dir(), ...) {
    args <- utils::modifyList(list(robots, agent = c("otherbot", "GPTBot"), readings = "rep",
                                   paths = c("/", "/api/"), output = out), list(...))
    do.call(robots_survey, args)
  }
  ask()
  cases <- list(
    list(list(agent = "otherbot"), "crawlers (`agent`): \"otherbot\", \"GPTBot\" there, \"otherbot\" now"),
    list(list(paths = "/"), "probe paths (`paths`): \"/\", \"/api/\" there, \"/\" now"),
    list(list(readings = c("rep", "bing")), "`readings`: \"rep\" there, \"rep\", \"bing\" now"),
    list(list(published = TRUE), "`published`: FALSE there, TRUE now"),
    list(list(max_bytes = 100), "`max_bytes`: 4194304 there, 100 now"),
    list(list(format = "csv"), "`format`: \"parquet\" there, \"csv\" now"),
    list(list(pattern = "^open"), "inputs: 12 sites there, 1 site now"),
    list(list(robots = sample_warc()), "inputs: 12 sites there, 1 archive file now"))
  for (case in cases) {
    expect_error(do.call(ask, case[[1]]), case[[2]], fixed = TRUE)
  }
  # As many sites, but another body.
  frame <- function(body) data.frame(site = c("a", "b"), body = c("User-agent: *\nDisallow: /\n", body))
  out <- file.path(withr::local_tempdir(), "frame")
  ask(frame("User-agent: *\nDisallow: /x\n"))
  expect_error(ask(frame("User-agent: *\nDisallow: /y\n")),
               "inputs: as many (2 sites), but other names, sizes or bodies", fixed = TRUE)
  expect_silent(ask(frame("User-agent: *\nDisallow: /x\n")))
  # Two surveys given one new folder: the record decides, and the second
  # question is refused (the rows of neither are mixed).
  expect_error(ask(frame("User-agent: *\nDisallow: /x\n"), agent = "CCBot"), "another question")
  expect_identical(unique(survey_collect(out)$agent), c("otherbot", "GPTBot"))

  # Files that are not a survey.
  other <- withr::local_tempdir()
  writeLines("notes", file.path(other, "notes.txt"))
  out <- other
  expect_error(ask(), "already holds files that are not a survey (\"notes.txt\")", fixed = TRUE)
  expect_identical(list.files(other, all.files = TRUE, no.. = TRUE), "notes.txt")
  expect_error(robots_survey(samples_dir(), output = file.path(other, "notes.txt")),
               "`output` must name a directory, not the file")

  # A survey still writing (its process alive on this machine) holds the
  # folder; once it has ended, its lock is taken over.
  skip_if_not_installed("processx")
  out <- file.path(withr::local_tempdir(), "busy")
  dir.create(file.path(out, ".lock"), recursive = TRUE)
  sleeper <- processx::process$new(file.path(R.home("bin"), "Rscript"),
                                   c("-e", "Sys.sleep(30)"))
  on.exit(sleeper$kill(), add = TRUE)
  writeLines(c(ruleward:::survey_host(), sleeper$get_pid()), file.path(out, ".lock", "owner"))
  expect_error(ask(), sprintf("is being written by another survey (process %d on",
                              sleeper$get_pid()), fixed = TRUE)
  expect_false(file.exists(file.path(out, "survey.rds")))
  sleeper$kill()
  expect_s3_class(ask(), "robots_survey_output")
})

test_that("of four surveys that find the same dead lock, exactly one takes it over", {
  skip_on_cran()
  skip_if_not_installed("processx")
  work <- withr::local_tempdir()
  out <- file.path(work, "out")
  dir.create(out)
  # A process id that has ended: a lock it left is dead.
  gone <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("-e", "0"))
  gone$wait(10000)
  dead <- gone$get_pid()
  # Four racers, each asking for the lock when trial i starts and holding
  # what it won until the trial ends.
  racer <- c(
    "args <- commandArgs(TRUE); out <- args[1]; sync <- args[2]; trials <- as.integer(args[3])",
    "suppressMessages(library(ruleward))",
    "wait <- function(f) { for (k in 1:2000) { if (file.exists(f)) return(TRUE); Sys.sleep(0.005) }; FALSE }",
    "for (i in seq_len(trials)) {",
    "  if (!wait(file.path(sync, paste0('go-', i)))) quit(status = 3)",
    "  got <- tryCatch({ ruleward:::survey_lock(out); 'won' }, error = function(e) 'refused')",
    "  writeLines(got, file.path(sync, sprintf('res-%d-%d.tmp', i, Sys.getpid())))",
    "  file.rename(file.path(sync, sprintf('res-%d-%d.tmp', i, Sys.getpid())),",
    "              file.path(sync, sprintf('res-%d-%d', i, Sys.getpid())))",
    "  if (!wait(file.path(sync, paste0('end-', i)))) quit(status = 3)",
    "  if (got == 'won') ruleward:::survey_unlock(ruleward:::survey_lock_path(out))",
    "}")
  script <- file.path(work, "racer.R")
  writeLines(racer, script)
  sync <- file.path(work, "sync")
  dir.create(sync)
  trials <- 20L
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  procs <- lapply(1:4, function(k) {
    processx::process$new(file.path(R.home("bin"), "Rscript"), c(script, out, sync, trials),
                          env = c("current", R_LIBS = libs))
  })
  on.exit(for (p in procs) p$kill(), add = TRUE)
  winners <- integer(trials)
  for (i in seq_len(trials)) {
    lock <- file.path(out, ".lock")
    dir.create(lock)
    writeLines(c(ruleward:::survey_host(), dead), file.path(lock, "owner"))
    file.create(file.path(sync, paste0("go-", i)))
    deadline <- Sys.time() + 30
    repeat {
      res <- list.files(sync, sprintf("^res-%d-[0-9]+$", i), full.names = TRUE)
      if (length(res) == 4L || Sys.time() > deadline) break
      Sys.sleep(0.01)
    }
    expect_length(res, 4L)
    winners[i] <- sum(vapply(res, readLines, "") == "won")
    file.create(file.path(sync, paste0("end-", i)))
    for (k in 1:500) if (!dir.exists(lock)) break else Sys.sleep(0.01)
    unlink(lock, recursive = TRUE)
  }
  expect_identical(winners, rep(1L, trials))
  # Nothing is left behind but the folder itself.
  expect_identical(list.files(out, all.files = TRUE, no.. = TRUE), character())
})

test_that("inputs are recognised by their bytes: a file rewritten to the same size is not taken for the old one", {
  skip_if_not_installed("nanoparquet")
  work <- withr::local_tempdir()
  arc <- file.path(work, "arc")
  dir.create(arc)
  body <- function(rule) sprintf("User-agent: *\nDisallow: %s\n", rule)
  make <- function(name, rule) {
    write_warc(file.path(arc, name), list(warc_response(sprintf("https://%s/robots.txt",
                                                                 sub("\\.warc$", "", name)),
                                                         body = body(rule))), "none")
  }
  make("a.example.warc", "/x")
  make("b.example.warc", "/y")
  out <- file.path(work, "out")
  ask <- function() robots_survey(list.files(arc, full.names = TRUE), agent = "GPTBot",
                                  readings = "rep", paths = "/x", output = out)
  first <- survey_collect(ask())
  expect_identical(first$access[[2L]], "allowed")
  expect_false(first$access[[1L]] == "allowed")
  # The same bytes with new times (a folder copied, a file touched): resumed.
  Sys.setFileTime(file.path(arc, "b.example.warc"), Sys.time() + 3600)
  expect_identical(survey_collect(ask()), first)
  # Rewritten to the same size, its time set back: refused, naming the file.
  path <- file.path(arc, "b.example.warc")
  when <- file.mtime(path)
  before <- file.size(path)
  make("b.example.warc", "/x")
  Sys.setFileTime(path, when)
  expect_identical(file.size(path), before)
  expect_error(ask(), "the archive file \".*b.example.warc\" holds other bytes than when it was surveyed")
})

test_that("survey_collect() refuses a folder whose parts are missing, changed or mixed", {
  skip_if_not_installed("nanoparquet")
  work <- withr::local_tempdir()
  make <- function(name, agent = "GPTBot") {
    robots_survey(samples_dir(), agent = agent, readings = "rep", chunk_size = 4,
                  output = file.path(work, name))
  }
  a <- make("a")
  b <- make("b")
  part <- function(handle, k = 2) file.path(handle$dir, "parts", handle$files[k])
  expect_identical(survey_collect(a), survey_collect(b))

  # A part changed after the survey at the same size, its survey's own
  # marks kept: a byte of its rows turned.
  bytes <- readBin(part(a, 3), "raw", file.size(part(a, 3)))
  at <- grepRaw("GPTBot", bytes)
  bytes[at] <- charToRaw("H")
  saved <- readBin(part(a, 3), "raw", file.size(part(a, 3)))
  writeBin(bytes, part(a, 3))
  expect_error(survey_collect(a), "the part \"part-000000009.parquet\" is changed .*MD5")
  writeBin(saved, part(a, 3))
  expect_identical(survey_collect(a), survey_collect(b))
  # The same rows written by another survey: as large, but not this one's.
  file.copy(part(b), part(a), overwrite = TRUE)
  expect_identical(file.size(part(a)), file.size(part(b)))
  expect_error(survey_collect(a), "the part \"part-000000005.parquet\" is not the one this survey wrote")
  # A part changed after the survey, or gone.
  writeBin(as.raw(1:10), part(a))
  expect_error(survey_collect(a), "the part \"part-000000005.parquet\" is changed")
  unlink(part(a))
  expect_error(survey_collect(a), "the part \"part-000000005.parquet\" is missing")
  # Another survey's part added to the folder.
  c <- make("c")
  file.copy(part(b), file.path(c$dir, "parts", "part-000000013.parquet"))
  expect_error(survey_collect(c), "holds parts that are not this survey's (\"part-000000013.parquet\")",
               fixed = TRUE)
  # A handle whose folder now holds another survey.
  d <- make("d")
  unlink(d$dir, recursive = TRUE)
  make("d", agent = "CCBot")
  expect_error(survey_collect(d), "now holds another survey than this handle's")
  # A record of another version, or one whose question is damaged.
  record <- readRDS(file.path(b$dir, "survey.rds"))
  saveRDS(utils::modifyList(record, list(version = 99L, package = "9.9.9")),
          file.path(b$dir, "survey.rds"))
  expect_error(survey_collect(b$dir), "recorded by ruleward 9.9.9 \\(record version 99\\)")
  saveRDS(utils::modifyList(record, list(question = list(format = 3))),
          file.path(b$dir, "survey.rds"))
  expect_error(survey_collect(b$dir), "the survey's record .* is damaged")
  # A folder without a record, or with one this version cannot read.
  writeBin(as.raw(1:3), file.path(b$dir, "survey.rds"))
  expect_error(survey_collect(b$dir), "holds no survey this version of ruleward can read")
  expect_error(survey_collect(withr::local_tempdir()), "holds no survey")
})

test_that("a write that fails stops the survey with an error and claims nothing", {
  skip_on_cran()
  skip_if_not_installed("nanoparquet")
  skip_if(.Platform$OS.type != "unix" || Sys.which("mount") == "", "no mount here")
  mounted <- function(dir, args) {
    system2("mount", c(args, dir), stdout = FALSE, stderr = FALSE) == 0L
  }
  # A folder with a mount on it, unmounted when the test ends.
  mount_on <- function(args, envir = parent.frame()) {
    dir <- withr::local_tempdir(.local_envir = envir)
    # A bind mount of the folder on itself names it twice.
    if (!mounted(dir, c(args, if ("--bind" %in% args) dir))) return(NULL)
    withr::defer(system2("umount", dir), envir = envir)
    dir
  }
  # Many sites with names that do not compress, so the parts outgrow a
  # small disk.
  withr::local_seed(1)
  n <- 3000
  names <- vapply(seq_len(n), function(i) paste(sample(letters, 60, TRUE), collapse = ""), "")
  sites <- data.frame(site = sprintf("site-%05d-%s.example", seq_len(n), names),
                      body = rep(c("User-agent: *\nDisallow: /\n", ""), length.out = n),
                      stringsAsFactors = FALSE)
  for (format in c("parquet", "csv")) {
    disk <- mount_on(c("-t", "tmpfs", "-o", "size=64k", "tmpfs"))
    if (is.null(disk)) skip("mounting a small tmpfs is not permitted here")
    out <- file.path(disk, "survey")
    started <- Sys.time()
    expect_error(robots_survey(sites, agent = c("otherbot", "GPTBot"), readings = "rep",
                               chunk_size = 100, output = out, format = format),
                 "`output`: could not write .*run the same call again")
    expect_lt(as.double(difftime(Sys.time(), started, units = "secs")), 60)
    # What the record lists is there, whole; nothing else is; the survey is
    # not read back as complete.
    record <- survey_record(out)
    expect_false(record$complete)
    expect_gt(nrow(record$parts), 0)
    files <- file.path(out, "parts", record$parts$file)
    expect_identical(file.size(files), record$parts$bytes)
    expect_true(all(record$parts$bytes > 0))
    expect_identical(list.files(file.path(out, "parts")), record$parts$file)
    expect_error(survey_collect(out), "unfinished survey")
    expect_false(dir.exists(file.path(out, ".lock")))
    got <- survey_collect(out, files = seq_along(record$parts$file))
    expect_identical(nrow(got), 2L * 100L * length(files))
  }

  # A folder that cannot be written at all (read-only even for root).
  ro <- mount_on("--bind")
  if (is.null(ro)) skip("bind mounts are not permitted here")
  if (!mounted(ro, c("-o", "remount,ro,bind"))) skip("read-only remounts are not permitted here")
  expect_error(robots_survey(samples_dir(), output = ro), "`output`: cannot write in")
  expect_error(robots_survey(samples_dir(), output = file.path(ro, "new")),
               "`output`: the directory .* cannot be made")
})
