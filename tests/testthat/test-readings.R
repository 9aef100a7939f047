# The three verdict functions share one vocabulary: the same arguments, the
# same core columns, NA for "no deciding line", inputs echoed.

readings <- list(rep = rep_verdicts, yandex = yandex_verdicts, bing = bing_verdicts)
agent_of <- c(rep = "examplebot", yandex = "Yandex", bing = "bingbot")
core <- c("url", "agent", "allowed", "line", "rule", "status")

test_that("every reading answers with the core columns", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /private/open\n"
  urls <- c("https://h.example/private/x", "/private/open/1", "/public")
  for (reading in names(readings)) {
    out <- readings[[reading]](body, urls, agent_of[[reading]])
    expect_s3_class(out, "data.frame")
    expect_true(all(core %in% names(out)), info = reading)
    expect_identical(out$url, urls, info = reading)
    expect_identical(out$agent, rep(agent_of[[reading]], 3), info = reading)
    expect_identical(out$allowed, c(FALSE, TRUE, TRUE), info = reading)
    expect_identical(out$line, c(2L, 3L, NA), info = reading)
    expect_identical(out$rule, c("/private", "/private/open", NA), info = reading)
    expect_identical(out$status, rep("evaluated", 3), info = reading)
  }
  # The REP reading reads URLs itself; the others read their targets.
  expect_identical(yandex_verdicts(body, urls)$target, c("/private/x", "/private/open/1", "/public"))
})

test_that("rows pair bodies with URLs and ask every crawler", {
  bodies <- c(a = "User-agent: *\nDisallow: /", b = "User-agent: *\nAllow: /")
  out <- rep_verdicts(bodies, "/x", c("one", "two"))
  expect_identical(out$robots, c("a", "a", "b", "b"))
  expect_identical(out$agent, c("one", "two", "one", "two"))
  expect_identical(out$allowed, c(FALSE, FALSE, TRUE, TRUE))
  out <- bing_verdicts(unname(bodies), c("/x", "/y"))
  expect_identical(out$robots, c("1", "2"))
  expect_identical(out$url, c("/x", "/y"))
  expect_identical(nrow(yandex_verdicts(bodies[[1]], character())), 0L)
  expect_error(rep_verdicts(c("a", "b", "c"), c("/x", "/y"), "bot"),
               "`urls` must have length 1 or one per body (3), not 2.", fixed = TRUE)
})

test_that("URLs without a request target and NA URLs say so", {
  body <- "User-agent: *\nDisallow: /"
  for (reading in c("yandex", "bing")) {
    out <- readings[[reading]](body, c("no-scheme/x", NA, "https://h.example"), agent_of[[reading]])
    expect_identical(out$status, c("no_request_target", "missing_url", "evaluated"), info = reading)
    expect_identical(out$allowed, c(NA, NA, FALSE), info = reading)
    expect_identical(out$target, c(NA, NA, "/"), info = reading)
  }
  out <- rep_verdicts(body, c("no-scheme/x", NA), "bot")
  expect_identical(out$status, c("evaluated", "missing_url"))
  expect_identical(out$allowed, c(FALSE, NA))
})

test_that("the vector shortcuts give the allowed and line columns", {
  body <- "User-agent: *\nDisallow:\nDisallow: /a"
  expect_identical(rep_allowed(body, c("/a", "/b"), "bot"), c(FALSE, TRUE))
  # A matching empty Disallow gives its line although the URL is allowed.
  expect_identical(rep_matching_line(body, c("/a", "/b"), "bot"), c(3L, 2L))
  expect_identical(rep_matching_line("", "/a", "bot"), NA_integer_)
})

test_that("bytes are read exactly, whatever the string's encoding", {
  latin1 <- "User-agent: *\nDisallow: /caf\xe9\n"
  Encoding(latin1) <- "latin1"
  raw_body <- charToRaw(latin1)
  expect_identical(rep_verdicts(latin1, "/caf%E9", "bot"), rep_verdicts(raw_body, "/caf%E9", "bot"))
  expect_false(rep_allowed(raw_body, "/caf%E9", "bot"))
  out <- yandex_verdicts(raw_body, list(charToRaw("/caf\xe9")), raw = TRUE)
  expect_false(out$allowed)
  expect_identical(out$rule_raw, list(charToRaw("/caf\xe9")))
  expect_identical(out$rule, NA_character_)
  # A NUL byte, which no R string can hold, in a body given as raw.
  nul <- c(charToRaw("User-agent: *\nDisallow: /a"), as.raw(0), charToRaw("b\nDisallow: /c\n"))
  expect_identical(rep_allowed(nul, c("/a", "/c"), "bot"), c(FALSE, FALSE))
})

test_that("fetch outcomes decide every URL", {
  gone <- structure(list(bytes = raw(0), source = "https://gone.example", status = "unavailable"),
                    class = "robots")
  down <- structure(list(bytes = raw(0), source = "https://down.example", status = "unreachable"),
                    class = "robots")
  for (reading in names(readings)) {
    out <- readings[[reading]](list(gone, down), "/x", agent_of[[reading]])
    expect_identical(out$robots, c("https://gone.example", "https://down.example"))
    expect_identical(out$allowed, c(TRUE, FALSE), info = reading)
    expect_identical(out$status, c("unavailable", "unreachable"), info = reading)
    expect_identical(out$line, c(NA_integer_, NA_integer_), info = reading)
  }
})

test_that("mistaken bodies are refused with a way out", {
  expect_error(rep_verdicts(c("User-agent: *", "Disallow: /"), "/", "bot"), "one body")
  expect_error(yandex_verdicts(list("ok", 1), "/"), "`robots[[2]]` must be a body", fixed = TRUE)
  expect_error(bing_verdicts(NA_character_, "/"), "`robots` must not contain NA")
  expect_error(rep_verdicts("User-agent: *", 1, "bot"), "`urls` must be a character vector")
  expect_error(rep_verdicts("User-agent: *", "/", character()), "`agent` must name at least one")
  expect_error(bing_verdicts("", "/", raw = NA), "`raw` must be TRUE or FALSE")
})

test_that("directive listings keep unknown keys, for one body or several", {
  out <- rep_directives("User-agent: *\nCrawl-delay: 5\nHost: h.example\nDisallow /x")
  expect_identical(out$type, c("user-agent", "unknown", "unknown", "disallow"))
  expect_identical(out$key, c("User-agent", "Crawl-delay", "Host", "Disallow"))
  expect_identical(out$value, c("*", "5", "h.example", "/x"))
  two <- rep_directives(list(a = "Sitemap: s", b = charToRaw("Allow: /")))
  expect_identical(two$robots, c("a", "b"))
  expect_identical(two$type, c("sitemap", "allow"))
  val <- rep_validate(c("x", "y\nz"))
  expect_identical(val$robots, c("1", "2", "2"))
  expect_identical(val$line, c(1L, 1L, 2L))
})
