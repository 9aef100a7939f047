test_that("verdicts and deciding lines", {
  cases <- list(
    # body, agent, urls, allowed, lines
    list("User-agent: *\nDisallow: /private", "bot",
         c("scheme://h/private/x", "scheme://h/public"), c(FALSE, TRUE), c(2L, 0L)),
    list("User-agent: bot\nAllow: /\nUser-agent: *\nDisallow: /", "BOT",
         c("https://h/", "https://h/a"), c(TRUE, TRUE), c(2L, 2L)),
    list("", "bot", c("https://h/", "/x"), c(TRUE, TRUE), c(0L, 0L)),
    # NA reaches the routine as the text "NA", whose path is "/".
    list("User-agent: *\nDisallow: /$", "bot", NA_character_, FALSE, 2L),
    list("User-agent: bot\nDisallow: /", "bot/1.0", "/x", TRUE, 0L),
    list("User-agent: *\nDisallow: /a", "bot", c("/a", "/a"), c(FALSE, FALSE), c(2L, 2L))
  )
  for (case in cases) {
    allowed <- call_routine("allowed_text_", case[[1]], case[[3]], case[[2]])
    lines <- call_routine("matching_line_text_", case[[1]], case[[3]], case[[2]])
    expect_identical(allowed, case[[4]], info = case[[1]])
    expect_identical(lines, case[[5]], info = case[[1]])
  }
  expect_identical(call_routine("allowed_text_", "User-agent: *", character(), "bot"), logical())
  expect_identical(call_routine("matching_line_text_", "", character(), "bot"), integer())
})

test_that("the R functions answer as the routines do", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /private/open\nDisallow:\n"
  urls <- c("https://h/private/x", "https://h/private/open/1", "/elsewhere", "NA")
  expect_warning(out <- rep_verdicts(body, urls, "bot"), "read as host and path")
  expect_identical(out$allowed, call_routine("allowed_text_", body, urls, "bot"))
  lines <- call_routine("matching_line_text_", body, urls, "bot")
  expect_identical(out$line, ifelse(lines == 0L, NA_integer_, lines))
})

