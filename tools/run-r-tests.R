# Runs the package's testthat tests against an installed copy and writes
# "passed failed" (counted per test) to a file.
#   Rscript tools/run-r-tests.R LIB COUNTS_FILE
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(args[[1]])
.libPaths(c(lib, .libPaths()))
library(ruleward, lib.loc = lib)
# A developer's run, as devtools::test() makes it: tests kept off CRAN
# (the SIGINT test starts child processes) run here too.
Sys.setenv(NOT_CRAN = "true")
# Every failure is reported, not the first few.
options(testthat.progress.max_fails = Inf)
results <- as.data.frame(testthat::test_dir(
  "tests/testthat", package = "ruleward", load_package = "installed",
  reporter = testthat::ProgressReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE
))
bad <- results$failed > 0 | results$error
skipped <- !bad & results$skipped
passed <- sum(!bad & !skipped)
failed <- sum(bad)
cat(sprintf("R tests: %d tests, %d expectations, %d skipped\n", nrow(results), sum(results$nb),
            sum(skipped)))
writeLines(paste(passed, failed), args[[2]])
