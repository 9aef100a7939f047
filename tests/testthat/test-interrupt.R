# A long call stops at Ctrl-C and the session goes on. Each case runs in an
# Rscript child: it builds its input, writes its process id and a "started"
# mark, and makes a call that would take minutes; the test sends SIGINT,
# and the child must catch the interrupt condition, answer a small question
# correctly and exit with status 0. Every wait has a deadline and the child
# is killed at the end, so a call that ignores the interrupt fails the test
# rather than hanging it.

# Each case: the lines that build the input, and the long call.
interrupt_cases <- list(
  # The REP query loop, 10^7 URLs of 5,000 bytes on a compiled policy.
  rep_urls = c(
    'policy <- rep_compile("User-agent: *\\nDisallow: /*a*b\\n")',
    'urls <- rep(paste0("/", strrep("a", 5000)), 1e7)',
    'long <- function() rep_allowed(policy, urls, "examplebot")'),
  # The rows routines over 10^5 bodies (one large body given 10^5 times, so
  # that each row parses it again without the memory of 10^5 bodies).
  yandex_bodies = c(
    'big <- charToRaw(paste0("User-agent: *\\n", strrep("Disallow: /d*x\\n", 10000)))',
    'rows <- get("_ruleward_ruleward_yandex_rows_", envir = asNamespace("ruleward"))',
    'long <- function() .Call(rows, rep(list(big), 1e5), seq_len(1e5), "Yandex",',
    '                         rep("/x", 1e5), FALSE)'),
  # The archive reader on 4 GiB of zeros: 64 gzip members of 64 MiB each,
  # a file of 4 MiB.
  warc_zeros = c(
    'path <- file.path(dir, "zeros.warc.gz")',
    'con <- gzfile(file.path(dir, "one.gz"), "wb"); writeBin(raw(64 * 2^20), con); close(con)',
    'one <- readBin(file.path(dir, "one.gz"), "raw", 1e7)',
    'writeBin(rep(one, 64), path)',
    'long <- function() robots_read_warc(path)'),
  bing_bodies = c(
    'big <- charToRaw(paste0("User-agent: *\\n", strrep("Disallow: /d*x\\n", 10000)))',
    'rows <- get("_ruleward_ruleward_bing_rows_", envir = asNamespace("ruleward"))',
    'long <- function() .Call(rows, rep(list(big), 1e5), seq_len(1e5), "bingbot",',
    '                         rep("/x", 1e5), FALSE)')
)

child_script <- function(libs, dir, setup) {
  c(sprintf(".libPaths(%s)", paste(deparse(libs), collapse = "")),
    "suppressPackageStartupMessages(library(ruleward))",
    sprintf("dir <- %s", deparse(dir)),
    setup,
    "small <- function() {",
    '  identical(rep_allowed("User-agent: *\\nDisallow: /p", c("/p", "/q"), "examplebot"),',
    "            c(FALSE, TRUE))",
    "}",
    'writeLines(as.character(Sys.getpid()), file.path(dir, "pid"))',
    'file.create(file.path(dir, "started"))',
    'outcome <- tryCatch({ long(); "finished" }, interrupt = function(e) "interrupted")',
    'writeLines(c(outcome, paste("after:", small())), file.path(dir, "result"))')
}

# Waits until `path` exists, at most `seconds`; TRUE when it does.
wait_for <- function(path, seconds) {
  deadline <- Sys.time() + seconds
  while (!file.exists(path)) {
    if (Sys.time() > deadline) return(FALSE)
    Sys.sleep(0.05)
  }
  TRUE
}

# Runs one case: starts the child, interrupts it once it has started, and
# collects what it wrote. A child still running when this returns (it never
# started, or ignored the interrupt) is killed.
run_interrupted <- function(setup, libs) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- file.path(dir, "child.R")
  writeLines(child_script(libs, dir, setup), script)
  status <- file.path(dir, "status")
  # The shell writes the child's exit status once it has ended.
  rscript <- file.path(R.home("bin"), "Rscript")
  system2("sh", c("-c", shQuote(sprintf("%s %s > %s 2>&1; echo $? > %s", shQuote(rscript),
                                        shQuote(script), shQuote(file.path(dir, "log")),
                                        shQuote(status)))),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  out <- list(started = wait_for(file.path(dir, "started"), 60), ended = FALSE)
  pid <- if (file.exists(file.path(dir, "pid"))) as.integer(readLines(file.path(dir, "pid")))
  # Until its status is written the child is running, and the process id is
  # still its own.
  on.exit(if (!is.null(pid) && !file.exists(status)) tools::pskill(pid, tools::SIGKILL),
          add = TRUE, after = FALSE)
  if (!out$started || is.null(pid)) return(out)
  Sys.sleep(0.5)  # well inside the long call
  tools::pskill(pid, tools::SIGINT)
  out$ended <- wait_for(status, 60)
  if (!out$ended) return(out)
  read <- function(name) {
    path <- file.path(dir, name)
    if (file.exists(path)) readLines(path) else character()
  }
  c(out, list(status = read("status"), result = read("result"), log = read("log")))
}

test_that("a long call stops at SIGINT and the session goes on", {
  skip_on_cran()
  skip_on_os("windows")
  home <- find.package("ruleward")
  skip_if_not(file.exists(file.path(home, "Meta", "package.rds")),
              "ruleward is not installed, so a child process cannot load it")
  libs <- c(dirname(home), .libPaths())
  for (name in names(interrupt_cases)) {
    out <- run_interrupted(interrupt_cases[[name]], libs)
    expect_true(out$started, label = paste(name, "started"))
    expect_true(out$ended, label = paste(name, "ended after the interrupt"))
    if (!out$ended) next
    expect_identical(out$status, "0", info = paste(c(name, out$log), collapse = "\n"))
    expect_identical(out$result, c("interrupted", "after: TRUE"), info = name)
  }
})
