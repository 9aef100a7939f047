query_routine <- function(policy, urls, agents) {
  call_routine("rep_policy_query_", ruleward:::rep_policy_pointer(policy), urls, agents)
}

alive <- function(policy) call_routine("rep_policy_alive_", policy$compiled$pointer)

shop_path <- function() system.file("extdata", "shop.txt", package = "ruleward")

test_that("rep_compile() takes a body in every form and keeps its bytes", {
  text <- "User-agent: *\nDisallow: /caf\xe9\n"  # Latin-1 bytes, not valid UTF-8
  bytes <- charToRaw(text)
  from_text <- rep_compile(text)
  from_raw <- rep_compile(bytes)
  expect_s3_class(from_text, "rep_policy")
  expect_identical(from_text$bytes, bytes)
  expect_identical(from_raw$bytes, bytes)
  expect_identical(c(from_text$source, from_raw$source), c("<text>", "<raw>"))
  expect_identical(rep_compile(from_text), from_text)

  shop <- robots_read(shop_path())
  from_robots <- rep_compile(shop)
  expect_identical(from_robots$bytes, shop$bytes)
  expect_identical(from_robots$source, shop$source)
  expect_identical(from_robots$status, "ok")

  # The high byte reaches the rule escaped, as the parser delivers it.
  out <- query_routine(from_text, c("/caf%E9", "/caf"), "bot")
  expect_identical(out, list(allowed = c(FALSE, TRUE), line = c(2L, 0L),
                             rule = c("/caf%E9", NA)))
})

test_that("rep_compile() errors name the argument", {
  my_body <- 1
  expect_error(rep_compile(my_body), "^`my_body` must be one robots.txt body.*a double")
  expect_error(rep_compile(c("a", "b")), "`c\\(\"a\", \"b\"\\)` must be one robots.txt body")
  expect_error(rep_compile(NA_character_), "must not be NA")
  expect_error(rep_compile(list(charToRaw("x"))), "not a list")
  expect_error(rep_compile(shop_path()), "path of a file")
})

test_that("the query routine answers as the per-URL routines do", {
  body <- paste0("User-agent: *\nDisallow: /private\nAllow: /private/open\nDisallow:\n",
                 "User-agent: examplebot\nDisallow: /*.php$\nAllow: /d/index.html\n",
                 "Disallow: /d/\n")
  urls <- c("https://h/private/x", "https://h/private/open/1", "/elsewhere", "/a.php",
            "/a.php?x", "/d/", "/d/x", "NA", "")
  policy <- rep_compile(body)
  for (agent in c("examplebot", "EXAMPLEBOT", "examplebot/1.0", "otherbot", "")) {
    out <- query_routine(policy, urls, agent)
    expect_identical(out$allowed, call_routine("allowed_text_", body, urls, agent), info = agent)
    expect_identical(out$line, call_routine("matching_line_text_", body, urls, agent), info = agent)
  }
  # One name per row, changing from row to row.
  agents <- rep(c("examplebot", "otherbot"), length.out = length(urls))
  out <- query_routine(policy, urls, agents)
  expect_identical(out$line, mapply(function(u, a) call_routine("matching_line_text_", body, u, a),
                                    urls, agents, USE.NAMES = FALSE))
})

test_that("the query routine's rows: NA, raw URLs, shapes and errors", {
  policy <- rep_compile("User-agent: *\nDisallow: /a$\n")
  pointer <- ruleward:::rep_policy_pointer(policy)
  out <- call_routine("rep_policy_query_", pointer, c("/a", NA, "/b"), c("x", "x", NA))
  expect_table(out, c("allowed", "line", "rule"), 3L)
  expect_identical(out, list(allowed = c(FALSE, NA, NA), line = c(2L, NA, NA),
                             rule = c("/a$", NA, NA)))
  expect_identical(Encoding(out$rule[1]), "unknown")  # ASCII, marked nothing

  # Raw URLs keep every byte; the path ends at a NUL, as the matcher reads it.
  raw_urls <- list(charToRaw("/a"), as.raw(c(0x2f, 0x61, 0, 0x62)), charToRaw("/ab"))
  out <- call_routine("rep_policy_query_", pointer, raw_urls, "x")
  expect_identical(out$allowed, c(FALSE, FALSE, TRUE))
  empty <- call_routine("rep_policy_query_", pointer, character(), character())
  expect_identical(empty, list(allowed = logical(), line = integer(), rule = character()))

  expect_error(call_routine("rep_policy_query_", pointer, c("/a", "/b"), c("x", "y", "z")),
               "^agents must have length 1 or one element per URL$")
  expect_error(call_routine("rep_policy_query_", pointer, list("/a"), "x"),
               "^expected a raw vector$")
  expect_error(call_routine("rep_policy_query_", pointer, 1, "x"),
               "^urls must be a character vector or a list of raw vectors$")
  expect_error(call_routine("rep_policy_query_", pointer, "/a", 1L),
               "Invalid input type, expected 'character' actual 'integer'", fixed = TRUE)
  expect_error(call_routine("rep_policy_query_", "not a pointer", "/a", "x"),
               "^expected a compiled REP policy")
  expect_error(call_routine("rep_policy_compile_", "text"),
               "Invalid input type, expected 'raw' actual 'character'", fixed = TRUE)
  expect_false(call_routine("rep_policy_alive_", "not a pointer"))
  expect_true(call_routine("rep_policy_alive_", pointer))
})

