draft_example <- paste("User-Agent: *", "Allow: /", "Disallow: /never/",
                       "Content-Usage: train-ai=n", "Content-Usage: /ai-ok/ train-ai=y", sep = "\n")

# One label's preference, line and status, for each URL.
usage_of <- function(body, urls, label, agent = "*", vocabulary = "content-usage") {
  u <- rep_usage(body, urls, agent)
  u[u$vocabulary == vocabulary & u$label == label, ]
}

test_that("the drafts' example and a table of cases", {
  cases <- list(
    # body, urls, label, vocabulary, preferences, lines
    list(draft_example, c("/page", "/ai-ok/x", "/never/x"), "train-ai", "content-usage",
         c("n", "y", NA), c(4L, 5L, NA)),
    # Equal lengths: n wins, whatever the order; labels combine.
    list("User-agent: *\nContent-Usage: /a train-ai=n\nContent-Usage: /a train-ai=y, search=y\n",
         c("/a", "/b"), "train-ai", "content-usage", c("n", NA), c(2L, NA)),
    list("User-agent: *\nContent-Usage: /a train-ai=n\nContent-Usage: /a train-ai=y, search=y\n",
         "/a", "search", "content-usage", "y", 3L),
    # A dictionary that does not parse: every label unknown.
    list("User-agent: *\nContent-Usage: Train-AI=n\n", "/", "search", "content-usage",
         "unknown", 2L),
    # A comment ends the value; wildcards and percent-encoding as the verdicts.
    list("User-agent: *\nContent-Usage: /*.pdf$ train-ai=n # papers\n",
         c("/x.pdf", "/x.pdf?v=1"), "train-ai", "content-usage", c("n", NA), c(2L, NA)),
    list("User-agent: *\nContent-Usage: /%7Eme/ train-ai=n\n", c("/~me/a", "/%7eme/b"),
         "train-ai", "content-usage", c("n", "n"), c(2L, 2L)),
    # Outside any group the line counts for no crawler.
    list("Content-Usage: train-ai=n\nUser-agent: *\nDisallow: /x\n", "/", "train-ai",
         "content-usage", NA_character_, NA_integer_),
    # Content-Signal, kept apart.
    list("User-agent: *\nContent-Signal: search=yes, ai-train=no\nContent-Usage: train-ai=y\n",
         "/", "ai-train", "content-signal", "n", 2L),
    list("User-agent: *\nContent-Signal: search=yes, ai-train=maybe\n", "/", "ai-train",
         "content-signal", "unknown", 2L)
  )
  for (case in cases) {
    got <- usage_of(case[[1]], case[[2]], case[[3]], vocabulary = case[[4]])
    expect_identical(got$preference, case[[5]], info = case[[1]])
    expect_identical(got$line, case[[6]], info = case[[1]])
  }
})

test_that("groups are selected as for the verdicts", {
  body <- paste("User-agent: examplebot", "Disallow: /private", "Content-Usage: train-ai=y",
                "", "User-agent: *", "Content-Usage: train-ai=n", "Disallow: /x", sep = "\n")
  got <- usage_of(body, c("/a", "/private/1"), "train-ai", c("ExampleBot", "otherbot"))
  expect_identical(got$agent, c("ExampleBot", "otherbot", "ExampleBot", "otherbot"))
  expect_identical(got$preference, c("y", "n", NA, "n"))
  expect_identical(got$status, c("evaluated", "evaluated", "disallowed", "evaluated"))
  expect_identical(got$allowed, c(TRUE, TRUE, FALSE, TRUE))
})

test_that("rows: every defined label, then the labels the deciding lines add", {
  u <- rep_usage("User-agent: *\nContent-Usage: genai=n, train-ai=y\n", "/x")
  expect_identical(names(u), c("url", "target", "agent", "reading", "allowed", "vocabulary",
                               "label", "preference", "line", "rule", "status"))
  expect_identical(u$vocabulary, rep(c("content-usage", "content-signal"), c(3L, 3L)))
  expect_identical(u$label, c("train-ai", "search", "genai", "search", "ai-input", "ai-train"))
  expect_identical(u$preference, c("y", NA, "n", NA, NA, NA))
  expect_identical(u$rule, c(rep("genai=n, train-ai=y", 3L), NA, NA, NA))
  expect_identical(u$reading, rep("rep", 6L))
  # No URLs, no rows; the columns stay.
  expect_identical(names(rep_usage("", character())), names(u))
  expect_identical(nrow(rep_usage("", character())), 0L)
})

