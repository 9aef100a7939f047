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

# The raw routine behind rep_validate() must give exactly the first routine's
# table: same columns, values and encoding marks.
expect_same_validation <- function(body, info = NULL) {
  old <- call_routine("validation_parse_", body)
  new <- call_routine("rep_validation_raw_", body)
  expect_identical(new, old, info = info)
  for (column in c("type", "action", "value")) {
    expect_identical(Encoding(new[[column]]), Encoding(old[[column]]), info = info)
  }
}

test_that("rep_validation_raw_ gives validation_parse_'s table", {
  samples <- list.files(system.file("extdata", package = "ruleward"), recursive = TRUE,
                        full.names = TRUE)
  expect_gt(length(samples), 5)
  for (path in samples) {
    expect_same_validation(readBin(path, "raw", file.size(path)), info = basename(path))
  }
  messy <- system.file("extdata", "messy.txt", package = "ruleward")
  messy <- readBin(messy, "raw", file.size(messy))
  expect_identical(as.list(rep_validate(messy)), call_routine("validation_parse_", messy))

  long <- strrep("a", 20000)
  cases <- list(
    empty = raw(0),
    break_only = charToRaw("\n"),
    no_final_break = charToRaw("User-agent: *\nDisallow: /x"),
    bom = c(bytes(0xEF, 0xBB, 0xBF), charToRaw("User-agent: *\nAllow: /")),
    part_of_bom = c(bytes(0xEF, 0xBB), charToRaw("Allow: /a\n")),
    bom_only = bytes(0xEF, 0xBB, 0xBF),
    bom_later = c(charToRaw("Allow: /a\n"), bytes(0xEF, 0xBB, 0xBF), charToRaw("Allow: /b")),
    breaks = charToRaw("a: 1\r\n\r\nb: 2\n\rc: 3\r\r\n\nd: 4\r"),
    nul = c(charToRaw("Allow: /a"), bytes(0), charToRaw("b\nDisallow: "), bytes(0),
            charToRaw("/x\n"), bytes(0), charToRaw("\nx"), bytes(0)),
    high_values = c(charToRaw("User-agent: "), bytes(0xC3, 0xA9), charToRaw("bot\nAllow: /"),
                    bytes(0xE9), charToRaw("%aa%zz\nDisallow: /caf"), bytes(0xC3, 0xA9),
                    charToRaw("\nSitemap: https://h/"), bytes(0xFF), charToRaw("\nUser-agent: "),
                    bytes(0xE9)),
    high_keys = c(charToRaw("Crawl-d"), bytes(0xE9), charToRaw("lay: 5\n"), bytes(0xC3, 0xA9),
                  charToRaw("x: "), bytes(0xE9), charToRaw("\nAllow"), bytes(0xE9),
                  charToRaw(": /a")),
    keys = charToRaw(paste0("useragent: a\nuser agent: b\nUSER-AGENT: c\nDissallow: /d\n",
                            "dissalow: /e\ndisalow: /f\ndiasllow: /g\ndisallaw: /h\n",
                            "Site-map: i\nsitemap: j\nCrawl-delay: 5\nHost: h\nallo: x\n",
                            "Disallowed: /k\nuser-agents: l\n")),
    shapes = charToRaw(paste0("Disallow /tmp\nDisallow  /a /b\n: /x\nAllow:\nfoo\n   \n",
                              "# note\n  Allow: /c  # note\t\nUser-agent:*\n\tkey\t:\tv\t\n")),
    long_line = charToRaw(paste0("Disallow: /", long, "\nAllow: /b\n")),
    long_agent = charToRaw(paste0("User-agent: ", long)),
    long_key = charToRaw(paste0("Key", strrep("k", 16000), ": v\nK", long, ": v\n")),
    at_the_cut = charToRaw(paste0("Allow: /", strrep("a", 16663 - 8), "\nAllow: /",
                                  strrep("a", 16664 - 8), "\n")),
    # Escaped values longer than the whole body.
    tiny_escaped = c(charToRaw("a:"), bytes(0xE9, 0xE9, 0xE9)),
    tiny_escaped_allow = c(charToRaw("Allow:"), rep(bytes(0xE9), 6)),
    # Escaped cut lines: each value nearly three times the line limit, more
    # of them than one block of copied texts holds.
    long_escaped = rep(c(charToRaw("Disallow: /"), rep(bytes(0xE9), 17000), charToRaw("\n")), 30)
  )
  for (name in names(cases)) expect_same_validation(cases[[name]], info = name)

  # Bodies made of random pieces.
  pieces <- c(lapply(c("User-agent", "useragent", "Allow", "Disallow", "dissallow", "Sitemap",
                       "Crawl-delay", "Host", "x", ":", ": ", " ", "\t", "#", "*", "$", "/a",
                       "%2f", "%E9", "\n", "\r", "\r\n", "examplebot"), charToRaw),
              list(bytes(0), bytes(0xE9), bytes(0xC3, 0xA9), bytes(0xEF, 0xBB, 0xBF),
                   bytes(0xFF, 0xFE)))
  withr::local_seed(11)
  for (k in 1:300) {
    body <- unlist(sample(pieces, sample(0:60, 1), replace = TRUE))
    expect_same_validation(if (is.null(body)) raw(0) else body, info = paste("random body", k))
  }
})

test_that("rep_validation_raw_ gives validation_parse_'s table for every corpus file", {
  dir <- corpus_dir()
  skip_if(is.null(dir), "the shared robots.txt corpus is not here")
  paths <- list.files(dir, pattern = "\\.txt$", full.names = TRUE)
  expect_gt(length(paths), 1000)
  differ <- character()
  for (path in paths) {
    body <- readBin(path, "raw", file.size(path))
    old <- call_routine("validation_parse_", body)
    new <- call_routine("rep_validation_raw_", body)
    same <- identical(new, old) &&
      all(vapply(c("type", "action", "value"), function(column) {
        identical(Encoding(new[[column]]), Encoding(old[[column]]))
      }, logical(1)))
    if (!same) differ <- c(differ, basename(path))
  }
  expect_identical(differ, character())
})

test_that("rep_validation_raw_ refuses what validation_parse_ refuses", {
  for (bad in list("User-agent: *", NULL, 1L, list(raw(1)))) {
    message <- tryCatch(call_routine("validation_parse_", bad), error = conditionMessage)
    expect_type(message, "character")
    expect_identical(tryCatch(call_routine("rep_validation_raw_", bad), error = conditionMessage),
                     message)
  }
})