test_that("a compiled policy survives saveRDS() and readRDS()", {
  policy <- rep_compile(robots_read(shop_path()))
  urls <- c("https://shop.example/", "https://shop.example/cart/checkout", "/search?q=socks")
  before <- query_routine(policy, urls, "examplebot")
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(policy, path)
  restored <- readRDS(path)
  expect_false(alive(restored))
  pointer <- restored$compiled$pointer
  expect_error(call_routine("rep_policy_query_", pointer, "/", "x"), "compiled REP policy is gone")
  expect_identical(query_routine(restored, urls, "examplebot"), before)
  # Revived in place: the next use finds it compiled.
  expect_true(alive(restored))
  copy <- restored
  expect_identical(ruleward:::rep_policy_pointer(copy), restored$compiled$pointer)
})

test_that("a compiled policy answers the same in a cluster worker", {
  policy <- rep_compile(robots_read(shop_path()))
  urls <- c("https://shop.example/", "https://shop.example/cart/checkout", "/search?q=socks")
  here <- query_routine(policy, urls, "examplebot")
  cl <- parallel::makePSOCKcluster(1L)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  there <- parallel::clusterCall(cl, function(p, urls) {
    routine <- function(name) getFromNamespace(paste0("_ruleward_ruleward_", name), "ruleward")
    arrived_alive <- .Call(routine("rep_policy_alive_"), p$compiled$pointer)
    pointer <- getFromNamespace("rep_policy_pointer", "ruleward")(p)
    list(arrived_alive = arrived_alive,
         verdicts = .Call(routine("rep_policy_query_"), pointer, urls, "examplebot"))
  }, policy, urls)[[1L]]
  expect_false(there$arrived_alive)
  expect_identical(there$verdicts, here)
})

test_that("print() shows the body, its groups and rules and the compiled size", {
  policy <- rep_compile("User-agent: a\nUser-agent: b\nDisallow: /x\nUser-agent: *\nAllow: /\n")
  expect_output(print(policy), "<rep_policy> <text>", fixed = TRUE)
  # Lines as an editor counts them, as the robots object's print counts
  # them; the parser also reports the empty line after the last break.
  expect_output(print(policy), "64 bytes, 5 lines; 2 groups, 2 rules in groups", fixed = TRUE)
  expect_output(print(robots_read(policy$bytes)), "5 lines, 2 groups", fixed = TRUE)
  expect_output(print(policy), "compiled: [0-9,]+ bytes held")
  capture.output(shown <- withVisible(print(policy)))
  expect_false(shown$visible)
  expect_identical(shown$value, policy)
  stats <- ruleward:::rep_policy_stats(policy)
  expect_identical(stats[c("body_bytes", "lines", "groups", "rules")],
                   list(body_bytes = 64, lines = 6L, groups = 2L, rules = 2L))
  expect_gt(stats$memory_bytes, 64)
  expect_output(print(rep_compile("")), "0 bytes, 0 lines; 0 groups, 0 rules", fixed = TRUE)
  # Usage lines are counted wherever they stand, a group or not, so that a
  # survey asks about usage only the bodies that have some.
  usage <- c("", "Content-Usage: train-ai=n\nUser-agent: *\nContent-Signal: search=yes\n",
             "User-agent: *\nDisallow: /x\n# Content-Usage: train-ai=n\n")
  expect_identical(vapply(usage, function(b) ruleward:::rep_policy_stats(rep_compile(b))$usage_lines,
                          1L, USE.NAMES = FALSE), c(0L, 2L, 0L))
})

