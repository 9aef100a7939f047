shop <- "User-agent: *\nDisallow: /cart\nDisallow: /search\n\nUser-agent: GPTBot\nDisallow: /\nAllow: /products/\n"
must <- data.frame(
  url = c("/products/socks", "/cart", "https://shop.example/search?q=1", "/cart", "/images/a.png",
          "/cart"),
  agent = c("GPTBot", "otherbot", "otherbot", "GPTBot", "GPTBot", "bingbot"),
  allowed = c(TRUE, FALSE, FALSE, FALSE, TRUE, FALSE),
  reading = c("rep", "rep", "", NA, "rep", "bing"),
  note = letters[1:6], stringsAsFactors = FALSE)

test_that("each expectation is asked of its reading, with the deciding line", {
  got <- robots_expect(shop, must)
  expect_s3_class(got, "robots_expectations")
  expect_named(got, c("url", "agent", "reading", "expected", "got", "line", "text", "status",
                      "pass", "note"))
  expect_identical(got$url, must$url)
  expect_identical(got$reading, c("rep", "rep", "rep", "rep", "rep", "bing"))
  expect_identical(got$got, c(TRUE, FALSE, FALSE, FALSE, FALSE, FALSE))
  expect_identical(got$line, c(7L, 2L, 3L, 6L, 6L, 2L))
  expect_identical(got$text[c(1, 5)], c("Allow: /products/", "Disallow: /"))
  expect_identical(got$pass, c(TRUE, TRUE, TRUE, TRUE, FALSE, TRUE))
  expect_identical(got$note, letters[1:6])
  # The answers are those of the verdict tables.
  v <- rep_verdicts(shop, "/images/a.png", "GPTBot")
  expect_identical(got$got[[5]], v$allowed)
  out <- capture.output(print(got))
  expect_identical(out, c("<robots_expectations> 6 expectations: 5 hold, 1 fails",
    "FAIL /images/a.png for GPTBot (rep): expected allowed, got disallowed (line 6: Disallow: /)"))
})

test_that("no answer is a failure, said with its status", {
  got <- robots_expect(shop, data.frame(url = c("/cart", NA), agent = c("GPTBot", "Yandex"),
                                        allowed = c(TRUE, TRUE), reading = c("yandex", "rep")))
  expect_identical(got$pass, c(FALSE, FALSE))
  expect_identical(expectation_lines <- ruleward:::expectation_failures(got), c(
    "FAIL /cart for GPTBot (yandex): expected allowed, got no answer (unsupported_crawler)",
    "FAIL NA for Yandex (rep): expected allowed, got no answer (missing_url)"))
})

test_that("a CSV file of expectations, with the words people write", {
  csv <- withr::local_tempfile(fileext = ".csv")
  writeLines(c("url,agent,allowed", "/products/a,GPTBot,allow", "/cart,otherbot, Disallowed ",
               "/caf\u00e9,otherbot,yes", "/search,otherbot,0"), csv, useBytes = TRUE)
  got <- robots_expect(shop, csv)
  expect_identical(got$expected, c(TRUE, FALSE, TRUE, FALSE))
  expect_identical(got$pass, rep(TRUE, 4))
  expect_identical(charToRaw(got$url[[3]]), charToRaw("/caf\u00e9"))
  expect_identical(got$reading, rep("rep", 4))
})

test_that("unusable expectations are errors naming the column", {
  bad <- function(...) {
    args <- list(url = "/", agent = "x", allowed = TRUE)
    given <- list(...)
    args[names(given)] <- given
    do.call(data.frame, c(args[!vapply(args, is.null, NA)], stringsAsFactors = FALSE))
  }
  cases <- list(
    list(bad(allowed = "maybe"), "`expectations\\$allowed` must be TRUE or FALSE.*row 1 is \"maybe\""),
    list(bad(allowed = NA), "`expectations\\$allowed`.*row 1 is NA"),
    list(bad(reading = "other"), "`expectations\\$reading` must be one of.*\"other\""),
    list(bad(agent = ""), "`expectations\\$agent` must name a crawler in every row; row 1"),
    list(bad(agent = NULL), "\"agent\" is missing"),
    list(bad(url = 1), "`expectations\\$url` must be a character vector"),
    list("/no/such/file.csv", "does not exist"),
    list(list(url = "/"), "must be a data frame or the path of a CSV file, not a list"))
  for (case in cases) expect_error(robots_expect(shop, case[[1]]), case[[2]])
  expect_error(robots_expect(1, bad()), "`robots` must be")
})

test_that("expect_robots() passes, or fails with one line per failure", {
  expect_success(expect_robots(shop, must[-5, ]))
  expect_failure(expect_robots(shop, must),
                 "6 expectations: 5 hold, 1 fails\nFAIL /images/a.png for GPTBot")
})

test_that("the CI command exits 0, 1 or 2 and prints one line per failure", {
  dir <- withr::local_tempdir()
  robots <- file.path(dir, "robots.txt")
  writeLines(shop, robots)
  csv <- function(rows) {
    path <- tempfile(tmpdir = dir, fileext = ".csv")
    utils::write.csv(rows, path, row.names = FALSE)
    path
  }
  holds <- csv(must[-5, ])
  fails <- csv(must)
  main <- function(...) {
    out <- capture.output(status <- robots_expect_main(c(...), quit = FALSE), type = "output")
    list(status = status, out = out)
  }
  expect_identical(main(robots, holds), list(status = 0L, out = "5 expectations: 5 hold, 0 fail"))
  r <- main(robots, fails)
  expect_identical(r$status, 1L)
  expect_identical(r$out[[1]], paste("FAIL /images/a.png for GPTBot (rep): expected allowed,",
                                     "got disallowed (line 6: Disallow: /)"))
  for (args in list(robots, c(file.path(dir, "none.txt"), holds), c(robots, robots),
                    c(robots, file.path(dir, "none.csv")))) {
    expect_message(r <- main(args), "^robots_expect: ")
    expect_identical(r$status, 2L)
  }
  # The exit status as CI sees it, from Rscript.
  skip_on_cran()
  rscript <- file.path(R.home("bin"), "Rscript")
  run <- function(...) {
    processx::run(rscript, c("-e", "ruleward::robots_expect_main()", ...), error_on_status = FALSE,
                  env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)),
                  timeout = 60)
  }
  expect_identical(run(robots, holds)$status, 0L)
  r <- run(robots, fails)
  expect_identical(r$status, 1L)
  expect_match(r$stdout, "^FAIL /images/a.png for GPTBot")
  r <- run(robots)
  expect_identical(r$status, 2L)
  expect_match(r$stderr, "usage: ")
})