test_that("the REP reading compares URL forms as RFC 9309 does, in every view", {
  # One file per case: its rules, the URL, the REP reading's answer (allowed,
  # deciding line, its rule as read, decided_by) and, for contrast, the
  # byte-for-byte answer of the fixed routines.
  cases <- read.table(header = TRUE, sep = "|", strip.white = TRUE, quote = "",
                      na.strings = "NA", stringsAsFactors = FALSE, text = "
    rules                                               | url                        | allowed | line | rule               | decided_by    | literal
    Disallow: /foo/bar/baz                              | /foo/bar/%62%61%7A         | FALSE   | 2    | /foo/bar/baz       | rule          | TRUE
    Disallow: /foo/bar/%62%61%7A                        | /foo/bar/baz               | FALSE   | 2    | /foo/bar/%62%61%7A | rule          | TRUE
    Disallow: /foo/bar/\u30c4                           | /foo/bar/%E3%83%84         | FALSE   | 2    | /foo/bar/%E3%83%84 | rule          | FALSE
    Disallow: /foo/bar/%E3%83%84                        | https://h/foo/bar/\u30c4   | FALSE   | 2    | /foo/bar/%E3%83%84 | rule          | TRUE
    Disallow: /foo/bar?baz=quz                          | https://h/foo/bar?baz=quz  | FALSE   | 2    | /foo/bar?baz=quz   | rule          | FALSE
    Disallow: /~user/                                   | /%7Euser/x                 | FALSE   | 2    | /~user/            | rule          | TRUE
    Disallow: /~user/                                   | /%7euser/x                 | FALSE   | 2    | /~user/            | rule          | TRUE
    Disallow: /A                                        | /%41                       | FALSE   | 2    | /A                 | rule          | TRUE
    Disallow: /%41                                      | /a                         | TRUE    | NA   | NA                 | default_allow | TRUE
    Disallow: /a/b                                      | /a%2Fb                     | TRUE    | NA   | NA                 | default_allow | TRUE
    Disallow: /a%2Fb                                    | /a/b                       | TRUE    | NA   | NA                 | default_allow | TRUE
    Disallow: /a%2fb                                    | /a%2Fb                     | FALSE   | 2    | /a%2Fb             | rule          | FALSE
    Disallow: /*%2E%70df$                               | /x/y.pdf                   | FALSE   | 2    | /*%2E%70df$        | rule          | TRUE
    Disallow: /%61*$                                    | /abc                       | FALSE   | 2    | /%61*$             | rule          | TRUE
    Disallow: /%4                                       | /%4                        | FALSE   | 2    | /%4                | rule          | FALSE
    Disallow: /%zz                                      | /%zz                       | FALSE   | 2    | /%zz               | rule          | FALSE
    Disallow: /100%                                     | /100%25                    | FALSE   | 2    | /100%              | rule          | FALSE
    Disallow: /                                         | /robots.txt                | TRUE    | NA   | NA                 | robots_txt    | FALSE
    Disallow: /                                         | https://h/robots.txt?x=1   | TRUE    | NA   | NA                 | robots_txt    | FALSE
    Disallow: /                                         | /%72obots.txt              | TRUE    | NA   | NA                 | robots_txt    | FALSE
    Disallow: /                                         | /robots.txt/x              | FALSE   | 2    | /                  | rule          | FALSE
    Disallow: /foo/bar/baz\\nAllow: /foo/bar/%62%61%7A   | /foo/bar/baz               | TRUE    | 3    | /foo/bar/%62%61%7A | rule          | FALSE
    Disallow: /d/\\nAllow: /d/%69ndex.html               | /d/                        | TRUE    | 3    | /d/%69ndex.html    | rule          | FALSE
  ")
  cases$rules <- gsub("\\n", "\n", cases$rules, fixed = TRUE)
  bodies <- paste0("User-agent: *\n", cases$rules, "\n")
  got <- rep_verdicts(bodies, cases$url, "examplebot", pairing = "each")
  expect_identical(got$allowed, cases$allowed)
  expect_identical(got$line, as.integer(cases$line))
  expect_identical(got$rule, cases$rule)
  expect_identical(got$decided_by, cases$decided_by)
  expect_identical(got$rule_type, ifelse(is.na(cases$line), "none",
                                         ifelse(grepl("^Allow", sub(".*\n", "", cases$rules)) &
                                                  cases$allowed, "allow", "disallow")))
  # The fixed routines keep their byte-for-byte comparison.
  literal <- mapply(function(b, u) call_routine("allowed_text_", b, u, "examplebot"), bodies,
                    cases$url, USE.NAMES = FALSE)
  expect_identical(literal, cases$literal)

  for (i in seq_len(nrow(cases))) {
    info <- paste(cases$rules[i], "~", cases$url[i])
    # The long table, the comparison, a compiled policy and the explanation.
    long <- robots_verdicts(bodies[i], cases$url[i], "examplebot", readings = "rep")
    expect_identical(long$allowed, cases$allowed[i], info = info)
    expect_identical(robots_compare(bodies[i], cases$url[i], "examplebot")$rep_allowed,
                     cases$allowed[i], info = info)
    expect_identical(rep_allowed(rep_compile(bodies[i]), cases$url[i], "examplebot"),
                     cases$allowed[i], info = info)
    why <- rep_explain(bodies[i], cases$url[i], "examplebot")
    expect_identical(why$verdict$allowed, cases$allowed[i], info = info)
    expect_identical(why$verdict$line, as.integer(cases$line[i]), info = info)
    expect_identical(why$verdict$rule, cases$rule[i], info = info)
    expect_identical(why$verdict$reason == "robots_txt", cases$decided_by[i] == "robots_txt",
                     info = info)
    # The survey asks its paths the same way.
    target <- request_target(cases$url[i])
    answers <- ruleward:::survey_engine("rep", list(charToRaw(bodies[i])), "examplebot", target)
    expect_identical(answers$allowed, cases$allowed[i], info = info)
  }
})

test_that("an explanation shows the forms compared", {
  body <- "User-agent: *\nDisallow: /foo/bar/baz\nAllow: /foo/bar/%62%61%7A\nDisallow: /\n"
  why <- rep_explain(body, "https://h/foo/%62ar/baz", "examplebot")
  expect_identical(why$verdict$target, "/foo/bar/baz")
  expect_identical(why$verdict$reason, "allow_wins_tie")
  expect_identical(why$rules$pattern, c("/foo/bar/baz", "/foo/bar/baz", "/"))
  expect_identical(why$rules$value, c("/foo/bar/baz", "/foo/bar/%62%61%7A", "/"))
  expect_identical(why$rules$length, c(12L, 12L, 1L))
  out <- format(why)
  expect_match(out, "The path '/foo/%62ar/baz' is compared as '/foo/bar/baz'", fixed = TRUE,
               all = FALSE)
  expect_match(out, "3 | Allow: /foo/bar/%62%61%7A  <- decides (pattern of 12 characters) as /foo/bar/baz",
               fixed = TRUE, all = FALSE)
  # A URL already in the compared form needs no note.
  expect_length(rep_explain(body, "/foo/bar/baz", "examplebot")$notes, 0L)

  robots <- rep_explain(body, "/robots.txt", "examplebot")
  expect_identical(robots$verdict$reason, "robots_txt")
  expect_true(robots$verdict$allowed)
  expect_identical(robots$rules$decides, FALSE)  # Disallow: / matched, and was set aside
  expect_match(format(robots)[2], "robots.txt file itself is always allowed", fixed = TRUE)
  # The other readings compare patterns as written: pattern and value agree.
  all <- robots_explain(body, "/foo/bar/baz")
  expect_identical(all$yandex$rules$value, all$yandex$rules$pattern)
  expect_named(all$bing$rules, names(all$rep$rules))
})

test_that("one URL and one name on a compiled policy get the pipeline's answer, warnings and errors", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /private/open\n\nUser-agent: GPTBot\nDisallow: /\n"
  policy <- rep_compile(body)
  pipeline <- function(url, agent) {
    rep_allowed(policy, url, agent, pairing = "each")
  }
  cases <- list(
    list("https://a.example/private/x", "otherbot"), list("/private/open/1", "*"),
    list("/x", "GPTBot"), list("/x", "gptbot"), list("/robots.txt", "GPTBot"),
    list("https://a.example/%70rivate/x", "otherbot"), list("//a.example/private", "a-b_c9"),
    list("/caf\u00e9", "*"))
  for (case in cases) {
    expect_identical(rep_allowed(policy, case[[1]], case[[2]]), pipeline(case[[1]], case[[2]]),
                     info = paste(case, collapse = " "))
  }
  # Questions that are not the plain one take the pipeline, with its words.
  expect_warning(rep_allowed(policy, "a.example/private", "otherbot"), "read as host and path")
  expect_warning(got <- rep_allowed(policy, "/private", "GPTBot/1.0"), "not a product token")
  expect_true(is.logical(got))
  expect_identical(rep_allowed(policy, NA_character_, "otherbot"), NA)
  expect_error(rep_allowed(policy, "/x", NA_character_), "`agent` must not contain NA")
  expect_error(rep_allowed(policy, factor("/x"), "otherbot"), "`urls` must be a character vector")
  expect_identical(rep_allowed(policy, c("/private", "/x"), "otherbot"), c(FALSE, TRUE))
  # The routine itself refuses nothing: anything but the plain question is NA.
  one <- ruleward:::native_rep_allowed_one
  pointer <- policy$compiled$pointer
  for (bad in list(list(NULL, "/x", "a"), list(pointer, "a.example/x", "a"),
                   list(pointer, NA_character_, "a"), list(pointer, c("/x", "/y"), "a"),
                   list(pointer, "/x", "a/1"), list(pointer, "/x", ""), list(pointer, "/x", 1),
                   list(pointer, charToRaw("/x"), "a"), list(new.env(), "/x", "a"))) {
    expect_identical(do.call(one, bad), NA, info = deparse(bad[-1]))
  }
  # A policy read back from a file is compiled again; one of an unreachable
  # site disallows everything.
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(policy, path)
  expect_false(rep_allowed(readRDS(path), "/private", "otherbot"))
  down <- rep_compile(ruleward:::new_robots(charToRaw("User-agent: *\nAllow: /\n"), "https://down.example",
                                            status = "unreachable"))
  expect_false(rep_allowed(down, "/x", "otherbot"))
})

test_that("the verdict table of one URL, one name and one body is the pipeline's", {
  # The pipeline's rows for the first URL, asked beside a second URL (two
  # URLs never take the one-URL path).
  pipeline <- function(f, robots, url, agent) {
    t <- f(robots, c(url, "/second"), agent)
    rows <- seq_len(nrow(t) / 2L)
    as_frame <- function(x) structure(x, class = "data.frame", row.names = c(NA, -length(rows)))
    as_frame(lapply(unclass(t), `[`, rows))
  }
  bodies <- c(
    "User-agent: *\nDisallow: /a\nAllow: /a/b\n\nUser-agent: bingbot\nDisallow: /b*q$\n\nUser-agent: Yandex\nDisallow: /y\nAllow: /y/ok$\n",
    "User-agent: *\r\nDisallow:\r\nDisallow: /caf%C3%A9\r\n",
    "\n")
  urls <- c("https://x.example/a/b", "https://x.example/a?q", "/y/ok", "/bzq", "/robots.txt",
            "https://x.example", "https://x.example?q=1", "/caf\u00e9", "//h/a", "/a#f",
            "https://x.example/%61")
  agents <- c("*", "bingbot", "Yandex", "adidxbot", "otherbot")
  fs <- list(rep = rep_verdicts, yandex = yandex_verdicts, bing = bing_verdicts,
             all = function(...) robots_verdicts(...),
             two = function(...) robots_verdicts(..., readings = c("bing", "rep")))
  for (body in bodies) {
    forms <- list(body, charToRaw(body), rep_compile(body), robots_read(I(body)))
    for (robots in forms) for (url in urls) for (agent in agents) for (f in names(fs)) {
      expect_identical(fs[[f]](robots, url, agent), pipeline(fs[[f]], robots, url, agent),
                       info = paste(f, body, url, agent, class(robots)[1]))
    }
  }
  # Bodies of one length with other bytes, more bodies and names than are
  # kept prepared between calls: each answer is its own body's.
  many <- sprintf("User-agent: *\nDisallow: /%s\n", letters)
  for (i in 1:3) for (body in many) {
    expect_identical(bing_verdicts(body, "/b", "bingbot")$allowed, body != many[2])
    expect_identical(yandex_verdicts(body, "/c", "Yandex")$allowed, body != many[3])
  }
  names <- c("*", sprintf("bot%d", 1:12), "bingbot", "adidxbot")
  for (agent in names) {
    expect_identical(robots_verdicts(bodies[1], "/bzq", agent),
                     pipeline(robots_verdicts, bodies[1], "/bzq", agent), info = agent)
  }
  # A policy whose bytes were changed answers for its bytes; a policy of an
  # unreachable site, a named body, text that could be a path and
  # questions that need warnings take the pipeline.
  policy <- rep_compile(bodies[1])
  policy$bytes <- charToRaw("User-agent: *\nDisallow: /\n")
  expect_false(rep_verdicts(policy, "/x")$allowed)
  down <- rep_compile(ruleward:::new_robots(charToRaw("User-agent: *\nAllow: /\n"),
                                            "https://down.example", status = "unreachable"))
  expect_identical(rep_verdicts(down, "/x")$status, "unreachable")
  expect_named(rep_verdicts(c("https://a.example" = bodies[1]), "/x"),
               c("robots", "url", "target", "agent", "reading", "allowed", "line", "rule",
                 "status", "rule_type", "decided_by"))
  expect_warning(rep_verdicts(bodies[1], "a.example/x"), "read as host and path")
  expect_warning(bing_verdicts(bodies[1], "/x", "bingbot/2.0"), "not a product token")
  one <- ruleward:::native_verdicts_one
  for (robots in list(bodies[1], charToRaw(bodies[1]), rep_compile(bodies[1]))) {
    expect_s3_class(one(robots, "/x", "a", c("rep", "bing")), "data.frame")
  }
  for (bad in list(list(bodies[1], "/x", "a", "nope"), list(bodies[1], "/x", "a", character()),
                   list("User-agent: * Disallow: /", "/x", "a", "rep"),
                   list(bodies[1], NA_character_, "a", "rep"), list(bodies[1], "/x", "a b", "rep"),
                   list(list(bodies[1]), "/x", "a", "rep"), list(bodies[1], c(u = "/x"), "a", "rep"),
                   list(bodies[1], "/x", "a", c("rep", "rep", "rep", "rep")))) {
    expect_null(do.call(one, bad), label = deparse(bad))
  }
})

test_that("several readings' answers are interleaved row by row, a column one lacks NA there", {
  interleave <- ruleward:::native_interleave_rows
  a <- list(allowed = c(TRUE, FALSE), line = c(1L, NA), status = c("evaluated", "evaluated"),
            rule_raw = list(as.raw(1), NULL))
  b <- list(allowed = c(NA, NA), status = c("unsupported_crawler", "unsupported_crawler"),
            parse_status = c("parsed", "parsed"), rule_raw = list(NULL, as.raw(2)))
  got <- interleave(list(a, b))
  expect_identical(names(got), c("allowed", "line", "status", "rule_raw", "parse_status"))
  expect_identical(got$allowed, c(TRUE, NA, FALSE, NA))
  expect_identical(got$line, c(1L, NA, NA, NA))
  expect_identical(got$status, c("evaluated", "unsupported_crawler", "evaluated",
                                 "unsupported_crawler"))
  expect_identical(got$parse_status, c(NA, "parsed", NA, "parsed"))
  expect_identical(got$rule_raw, list(as.raw(1), NULL, NULL, as.raw(2)))
  expect_identical(interleave(list(a))$line, a$line)
  none <- interleave(list(lapply(a, `[`, 0), lapply(b, `[`, 0)))
  expect_identical(lengths(none), setNames(integer(5), names(got)))
  for (bad in list(list(a, "x"), list(a, list(allowed = TRUE)), list(a, list(status = 1:2)),
                   list(a, unname(b)), list(a, list(allowed = c(x = 1i, 2i))))) {
    expect_error(interleave(bad), "`parts` must be a list of answers", fixed = TRUE)
  }
})

test_that("rows that go back and forth between files get each file's own answers", {
  files <- c("https://a.example" = "User-agent: *\nDisallow: /a\nAllow: /a/open\n",
             "https://b.example" = paste0("User-agent: *\nDisallow: /b\n\nUser-agent: bingbot\n",
                                          "User-agent: Yandex\nDisallow: /x\n"),
             "https://c.example" = "User-agent: *\nDisallow: /\n")
  set.seed(4)
  hosts <- sample(names(files), 60, TRUE)
  urls <- paste0(hosts, sample(c("/a", "/a/open", "/b", "/x", "/y"), 60, TRUE))
  agents <- c("bingbot", "Yandex", "otherbot")
  got <- robots_verdicts(files, urls, agents)
  alone <- do.call(rbind, lapply(seq_along(urls), function(i) {
    robots_verdicts(files[[hosts[[i]]]], urls[[i]], agents)
  }))
  expect_identical(got$robots, rep(hosts, each = length(agents) * 3L))
  expect_equal(got[names(alone)], alone, ignore_attr = TRUE)
  # Each reading alone, as its verdicts function gives it.
  expect_identical(rep_allowed(files, urls, "otherbot"),
                   got$allowed[got$reading == "rep" & got$agent == "otherbot"])
})
