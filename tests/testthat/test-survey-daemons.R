# Surveys on mirai daemons that dial back over TLS, as daemons on other
# hosts do, here all on 127.0.0.1: the same table as sequentially, a lost
# daemon costing only its chunk, and no daemon left ending in bounded time.
# Every wait has a deadline; the daemons end with daemons(0).

samples_dir <- function() system.file("extdata", "survey", package = "ruleward")
sample_warc <- function() system.file("extdata", "sample.warc.gz", package = "ruleward")

# TLS daemons listening on 127.0.0.1 with mirai's single-use certificate,
# `n` of them launched here, and the plan that sends chunks to them; all
# undone when `envir` ends.
local_tls_daemons <- function(n, envir = parent.frame()) {
  skip_on_cran()
  skip_if_not_installed("future.mirai")
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep),
                      .local_envir = envir)
  mirai::daemons(url = "tls+tcp://127.0.0.1:0")
  withr::defer(mirai::daemons(0), envir = envir)
  expect_match(mirai::status()$daemons, "^tls\\+tcp://127\\.0\\.0\\.1:[0-9]+$")
  # The plan wants a daemon connected when it is set.
  launch_daemons(n)
  old <- future::plan("list")
  withr::defer(future::plan(old), envir = envir, priority = "first")
  future::plan(future.mirai::mirai_cluster)
}

# Launches `n` more daemons and waits until `total` are connected.
launch_daemons <- function(n, total = n) {
  mirai::launch_local(n)
  wait_daemons(total)
}

wait_daemons <- function(n, seconds = 30) {
  deadline <- Sys.time() + seconds
  while (mirai::status()$connections < n && Sys.time() < deadline) Sys.sleep(0.1)
  expect_identical(mirai::status()$connections, as.integer(n))
}

# The warnings of a call, and its value.
with_warnings <- function(expr) {
  said <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, said = said)
}

test_that("TLS daemons give the sequential table, and a daemon killed mid-survey costs only its chunk", {
  dir <- samples_dir()
  sequential <- robots_survey(dir, chunk_size = 2)
  arc_sequential <- robots_survey(rep(sample_warc(), 3))
  local_tls_daemons(2)
  expect_identical(robots_survey(dir, chunk_size = 2), sequential)
  expect_identical(robots_survey(rep(sample_warc(), 3)), arc_sequential)

  # The daemon that takes chunk 2 dies; the chunk runs again on the other.
  marks <- withr::local_tempdir()
  withr::local_options(ruleward.survey_fault = list(chunk = 2, attempts = 1, dir = marks))
  expect_message(again <- with_warnings(robots_survey(dir, chunk_size = 2)),
                 "1 survey chunk (2 sites) ran again", fixed = TRUE)
  expect_identical(attr(again$value, "rerun_chunks"), 1L)
  attr(again$value, "rerun_chunks") <- 0L
  expect_identical(again$value, sequential)
  expect_identical(length(list.files(marks)), 1L)
  expect_identical(mirai::status()$connections, 1L)

  # Written to a folder by the daemons, the same once more.
  launch_daemons(1, total = 2)
  unlink(list.files(marks, full.names = TRUE))
  skip_if_not_installed("nanoparquet")
  out <- file.path(withr::local_tempdir(), "survey")
  handle <- with_warnings(suppressMessages(robots_survey(dir, chunk_size = 2, output = out)))$value
  expect_true(handle$complete)
  # The folder counts the chunk run again, and the table read back says so.
  expect_identical(handle$rerun_chunks, 1L)
  collected <- survey_collect(handle)
  expect_identical(attr(collected, "rerun_chunks"), 1L)
  attr(collected, "rerun_chunks") <- 0L
  expect_identical(collected, sequential)
})

