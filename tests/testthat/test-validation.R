flag_names <- c("is_empty", "has_comment", "is_comment", "has_directive", "is_typo",
                "line_too_long", "missing_colon")

validate <- function(text) call_routine("validation_parse_", charToRaw(text))

# The set flags of one row, as one string such as "has_comment,is_comment".
flags_of <- function(out, i) {
  set <- vapply(flag_names, function(f) out[[f]][[i]], logical(1))
  paste(flag_names[set], collapse = ",")
}

test_that("one row per line with eleven columns", {
  out <- validate("User-agent: *\nDisallow: /private\n")
  expect_table(out, c("line", "type", "action", "value", flag_names), 3)
  expect_identical(out$line, 1:3)
  expect_identical(out$type, c("user-agent", "disallow", "none"))
  expect_identical(out$value, c("*", "/private", ""))
  expect_identical(flags_of(out, 3), "is_empty")
  for (f in flag_names) expect_type(out[[f]], "logical")

  empty <- call_routine("validation_parse_", raw(0))
  expect_identical(empty$line, 1L)
  expect_identical(c(empty$type, empty$action, empty$value), c("none", "", ""))
  expect_identical(flags_of(empty, 1), "is_empty")
})

test_that("line by line", {
  cases <- list(
    # line, type, action, value, flags
    list("Crawl-Delay: 10", "unknown", "Crawl-Delay", "10", "has_directive"),
    list("USER-AGENT: Foo", "user-agent", "user-agent", "Foo", "has_directive"),
    list("Dissallow: /x", "disallow", "disallow", "/x", "has_directive,is_typo"),
    list("Disallow /tmp", "disallow", "disallow", "/tmp", "has_directive,missing_colon"),
    list("Disallow: /x # note", "disallow", "disallow", "/x", "has_comment,has_directive"),
    list("# note", "none", "", "", "has_comment,is_comment"),
    list("   ", "none", "", "", "is_empty"),
    list("foo", "none", "", "", ""),
    list(": /x", "none", "", "", "")
  )
  for (case in cases) {
    out <- validate(case[[1]])
    got <- list(out$type, out$action, out$value, flags_of(out, 1))
    expect_identical(got, case[-1], info = case[[1]])
  }
})

test_that("line ends: CR LF counts once, a lone CR ends a line", {
  expect_identical(validate("a: 1\r\nb: 2\r\n")$line, 1:3)
  expect_identical(validate("a: 1\rb: 2")$value, c("1", "2"))
})

test_that("bytes pass unchanged and are marked by content", {
  body <- c(charToRaw("User-agent: a"), bytes(0xE9), charToRaw("\nDisallow: /"), bytes(0xE9),
            charToRaw("\n"), bytes(0xEF, 0xBB), charToRaw("x: y"))
  out <- call_routine("validation_parse_", body)
  expect_identical(Encoding(out$value[1]), "bytes")
  expect_identical(charToRaw(out$value[1]), c(charToRaw("a"), bytes(0xE9)))
  expect_identical(out$value[2], "/%E9")
  # A NUL byte ends what is read of its line, not the body.
  out <- call_routine("validation_parse_", c(charToRaw("Allow: /a"), bytes(0), charToRaw("b\nAllow: /c")))
  expect_identical(out$value, c("/a", "/c"))
})

test_that("an overlong line is cut and flagged", {
  out <- validate(paste0("Disallow: /", strrep("a", 20000), "\nAllow: /b"))
  expect_identical(nchar(out$value[1]), 16663L - nchar("Disallow: "))
  expect_identical(out$line_too_long, c(TRUE, FALSE))
})

test_that("rep_validate() takes a string, raw bytes or a robots object", {
  path <- system.file("extdata", "messy.txt", package = "ruleward")
  raw_body <- readBin(path, "raw", file.size(path))
  from_raw <- rep_validate(raw_body)
  expect_s3_class(from_raw, "data.frame")
  expect_identical(from_raw$type[1:3], c("user-agent", "disallow", "disallow"))
  expect_identical(rep_validate(robots_read(path)), from_raw)
  expect_identical(rep_validate("Allow: /")$type, "allow")
  expect_error(rep_validate(NULL), "`robots` must be a robots.txt body")
  expect_error(rep_validate(NA_character_), "`robots` must not contain NA")
})
