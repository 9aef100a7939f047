test_that("HTTP codes map to one outcome, 429 by the one switch", {
  cases <- data.frame(
    code = c(200L, 204L, 299L, 301L, 308L, 400L, 404L, 410L, 429L, 499L, 500L, 503L, 600L, 100L,
             NA),
    outcome = c("ok", "ok", "ok", "redirect", "redirect", "unavailable", "unavailable",
                "unavailable", "unreachable", "unavailable", "unreachable", "unreachable",
                "unreachable", "unreachable", "unreachable"))
  expect_identical(ruleward:::http_outcome(cases$code), cases$outcome)
  lenient <- ruleward:::http_outcome(cases$code, rate_limited = "unavailable")
  expect_identical(lenient[cases$code %in% 429L], "unavailable")
  expect_identical(lenient[!cases$code %in% 429L], cases$outcome[!cases$code %in% 429L])
  expect_error(ruleward:::check_rate_limited("maybe"), "`maybe` must be one of")
})

test_that("every source status decides the rows of every reading as the outcome table says", {
  table <- ruleward:::outcome_table
  body <- charToRaw("User-agent: *\nDisallow: /\n")
  expected <- c(read = FALSE, allow_all = TRUE, disallow_all = FALSE, not_evaluated = NA)
  for (i in which(table$kind == "source")) {
    status <- table$status[i]
    bytes <- if (status == "ok") body else raw(0)
    site <- ruleward:::new_robots(bytes, "https://a.example/robots.txt", status)
    rows <- robots_verdicts(site, "https://a.example/x", c("GPTBot", "Yandex", "bingbot"))
    ours <- rows[rows$status != "unsupported_crawler", ]
    expect_identical(unique(ours$allowed), unname(expected[table$rows[i]]), info = status)
    expect_identical(unique(ours$status), if (status == "ok") "evaluated" else status,
                     info = status)
    # An explanation gives the same answer.
    why <- rep_explain(site, "https://a.example/x", "GPTBot")$verdict
    expect_identical(why$allowed, unname(expected[table$rows[i]]), info = status)
    # The status of a site as the survey has it.
    if (status != "ok") {
      s <- robots_survey(list(site), agent = "GPTBot", readings = "rep")
      access <- c(allow_all = "allowed", disallow_all = "blocked")[table$rows[i]]
      expect_identical(s$access, unname(if (is.na(access)) NA_character_ else access),
                       info = status)
      expect_identical(s$status, status, info = status)
    }
  }
})

test_that("the vocabulary is one table: the help page and the print list every word", {
  table <- ruleward:::outcome_table
  expect_false(anyDuplicated(table$status) > 0L)
  expect_true(all(table$rows %in% c("read", "allow_all", "disallow_all", "not_evaluated")))
  rd <- tools::Rd_db("ruleward")[["verdict-tables.Rd"]]
  text <- paste(as.character(rd), collapse = "")
  for (word in table$status) expect_match(text, sprintf("\"%s\"", word), fixed = TRUE)

  sites <- c(ruleward:::new_robots(charToRaw("Disallow: /"), "a"),
             ruleward:::new_robots(raw(0), "b", "unreachable"),
             ruleward:::new_robots(raw(0), "c", "redirect_unresolved"),
             ruleward:::new_robots(raw(0), "d", "not_robots"))
  expect_match(format(sites)[1L],
               "4 sites: 1 ok, 1 unreachable, 1 redirect_unresolved, 1 not_robots", fixed = TRUE)
})

test_that("every source gives robots objects with the same fields and column types", {
  warc <- system.file("extdata", "sample.warc.gz", package = "ruleward")
  frames <- list(
    text = as.data.frame(robots_read(I(c("Disallow: /", "Allow: /")))),
    file = as.data.frame(robots_read(system.file("extdata", c("shop.txt", "messy.txt"),
                                                 package = "ruleward"))),
    archive = as.data.frame(robots_read_warc(warc)))
  types <- lapply(frames, function(f) vapply(f, function(col) class(col)[1L], ""))
  for (name in names(frames)) expect_identical(types[[name]], types$text, info = name)
  expect_true(any(frames$archive$html %in% TRUE) || all(frames$archive$html %in% FALSE))
})

test_that("a 429 is one outcome whether fetched, archived or surveyed, with one switch", {
  path <- tempfile(fileext = ".warc.gz")
  on.exit(unlink(path))
  write_warc(path, list(warc_response("https://slow.example/robots.txt", 429L, "")))
  url <- "https://slow.example/page"
  cases <- list(list(switch = "unreachable", allowed = FALSE, access = "blocked"),
                list(switch = "unavailable", allowed = TRUE, access = "allowed"))
  for (case in cases) {
    sites <- robots_read_warc(path, rate_limited = case$switch)
    expect_identical(sites[[1L]]$status, case$switch)
    expect_identical(rep_allowed(sites, url, "GPTBot"), case$allowed)
    s <- robots_survey(path, agent = "GPTBot", readings = "rep", rate_limited = case$switch)
    expect_identical(s$access, case$access)
    expect_identical(s$status, case$switch)
  }
  expect_identical(ruleward:::http_outcome(429L), robots_read_warc(path)[[1L]]$status)
})
