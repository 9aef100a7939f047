# Every real robots.txt of the shared corpus (HTML pages, gzip bodies, UTF-16,
# NUL bytes, files over 1 MB among them) goes through every reading without
# an error and with well-formed results. The corpus lives beside the
# repository and is not shipped: the test skips when it is absent.

test_that("every corpus file goes through every reading", {
  dir <- corpus_dir()
  skip_if(is.null(dir), "the shared robots.txt corpus is not here")
  paths <- list.files(dir, pattern = "\\.txt$", full.names = TRUE)
  bodies <- lapply(paths, function(p) readBin(p, "raw", file.size(p)))
  expect_gt(length(bodies), 1000)

  targets <- c("/", "/search?q=a", "/wp-admin/", "/%E9t%C3%A9", "")
  n <- length(bodies) * length(targets)
  robots <- rep(bodies, each = length(targets))
  target <- rep(targets, times = length(bodies))

  # The empty URL is read as the site's root, with a warning.
  expect_warning(yandex <- yandex_verdicts(robots, target, raw = TRUE), "read as host and path")
  expect_identical(nrow(yandex), n)
  expect_true(all(yandex$status == "evaluated"))
  expect_identical(lengths(yandex$target_raw), pmax(nchar(target, "bytes"), 1L))

  expect_warning(bing <- bing_verdicts(robots, target), "read as host and path")
  expect_identical(nrow(bing), n)
  expect_true(all(bing$parse_status %in% c("parsed", "body_limit_exceeded",
    "line_length_limit_exceeded", "record_limit_exceeded", "rule_limit_exceeded")))
  decided <- !is.na(bing$allowed)
  expect_true(all(bing$status[decided] == "evaluated"))

  # Per file: the REP line report numbers its lines 1..n, and every deciding
  # line is NA or one of them. The names of failing files are reported.
  bad <- character()
  for (i in seq_along(bodies)) {
    report <- rep_validate(bodies[[i]])
    lines <- rep_matching_line(bodies[[i]], c("https://h/", "https://h/wp-admin/x"), "examplebot")
    ok <- identical(report$line, seq_len(nrow(report))) &&
      all(is.na(lines) | (lines >= 1L & lines <= nrow(report)))
    if (!ok) bad <- c(bad, basename(paths[[i]]))
  }
  expect_identical(bad, character())
})