test_that("the raw directive listing keeps keys and exact bytes", {
  body <- c(charToRaw("useragent: b\xff\nCrawl-delay: 4\nDisallow /x\xc3\xa9\n# c\nHost: h"),
            as.raw(0), charToRaw("z\nSitemap: s"))
  out <- call_routine("rep_directives_raw_", body)
  expect_table(out, c("line", "type", "key", "value"), 5L)
  expect_identical(out$line, c(1L, 2L, 3L, 5L, 6L))
  expect_identical(out$type, c("user-agent", "unknown", "disallow", "unknown", "sitemap"))
  expect_identical(out$key, c("useragent", "Crawl-delay", "Disallow", "Host", "Sitemap"))
  expect_identical(out$value[2:5], c("4", "/x%C3%A9", "h", "s"))
  expect_identical(Encoding(out$value[1]), "bytes")
  expect_identical(charToRaw(out$value[1]), as.raw(c(0x62, 0xff)))
  # Rows and values as the text routine lists them, on a body it can take.
  text <- "User-agent: a\nDisallow: /x\n# c\nAllow: /y\nNoindex: /%c3"
  expect_identical(call_routine("rep_directives_raw_", charToRaw(text))[c("line", "type", "value")],
                   call_routine("collect_directives_", text))
  expect_identical(call_routine("rep_directives_raw_", raw()),
                   list(line = integer(), type = character(), key = character(),
                        value = character()))
})

test_that("explanations give the verdict, the groups, the matched rules and a reason", {
  explain <- ruleward:::rep_explain_data
  cases <- list(
    # body, agent, url, reason, allowed, line
    list("", "x", "/a", "no_group", TRUE, NA_integer_),
    list("User-agent: *\nDisallow: /b", "x", "/a", "no_matching_rule", TRUE, NA_integer_),
    list("User-agent: *\nDisallow: /a\nAllow: /ab", "x", "/abc", "longest_match", TRUE, 3L),
    list("User-agent: *\nAllow: /ab\nDisallow: /abc", "x", "/abc", "longest_match", FALSE, 3L),
    list("User-agent: *\nAllow: /a\nDisallow: /a", "x", "/a", "allow_wins_tie", TRUE, 2L),
    list("User-agent: *\nDisallow:", "x", "/a", "empty_disallow", TRUE, 2L),
    list("User-agent: *\nAllow:\nDisallow:", "x", "/a", "empty_allow", TRUE, 2L)
  )
  for (case in cases) {
    out <- explain(case[[1]], case[[3]], case[[2]])
    info <- case[[1]]
    expect_identical(out$verdict$reason, case[[4]], info = info)
    expect_identical(out$verdict$allowed, case[[5]], info = info)
    expect_identical(out$verdict$line, case[[6]], info = info)
    got <- call_routine("rep_policy_query_", ruleward:::rep_policy_pointer(rep_compile(case[[1]])),
                        case[[3]], case[[2]])
    expect_identical(out$verdict$rule, got$rule, info = info)
  }

  body <- paste0("User-agent: *\nDisallow: /\nUser-agent: b\nUser-agent: Examplebot/2\n",
                 "Disallow: /d/\nAllow: /d/index.html\nUser-agent: examplebot\nDisallow: /d/$x\n")
  out <- explain(body, "https://h/d/#top", "ExampleBot")
  expect_identical(out$verdict, ruleward:::as_table(list(
    url = "https://h/d/#top", path = "/d/", agent = "ExampleBot", allowed = TRUE, line = 6L,
    rule = "/d/index.html", reason = "longest_match", scope = "specific")))
  expect_identical(out$groups, ruleward:::as_table(list(group = c(2L, 2L, 3L), line = c(3L, 4L, 7L),
                                             value = c("b", "Examplebot/2", "examplebot"),
                                             scope = rep("specific", 3))))
  expect_identical(out$rules, ruleward:::as_table(list(group = c(2L, 2L), line = c(5L, 6L),
                                            type = c("disallow", "allow"),
                                            pattern = c("/d/", "/d/$"),
                                            value = c("/d/", "/d/index.html"),
                                            priority = c(3L, 4L),
                                            scope = c("specific", "specific"),
                                            via_index_rule = c(FALSE, TRUE),
                                            decides = c(FALSE, TRUE))))
  # The "*" group counts for other names; a raw URL keeps its bytes.
  out <- explain(charToRaw(body), as.raw(c(0x2f, 0x64, 0x2f, 0x00, 0x78)), "otherbot")
  expect_identical(out$verdict$url, NA_character_)
  expect_identical(out$verdict$path, "/d/")
  expect_identical(out$groups$value, "*")
  expect_identical(out$rules$scope, "global")
  expect_identical(nrow(explain(body, "/", "nobody")$rules), 1L)

  expect_error(explain(body, c("/a", "/b"), "x"), "`url` must be one URL")
  expect_error(explain(body, NA_character_, "x"), "`url` must not be NA")
  expect_error(explain(body, "/a", NA_character_), "`agent` must not be NA")
  pointer <- ruleward:::rep_policy_pointer(rep_compile(body))
  expect_error(call_routine("rep_policy_explain_", pointer, "/", c("a", "b")),
               "^agent must be a single string \\(not NA\\) or a raw vector$")
  expect_error(call_routine("rep_policy_explain_", pointer, 1, "a"),
               "^url must be a single string \\(not NA\\) or a raw vector$")
  expect_error(call_routine("rep_policy_info_", "x", "a"), "^expected a compiled REP policy")
})

