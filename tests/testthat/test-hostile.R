# Bodies too large for the memory a reading needs: a clear message naming
# the size and what reads it instead, never a bare std::bad_alloc. Run in a
# child process whose address space is capped (ulimit -v), so the test
# neither needs nor takes much memory.

test_that("a body too large for the Yandex reading's memory gets a message, not std::bad_alloc", {
  skip_on_cran()
  skip_if_not(.Platform$OS.type == "unix" && file.exists("/proc/self/status"), "Linux only")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(ruleward)",
    "line <- charToRaw('Disallow: /0123456789abcdef0123456789abcdef/x\\n')",
    # Made in place, so that the body costs its own size once.
    "body <- rep(line, 200 * 2^20 / length(line))",
    "head <- charToRaw('User-agent: Yandex\\n')",
    "body[seq_along(head)] <- head",
    "r <- tryCatch(yandex_verdicts(body, '/x'), error = function(e) conditionMessage(e))",
    "cat(if (is.character(r)) r else 'answered', '\\n')"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- suppressWarnings(system2("sh", c("-c", shQuote(sprintf("ulimit -v 900000; %s %s",
                                                                 shQuote(rscript),
                                                                 shQuote(script)))),
                                  stdout = TRUE, stderr = TRUE))
  out <- paste(out, collapse = "\n")
  skip_if(grepl("cannot allocate|answered", out), "the cap did not fall inside the reading")
  expect_match(out, "A body of [0-9]+ bytes is too large for the Yandex reading")
  expect_no_match(out, "bad_alloc")
})
