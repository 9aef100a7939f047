test_that("the routine lists directives in body order", {
  out <- call_routine("collect_directives_", "User-agent: a\nDisallow: /x\n# c\nAllow: /y")
  expect_table(out, c("line", "type", "value"), 3)
  expect_identical(out$line, c(1L, 2L, 4L))
  expect_identical(out$type, c("user-agent", "disallow", "allow"))
  expect_identical(out$value, c("a", "/x", "/y"))
})

test_that("what each line gives", {
  cases <- list(
    list("", integer(), character(), character()),
    list("# only\n\n   ", integer(), character(), character()),
    list(NA_character_, integer(), character(), character()),
    list("Crawl-delay: 10", 1L, "unknown", "10"),
    list("useragent: b", 1L, "user-agent", "b"),
    list("Site-map: s", 1L, "sitemap", "s"),
    list("Disallow:", 1L, "disallow", ""),
    list("Disallow /x", 1L, "disallow", "/x"),
    list("Disallow /x /y", integer(), character(), character())
  )
  for (case in cases) {
    out <- call_routine("collect_directives_", case[[1]])
    expect_identical(out$line, case[[2]], info = case[[1]])
    expect_identical(out$type, case[[3]], info = case[[1]])
    expect_identical(out$value, case[[4]], info = case[[1]])
  }
})

test_that("values are marked UTF-8 or bytes by their content", {
  utf8 <- rawToChar(bytes(0xC3, 0xA9))
  Encoding(utf8) <- "UTF-8"
  out <- call_routine("collect_directives_", paste0("Disallow: /", utf8))
  expect_identical(out$value, "/%C3%A9")

  value_of <- function(tail) {
    # Marked UTF-8, R hands the bytes over unchanged, valid or not.
    body <- rawToChar(c(charToRaw("User-agent: "), tail))
    Encoding(body) <- "UTF-8"
    call_routine("collect_directives_", body)$value
  }
  for (bad in list(bytes(0xFF), bytes(0xED, 0xA0, 0x80), bytes(0xF4, 0x90, 0x80, 0x80))) {
    value <- value_of(c(charToRaw("a"), bad))
    expect_identical(Encoding(value), "bytes")
    expect_identical(charToRaw(value), c(charToRaw("a"), bad))
  }
  value <- value_of(c(charToRaw("a"), bytes(0xEF, 0xBF, 0xBD)))
  expect_identical(Encoding(value), "UTF-8")
  expect_identical(charToRaw(value), c(charToRaw("a"), bytes(0xEF, 0xBF, 0xBD)))
})

test_that("rep_directives() returns a data frame and checks its argument", {
  out <- rep_directives("User-agent: *\nDisallow: /private")
  expect_s3_class(out, "data.frame")
  expect_identical(names(out), c("line", "type", "key", "value"))
  expect_identical(nrow(out), 2L)
  expect_identical(nrow(rep_directives("")), 0L)
  expect_error(rep_directives(NA_character_), "`robots` must not contain NA")
  expect_error(rep_directives(1), "`robots` must be a robots.txt body")
})