test_that("info lists sitemaps, and the crawl delays and unknown keys that concern the crawler", {
  body <- paste0("Host: h\nSitemap: /s1\nUser-agent: *\nCrawl-delay: 5\nDisallow: /\n",
                 "User-agent: a\nCRAWL-DELAY: 1\nClean-param: x\nSitemap: /s2\nAllow: /\n",
                 "User-agent: b\nCrawl-delay: 9\n")
  info <- ruleward:::rep_info_data(body, "A")
  expect_identical(info, ruleward:::as_table(list(
    line = c(1L, 2L, 7L, 8L, 9L),
    type = c("unknown", "sitemap", "crawl-delay", "unknown", "sitemap"),
    key = c("Host", NA, "CRAWL-DELAY", "Clean-param", NA), value = c("h", "/s1", "1", "x", "/s2"),
    scope = c("no_group", "file", "specific", "specific", "file"), group = c(NA, NA, 2L, 2L, 2L))))
  other <- ruleward:::rep_info_data(body, "otherbot")
  expect_identical(other$line, c(1L, 2L, 4L, 9L))
  expect_identical(other$scope[3], "global")
  expect_identical(nrow(ruleward:::rep_info_data("", "a")), 0L)
})

test_that("a policy always answers for the bytes it holds", {
  policy <- rep_compile("User-agent: *\nDisallow: /a\n")
  expect_false(rep_allowed(policy, "/a", "bot"))
  changed <- policy
  changed$bytes <- charToRaw("User-agent: *\nDisallow: /b\n")
  expect_identical(rep_allowed(changed, c("/a", "/b"), "bot"), c(TRUE, FALSE))
  expect_match(format(changed)[2L], "27 bytes")
  # The copies share one environment: each still answers for its own bytes.
  expect_identical(rep_allowed(policy, c("/a", "/b"), "bot"), c(FALSE, TRUE))
  expect_identical(rep_verdicts(list(policy, changed), "/a", "bot")$allowed, c(FALSE, TRUE))
  # Read back from a file: compiled again, and the same answers.
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(changed, path)
  expect_identical(rep_allowed(readRDS(path), c("/a", "/b"), "bot"), c(TRUE, FALSE))
})

test_that("a policy without bytes, or crafted to write elsewhere, is refused by name", {
  policy <- rep_compile("User-agent: *\nDisallow: /\n")
  no_bytes <- policy
  no_bytes["bytes"] <- list(NULL)
  as_text <- policy
  as_text$bytes <- "User-agent: *\nDisallow: /\n"
  for (bad in list(no_bytes, as_text)) {
    expect_error(rep_allowed(bad, "/x", "bot"), "^`robots` is a compiled policy without raw `bytes`")
    expect_error(rep_verdicts(list(a = policy, b = bad), "/x", "bot"),
                 "^`robots\\[\\[2\\]\\]` is a compiled policy without raw `bytes`")
    expect_error(rep_compile(bad), "^`bad` is a compiled policy without raw `bytes`")
  }

  victim <- new.env()
  pointing <- list(global = globalenv(), base = baseenv(), empty = emptyenv(),
                   package = asNamespace("ruleward"), victim = victim, list = list(),
                   status = NULL)
  for (name in names(pointing)) {
    crafted <- policy
    if (name == "status") crafted$status <- new.env() else crafted$compiled <- pointing[[name]]
    path <- tempfile(fileext = ".rds")
    saveRDS(crafted, path)
    restored <- readRDS(path)
    unlink(path)
    expect_error(rep_allowed(restored, "/x", "bot"), "^`robots` is not a policy made by rep_compile",
                 label = name)
    expect_error(rep_compile(restored), "^`restored` is not a policy made by rep_compile",
                 label = name)
    expect_error(robots_explain(restored, "/x"), "not a policy made by rep_compile", label = name)
  }
  for (env in list(globalenv(), baseenv(), victim)) {
    expect_false(exists("pointer", envir = env, inherits = FALSE))
    expect_false(exists("bytes", envir = env, inherits = FALSE))
  }
})
