# One intake for every source: the same bytes, under or over `max_bytes`,
# give the same status, the same cut, the same size and the same answer
# for a crawler, whether they came as bytes, from a file, a folder, a
# connection, a fetch, an archive file, an archive over HTTP or a survey of
# a folder.

test_that("every source takes a body in alike, under and over max_bytes", {
  fixture <- intake_fixture()
  kinds <- names(fixture)
  dir <- withr::local_tempdir()
  # Each body named robots.txt, in a folder of its own.
  for (kind in kinds) {
    dir.create(file.path(dir, kind))
    writeBin(fixture[[kind]], file.path(dir, kind, "robots.txt"))
  }
  warc_file <- file.path(withr::local_tempdir(), "intake.warc.gz")
  write_warc(warc_file, lapply(kinds, function(kind) {
    warc_response(sprintf("https://intake-%s.example/robots.txt", kind), 200L, fixture[[kind]])
  }))
  warc_url <- archive_url("intake.warc.gz", readBin(warc_file, "raw", file.size(warc_file)))

  # What a robots object says, as one row.
  row <- function(x) {
    data.frame(status = x$status, truncated = x$truncated, size = x$size,
               allowed = rep_verdicts(x, "/x", "GPTBot")$allowed, error = x$error)
  }
  quiet <- function(expr) suppressWarnings(expr)
  sources <- list(
    bytes = function(kind, cap) row(quiet(robots_read(fixture[[kind]], max_bytes = cap))),
    file = function(kind, cap) {
      row(quiet(robots_read(file.path(dir, kind, "robots.txt"), max_bytes = cap)))
    },
    folder = function(kind, cap) {
      row(quiet(robots_read(dir, max_bytes = cap))[[file.path(kind, "robots.txt")]])
    },
    connection = function(kind, cap) {
      con <- rawConnection(fixture[[kind]])
      on.exit(close(con))
      row(quiet(robots_read(con, max_bytes = cap)))
    },
    fetch = function(kind, cap) {
      row(fetch(site(paste0("intake-", kind)), max_bytes = cap)[[1L]])
    },
    archive_file = function(kind, cap) {
      row(robots_read_warc(warc_file, max_bytes = cap)[[sprintf("https://intake-%s.example",
                                                                 kind)]])
    },
    archive_url = function(kind, cap) {
      row(robots_read_warc(warc_url, max_bytes = cap)[[sprintf("https://intake-%s.example",
                                                                kind)]])
    },
    survey = function(kind, cap) {
      survey_row(robots_survey(dir, agent = "GPTBot", paths = "/x", readings = "rep",
                               max_bytes = cap), file.path(kind, "robots.txt"))
    },
    survey_archive = function(kind, cap) {
      survey_row(robots_survey(warc_file, agent = "GPTBot", paths = "/x", readings = "rep",
                               max_bytes = cap), sprintf("https://intake-%s.example", kind))
    }
  )
  survey_row <- function(s, site) {
    s <- s[s$site == site, ]
    # A survey row has no `error`; its status "evaluated" is a body read.
    data.frame(status = if (s$status == "evaluated") "ok" else s$status,
               truncated = s$truncated, size = s$size,
               allowed = c(allowed = TRUE, blocked = FALSE)[s$access][[1L]],
               error = NA_character_)
  }
  cut <- "body cut at max_bytes (40 bytes); the rest was not read"
  expected <- data.frame(
    # The one default, 4 MiB, is far over every body here.
    kind = rep(kinds, each = 2), cap = rep(c(ruleward:::default_max_bytes, 40), 3),
    status = rep(c("ok", "not_robots", "not_robots"), each = 2),
    truncated = rep(c(FALSE, TRUE), 3),
    size = c(length(fixture$robots), 40, length(fixture$gzip), 40, length(fixture$image), 40),
    # Cut at byte 40, the robots.txt has lost its GPTBot group.
    allowed = c(FALSE, TRUE, NA, NA, NA, NA),
    error = c(NA, cut, "not a robots.txt file (gzip)",
              paste0("not a robots.txt file (gzip); ", cut),
              "not a robots.txt file (image)",
              paste0("not a robots.txt file (image); ", cut)))
  # Bodies given in a data frame are taken in as the folder's files are
  # (listed in the folder's order).
  listed <- sort(kinds, method = "radix")
  frame <- data.frame(site = file.path(listed, "robots.txt"))
  frame$body <- unname(fixture[listed])
  for (cap in unique(expected$cap)) {
    expect_identical(robots_survey(frame, agent = "GPTBot", paths = "/x", readings = "rep",
                                   max_bytes = cap),
                     robots_survey(dir, agent = "GPTBot", paths = "/x", readings = "rep",
                                   max_bytes = cap), info = format(cap))
  }
  # A server's answer, fetched or archived, is read as its robots.txt
  # whatever its bytes (RFC 9309): gzip data or an image holds no rules, so
  # every URL is allowed, and nothing is said but a cut.
  answered <- expected
  other <- answered$kind != "robots"
  answered$status[other] <- "ok"
  answered$allowed[other] <- TRUE
  answered$error[other] <- ifelse(answered$cap[other] == 40, cut, NA_character_)
  for (source in names(sources)) {
    table <- if (source %in% c("fetch", "archive_file", "archive_url", "survey_archive")) {
      answered
    } else {
      expected
    }
    for (i in seq_len(nrow(table))) {
      want <- table[i, c("status", "truncated", "size", "allowed", "error")]
      rownames(want) <- NULL
      if (startsWith(source, "survey")) want$error <- NA_character_
      got <- sources[[source]](table$kind[i], table$cap[i])
      expect_identical(got, want, info = sprintf("%s, %s, max_bytes = %s", source,
                                                 table$kind[i], table$cap[i]))
    }
  }
})