test_that("with every daemon killed the chunks end as worker_failed in bounded time, and run when daemons return", {
  skip_if_not_installed("nanoparquet")
  skip_if_not_installed("processx")
  # Forty chunks of 500 sites, so that the daemons die mid-survey.
  n <- 20000
  body <- paste0("User-agent: *\n", paste(sprintf("Disallow: /p%d*x\n", 1:50), collapse = ""))
  sites <- data.frame(site = sprintf("s%05d.example", seq_len(n)), body = rep(body, n))
  ask <- function(output) {
    robots_survey(sites, agent = c("otherbot", "GPTBot"), readings = "rep", chunk_size = 500,
                  output = output)
  }
  sequential <- robots_survey(sites, agent = c("otherbot", "GPTBot"), readings = "rep")
  local_tls_daemons(2)
  pids <- unique(unlist(mirai::collect_mirai(mirai::everywhere(Sys.getpid()))))
  expect_identical(length(pids), 2L)
  withr::local_options(ruleward.survey_worker_wait = 2)
  out <- file.path(withr::local_tempdir(), "survey")
  # Both daemons are killed by their process ids once three parts are
  # written (or after 30 s).
  killer <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("-e", sprintf(
    paste0("deadline <- Sys.time() + 30; while (length(list.files(%s)) < 3 && ",
           "Sys.time() < deadline) Sys.sleep(0.01); tools::pskill(c(%s), 9L)"),
    deparse(file.path(out, "parts")), paste(pids, collapse = ", "))))
  withr::defer(killer$kill())
  started <- Sys.time()
  got <- with_warnings(ask(out))
  expect_lt(as.double(difftime(Sys.time(), started, units = "secs")), 60)
  expect_identical(mirai::status()$connections, 0L)
  expect_match(got$said, "could not be run (no worker was left for 2 s: ", fixed = TRUE,
               all = FALSE)
  # The chunks done before are kept; the rest say "worker_failed".
  table <- survey_collect(got$value)
  lost <- table$status == "worker_failed"
  expect_gt(sum(lost), 0)
  expect_gt(sum(!lost), 0)
  expect_identical(table[!lost, ], sequential[!lost, ])

  # The daemons come back: the same call runs the failed chunks again.
  launch_daemons(2)
  handle <- suppressMessages(ask(out))
  # The rows of an uninterrupted survey; the folder counts the chunks its
  # runs ran again.
  collected <- survey_collect(handle)
  expect_identical(attr(collected, "rerun_chunks"), handle$rerun_chunks)
  attr(collected, "rerun_chunks") <- 0L
  expect_identical(collected, sequential)
})

test_that("a daemon that comes back while chunks wait takes them", {
  skip_if_not_installed("processx")
  dir <- samples_dir()
  sequential <- robots_survey(dir, chunk_size = 2)
  local_tls_daemons(2)
  marks <- withr::local_tempdir()
  withr::local_options(ruleward.survey_fault = list(chunk = 2, attempts = 2, dir = marks),
                       ruleward.survey_worker_wait = 60)
  # A daemon started by hand, as on another host, once both daemons are
  # gone (each run of chunk 2 leaves its mark before it kills its daemon;
  # at most 30 s): started after a fixed pause, it could join before chunk
  # 2's second run, take it and die with it. It ends with the others.
  # Rscript named by its path: R CMD check puts an Rscript on the PATH that
  # only says it should not be used without one.
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- as.character(mirai::launch_remote(1, remote = mirai::remote_config(rscript = rscript)))
  late <- processx::process$new("sh", c("-c", paste0(
    "i=0; while [ $(ls ", shQuote(marks), " | wc -l) -lt 2 ] && [ $i -lt 600 ]; ",
    "do sleep 0.05; i=$((i+1)); done; sleep 1; ", command)))
  withr::defer(late$kill())
  started <- Sys.time()
  got <- with_warnings(robots_survey(dir, chunk_size = 2))
  expect_lt(as.double(difftime(Sys.time(), started, units = "secs")), 60)
  expect_identical(length(list.files(marks)), 2L)
  # Only chunk 2 (two sites) is lost: the daemon that came back ran the rest.
  lost <- got$value$status == "worker_failed"
  expect_identical(length(unique(got$value$site[lost])), 2L)
  # Run twice and lost: chunk 2 was run again.
  expect_identical(attr(got$value, "rerun_chunks"), 1L)
  attr(got$value, "rerun_chunks") <- 0L
  expect_identical(got$value[!lost, ], sequential[!lost, ])
  expect_match(got$said, "(failed twice on its workers: 1)", fixed = TRUE, all = FALSE)
})

test_that("a stopped daemon costs its chunk's deadline, not the survey: the chunk runs elsewhere", {
  dir <- samples_dir()
  sequential <- robots_survey(dir, chunk_size = 2)
  local_tls_daemons(2)
  marks <- withr::local_tempdir()
  withr::local_options(ruleward.survey_fault = list(chunk = 2, attempts = 1, dir = marks,
                                                    kind = "stop"))
  # The stopped daemon neither answers nor dies; it is killed at the end.
  withr::defer({
    pid <- as.integer(sub("^run-([0-9]+)-.*$", "\\1", list.files(marks)))
    for (p in pid) tools::pskill(p, tools::SIGKILL)
  }, priority = "first")
  started <- Sys.time()
  expect_message(again <- with_warnings(robots_survey(dir, chunk_size = 2, chunk_deadline = 3)),
                 "1 survey chunk (2 sites) ran again (a worker did not finish in time)",
                 fixed = TRUE)
  expect_lt(as.double(difftime(Sys.time(), started, units = "secs")), 60)
  expect_identical(length(list.files(marks)), 1L)
  expect_identical(attr(again$value, "rerun_chunks"), 1L)
  attr(again$value, "rerun_chunks") <- 0L
  expect_identical(again$value, sequential)
  expect_error(robots_survey(dir, chunk_deadline = 0), "`chunk_deadline` must be a positive number")
})
