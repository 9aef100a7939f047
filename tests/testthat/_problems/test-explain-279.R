# Extracted from test-explain.R:279

# setup ------------------------------------------------------------------------
library(testthat)
test_env <- simulate_test_env(package = "ruleward", path = "..")
attach(test_env, warn.conflicts = FALSE)

# test -------------------------------------------------------------------------
body <- "User-agent: *\nDisallow: /private\nContent-Usage: train-ai=n\n"
why <- robots_explain(body, c("/private/a", "/b", "/private/a"))
path <- withr::local_tempfile(fileext = ".rds")
saveRDS(why, path)
expect_lt(file.size(path), 3000)
back <- callr::r(function(path) {
    loadNamespace("ruleward")
    x <- readRDS(path)
    list(format = format(x), frame = as.data.frame(x), one = as.list(x[[4]]),
         alone = format(x[[7]]))
  }, list(path), libpath = .libPaths())