test_that("statuses of rows that are not evaluated, and pairing by site", {
  files <- c("https://a.example" = draft_example, "https://b.example" = "User-agent: *\n")
  u <- rep_usage(files, c("https://a.example/p", "https://c.example/", NA), "bot")
  train <- u[u$label == "train-ai", ]
  expect_identical(train$robots, c("https://a.example", NA, NA))
  expect_identical(train$status, c("evaluated", "no_robots_file", "missing_url"))
  expect_identical(train$preference, c("n", NA, NA))
})

test_that("one body in every form gives one answer", {
  as_text <- rep_usage(draft_example, c("/page", "/ai-ok/x"))
  expect_identical(rep_usage(charToRaw(draft_example), c("/page", "/ai-ok/x")), as_text)
  expect_identical(rep_usage(rep_compile(draft_example), c("/page", "/ai-ok/x")), as_text)
  raw_urls <- rep_usage(draft_example, lapply(c("/page", "/ai-ok/x"), charToRaw))
  expect_identical(raw_urls$preference, as_text$preference)
})

test_that("the directive listing keeps reporting usage lines as unknown keys", {
  out <- call_routine("collect_directives_", draft_example)
  expect_identical(out$type, c("user-agent", "allow", "disallow", "unknown", "unknown"))
  expect_identical(out$value[4:5], c("train-ai=n", "/ai-ok/ train-ai=y"))
})

test_that("bad arguments are named", {
  expect_error(rep_usage(draft_example, 1), "urls")
  expect_error(rep_usage(draft_example, "/", NA_character_), "agent")
  expect_error(rep_usage(draft_example, "/", pairing = "x"), "pairing")
})

test_that("diagnostics check usage lines", {
  body <- paste("Content-Usage: train-ai=n", "User-agent: *", "Disallow: /never/",
                "Content-Usage: /never/ train-ai=y", "Content-Usage: Train-AI=n",
                "Content-Usage: genai=n, train-ai=y", "Content-Signal: ai-train=no, x=yes",
                "Content-Usage: /open/ search=y", sep = "\n")
  d <- robots_diagnostics(body)
  d <- d[d$reading == "rep", ]
  expect_identical(paste(d$line, d$code, d$severity),
                   c("1 usage_outside_group warning", "4 usage_path_disallowed warning",
                     "5 usage_unparsable warning", "6 usage_unknown_label note",
                     "7 usage_unknown_label note"))
  expect_match(d$message[d$line == 7L], "\"x\".*Content-Signal")
  # Usage lines are read by the REP reading: no longer fields no reading uses.
  expect_false(any(d$code == "unused_field"))
  # A path disallowed for one of the group's crawlers only is not flagged.
  two <- "User-agent: a\nUser-agent: b\nDisallow: /x\nUser-agent: b\nAllow: /x\nContent-Usage: /x train-ai=n\n"
  expect_false(any(robots_diagnostics(two)$code == "usage_path_disallowed"))
})

test_that("explanations show the usage lines that decided", {
  text <- format(rep_explain(paste0(draft_example, "\nContent-Signal: ai-train=no"), "/ai-ok/x",
                             "bot"))
  expect_true("  may use (content-usage): train-ai=y" %in% text)
  expect_true("  may use (content-signal): ai-train=n" %in% text)
  expect_match(grep("^  5 \\|", text, value = TRUE), "<- usage train-ai=y")
  expect_true(any(grepl("no preference applies", format(rep_explain(draft_example, "/never/x",
                                                                      "bot")))))
  # A body without usage lines explains as before.
  plain <- rep_explain("User-agent: *\nDisallow: /x", "/x", "bot")
  expect_null(plain$usage)
  expect_false(any(grepl("may use", format(plain))))
})

