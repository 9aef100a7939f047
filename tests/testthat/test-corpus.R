# Every real robots.txt of the shared corpus (HTML pages, gzip bodies, UTF-16,
# NUL bytes, files over 1 MB among them) goes through every reading without
# an error and with well-formed results. The corpus lives beside the
# repository and is not shipped: the test skips when it is absent.
corpus_dir <- function() {
  dirs <- c(Sys.getenv("RULEWARD_CORPUS"), file.path("..", "..", "..", "shared", "corpus", "real"))
  dirs <- dirs[nzchar(dirs) & dir.exists(dirs)]
  if (length(dirs)) dirs[[1]] else NULL
}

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

  yandex <- yandex_evaluate(robots, "Yandex", target)
  expect_identical(nrow(yandex), n)
  expect_identical(attr(yandex, "n_parse_calls"), length(unique(bodies)))
  expect_true(all(yandex$native_evaluation_status %in% c("evaluated", "invalid_request_target")))
  expect_identical(yandex$matcher_input_bytes, lengths(robots))

  bing <- bing_evaluate(robots, "bingbot", target)
  expect_identical(nrow(bing), n)
  expect_true(all(bing$native_parse_status %in% c("parsed", "body_limit_exceeded",
    "line_length_limit_exceeded", "record_limit_exceeded", "rule_limit_exceeded")))
  decided <- !is.na(bing$url_decision)
  expect_true(all(bing$native_evaluation_status[decided] == "evaluated"))

  # Per file: the REP line report numbers its lines 1..n, and every deciding
  # line is 0 or one of them. The names of failing files are reported.
  bad <- character()
  for (i in seq_along(bodies)) {
    body <- bodies[[i]]
    report <- rep_validate(body)
    ok <- identical(report$line, seq_len(nrow(report)))
    # rep_matching_line() takes text: bodies with NUL bytes cannot be R strings.
    if (ok && !any(body == as.raw(0))) {
      # Marked UTF-8, R hands the bytes over unchanged, valid or not.
      text <- rawToChar(body)
      Encoding(text) <- "UTF-8"
      lines <- rep_matching_line(text, c("https://h/", "https://h/wp-admin/x"), "examplebot")
      ok <- all(lines >= 0L & lines <= nrow(report))
    }
    if (!ok) bad <- c(bad, basename(paths[[i]]))
  }
  expect_identical(bad, character())
})