test_that("every source has the same max_bytes: one default, one check", {
  takes <- list(robots_read = robots_read, robots_fetch = robots_fetch,
                robots_read_warc = robots_read_warc, robots_survey = robots_survey)
  for (name in names(takes)) {
    default <- eval(formals(takes[[name]])$max_bytes, asNamespace("ruleward"))
    expect_identical(default, 4 * 2^20, info = name)
  }
  path <- file.path(withr::local_tempdir(), "robots.txt")
  writeBin(charToRaw("User-agent: *\nDisallow: /\n"), path)
  warc <- system.file("extdata", "sample.warc.gz", package = "ruleward")
  calls <- list(
    text = function(cap) robots_read(I("Disallow: /"), max_bytes = cap),
    file = function(cap) robots_read(path, max_bytes = cap),
    fetch = function(cap) robots_fetch(character(), max_bytes = cap, cache = "none"),
    archive = function(cap) robots_read_warc(warc, max_bytes = cap),
    survey = function(cap) robots_survey(path, agent = "GPTBot", readings = "rep",
                                         max_bytes = cap))
  message <- "`max_bytes` must be a whole number of bytes (1 or more) or Inf, not"
  for (source in names(calls)) {
    for (bad in list(40.5, 0, -1, NA_real_, c(1, 2), "40")) {
      expect_error(calls[[source]](bad), message, fixed = TRUE,
                   info = paste(source, deparse(bad)))
    }
    # A cap of one byte cuts the text and the file, with a warning.
    expect_no_error(suppressWarnings(calls[[source]](Inf)))
    expect_no_error(suppressWarnings(calls[[source]](1L)))
  }
})

test_that("one redirect step decides for fetches and archives alike", {
  step <- ruleward:::redirect_step
  cases <- list(
    list(305L, "https://b.example/robots.txt", character(), 0L,
         "redirect not followed: HTTP 305 is not a redirect that is followed"),
    list(301L, structure(NA_character_, why = "no Location"), character(), 0L,
         "redirect not followed: no Location"),
    list(302L, "https://a.example/robots.txt", "https://a.example/robots.txt", 1L,
         "redirect loop at https://a.example/robots.txt"),
    list(307L, "https://b.example/robots.txt", "https://a.example/robots.txt", 5L,
         "more than 5 redirects"),
    list(308L, "https://b.example/robots.txt", "https://a.example/robots.txt", 4L, NULL))
  for (case in cases) {
    got <- step(case[[1L]], case[[2L]], case[[3L]], case[[4L]])
    expect_identical(got$error, case[[5L]], info = case[[1L]])
    expect_identical(got$target, if (is.null(case[[5L]])) case[[2L]] else NA_character_)
  }
  # A code that is not followed never looks at its target.
  expect_match(step(300L, stop("not looked at"), character(), 0L)$error, "HTTP 300")
})