test_that("the tester page shows may fetch and may use side by side", {
  body <- paste0(draft_example, "\nContent-Signal: search=yes, ai-train=no")
  ex <- ruleward:::app_answer(body, "/page", "examplebot")
  html <- as.character(ruleward:::html_answer(ex, NULL, charToRaw(body), NULL))
  expect_match(html, "<th scope=\"row\">May fetch</th>\\s*<td colspan=\"2\">Allowed</td>")
  expect_match(html, paste0("<th scope=\"row\">May use for training</th>\\s*",
                            "<td>no \\(line 4\\)</td>\\s*<td>no \\(line 6\\)</td>"))
  expect_match(html, paste0("<th scope=\"row\">May use for search</th>\\s*",
                            "<td>not stated</td>\\s*<td>yes \\(line 6\\)</td>"))
  # The deciding usage lines are marked in the excerpt.
  expect_match(html, "rw-line rw-usage\" data-line=\"4\"")
  expect_match(html, "decides use: train-ai=n")
  # A disallowed URL has no preference; the other readings show no table.
  ex <- ruleward:::app_answer(body, "/never/x", "examplebot")
  html <- as.character(ruleward:::html_answer(ex, NULL, charToRaw(body), NULL))
  expect_match(html, "no preference: may not fetch")
  expect_identical(lengths(regmatches(html, gregexpr("rw-uses", html))), 1L)
  # A file without usage lines shows no table.
  ex <- ruleward:::app_answer("User-agent: *\nDisallow: /x", "/page", "examplebot")
  expect_false(grepl("rw-uses", as.character(ruleward:::html_answer(ex, NULL, raw(0), NULL))))
})

test_that("the columns read as the plain vectors they stand for", {
  # Columns that repeat what a URL's rows share are read through the rows:
  # every way of reading or changing one gives what a plain vector gives.
  body <- paste0(draft_example, "\nContent-Signal: ai-train=no")
  u <- rep_usage(body, c("/page", "/ai-ok/x", "/never/x"), c("a", "b"))
  plain <- lapply(u, function(x) x[seq_along(x)])
  expect_identical(as.list(u), plain)
  expect_identical(lapply(u, function(x) unserialize(serialize(x, NULL))), plain)
  expect_identical(unique(u$url), c("/page", "/ai-ok/x", "/never/x"))
  expect_identical(match(c("b", "a"), u$agent), c(6L, 1L))
  expect_identical(rev(u$label)[1:2], c("ai-train", "ai-input"))
  expect_identical(paste(u$agent, u$vocabulary, u$label)[c(1L, 5L)],
                   c("a content-usage train-ai", "a content-signal ai-train"))
  expect_identical(table(u$status)[["disallowed"]], 10L)
  expect_identical(nchar(u$rule[1:2]), c(10L, 10L))
  # Subsets of every kind, before and after the column is written out.
  picks <- list(c(1, NA, 999, 2.9), -1L, 0L, c(TRUE, FALSE), c(1L, NA), integer(), 30:1)
  for (column in c("url", "rule")) {
    x <- u[[column]]
    for (written in c(FALSE, TRUE)) {
      if (written) invisible(sort(x))
      for (i in picks) expect_identical(x[i], plain[[column]][i], info = column)
    }
  }
  expect_identical(capture.output(print(u)), capture.output(print(as.data.frame(plain))))
  # A changed element changes that column of that table alone, before and
  # after the column was written out in full.
  v <- u
  v$url[2] <- "/other"
  expect_identical(v$url[1:3], c("/page", "/other", "/page"))
  expect_identical(u$url[1:3], rep("/page", 3L))
  labels <- u$label
  sorted <- sort(labels)
  labels[1] <- "x"
  expect_identical(labels[1:2], c("x", "search"))
  expect_identical(u$label[1], "train-ai")
  expect_identical(sorted[1], "ai-input")
})
