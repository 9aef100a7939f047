samples_dir <- function() system.file("extdata", "survey", package = "ruleward")

probe <- c("/", "/api/", "/search?q=a")

# A survey of hand-written bodies given as a data frame.
survey_bodies <- function(bodies, agents, readings = c("rep", "yandex", "bing"), urls = probe) {
  sites <- data.frame(site = names(bodies), stringsAsFactors = FALSE)
  sites$body <- unname(bodies)
  robots_survey(sites, agent = agents, paths = urls, readings = readings)
}

# One row of a survey as a short text: verdict, blocked paths, status.
cell <- function(res, site, agent, reading) {
  row <- res[res$site == site & res$agent == agent & res$reading == reading, ]
  stopifnot(nrow(row) == 1L)
  sprintf("%s [%s] %s", row$access, row$blocked_paths, row$status)
}

test_that("the verdicts follow the probe paths, reading by reading", {
  bodies <- c(
    all = "User-agent: *\nDisallow: /\n",
    api = "User-agent: *\nDisallow: /api/\n",
    none = "User-agent: *\nDisallow:\n",
    # "/" alone blocked, or everything but "/": both are partly.
    root_only = "User-agent: *\nDisallow: /$\n",
    all_but_root = "User-agent: *\nAllow: /$\nDisallow: /\n",
    bing_only = "User-agent: bingbot\nDisallow: /\n\nUser-agent: *\nAllow: /\n",
    yandex_only = "User-agent: Yandex\nDisallow: /\n\nUser-agent: *\nDisallow: /search\n",
    # The REP parser skips a byte-order mark; the Yandex and Bing readings
    # see a first line that is not User-agent, so no group applies.
    bom = "\ufeffUser-agent: *\nDisallow: /api/\n",
    # Bing reads "User-agent :" with a blank before the colon; the others do not.
    blank_key = "User-agent : *\nDisallow: /\n"
  )
  res <- survey_bodies(bodies, c("otherbot", "Yandex", "bingbot", "adidxbot"))
  cases <- read.table(header = TRUE, sep = "|", strip.white = TRUE, stringsAsFactors = FALSE,
                      quote = "", text = "
    site         | agent    | reading | expected
    all          | otherbot | rep     | blocked [/ /api/ /search?q=a] evaluated
    all          | Yandex   | yandex  | blocked [/ /api/ /search?q=a] evaluated
    all          | bingbot  | bing    | blocked [/ /api/ /search?q=a] evaluated
    all          | adidxbot | bing    | allowed [] evaluated
    api          | otherbot | rep     | partly [/api/] evaluated
    api          | Yandex   | yandex  | partly [/api/] evaluated
    api          | bingbot  | bing    | partly [/api/] evaluated
    none         | otherbot | rep     | allowed [] evaluated
    none         | Yandex   | yandex  | allowed [] evaluated
    none         | bingbot  | bing    | allowed [] evaluated
    root_only    | otherbot | rep     | partly [/] evaluated
    root_only    | bingbot  | bing    | partly [/] evaluated
    all_but_root | otherbot | rep     | partly [/api/ /search?q=a] evaluated
    all_but_root | Yandex   | yandex  | partly [/api/ /search?q=a] evaluated
    bing_only    | bingbot  | bing    | blocked [/ /api/ /search?q=a] evaluated
    bing_only    | bingbot  | rep     | blocked [/ /api/ /search?q=a] evaluated
    bing_only    | otherbot | rep     | allowed [] evaluated
    bing_only    | Yandex   | yandex  | allowed [] evaluated
    bing_only    | adidxbot | bing    | allowed [] evaluated
    yandex_only  | Yandex   | yandex  | blocked [/ /api/ /search?q=a] evaluated
    yandex_only  | Yandex   | rep     | blocked [/ /api/ /search?q=a] evaluated
    yandex_only  | bingbot  | bing    | partly [/search?q=a] evaluated
    bom          | otherbot | rep     | partly [/api/] evaluated
    bom          | Yandex   | yandex  | allowed [] evaluated
    bom          | bingbot  | bing    | allowed [] evaluated
    blank_key    | otherbot | rep     | blocked [/ /api/ /search?q=a] evaluated
    blank_key    | bingbot  | bing    | blocked [/ /api/ /search?q=a] evaluated
    all          | otherbot | yandex  | NA [NA] unsupported_crawler
    all          | Yandex   | bing    | NA [NA] unsupported_crawler
  ")
  got <- mapply(cell, cases$site, cases$agent, cases$reading, MoreArgs = list(res = res),
                USE.NAMES = FALSE)
  expect_identical(paste(cases$site, cases$agent, cases$reading, got),
                   paste(cases$site, cases$agent, cases$reading, cases$expected))
})

test_that("rows come by site, then agent, then reading, with typed columns", {
  bodies <- c(b = "User-agent: *\nDisallow: /api/\nDisallow: /search\n", a = "")
  res <- survey_bodies(bodies, c("otherbot", "bingbot"))
  expect_s3_class(res, c("robots_survey", "data.frame"), exact = TRUE)
  expect_named(res, c("site", "agent", "reading", "access", "blocked_paths", "root_line",
                      "root_rule", "blocking_lines", "parse_status", "problem_lines", "size",
                      "truncated", "status", "usage_train_ai", "usage_search", "signal_search",
                      "signal_ai_input", "signal_ai_train", "usage_other", "usage_lines",
                      "usage_elsewhere", "usage_status"))
  expect_identical(vapply(res, typeof, ""),
                   c(site = "character", agent = "character", reading = "character",
                     access = "character", blocked_paths = "character", root_line = "integer",
                     root_rule = "character", blocking_lines = "character",
                     parse_status = "character", problem_lines = "integer", size = "double",
                     truncated = "logical", status = "character", usage_train_ai = "character",
                     usage_search = "character", signal_search = "character",
                     signal_ai_input = "character", signal_ai_train = "character",
                     usage_other = "character", usage_lines = "character",
                     usage_elsewhere = "logical", usage_status = "character"))
  expect_identical(res$site, rep(c("b", "a"), each = 6))
  expect_identical(res$agent, rep(rep(c("otherbot", "bingbot"), each = 3), 2))
  expect_identical(res$reading, rep(c("rep", "yandex", "bing"), 4))
  expect_identical(attr(res, "urls"), probe)
  expect_identical(res$size, rep(as.double(nchar(bodies, "bytes")), each = 6))

  # The deciding lines: the blocking lines in order, no line for "/".
  b_bing <- res[res$site == "b" & res$agent == "bingbot" & res$reading == "bing", ]
  expect_identical(b_bing$blocking_lines, "2 3")
  expect_identical(b_bing$root_line, NA_integer_)
  expect_identical(res$problem_lines[res$reading == "rep"], c(0L, 0L, 0L, 0L))
  expect_true(all(is.na(res$problem_lines[res$reading != "rep"])))
})

test_that("the deciding line and rule of \"/\" are reported", {
  bodies <- c(s = "# closed\nUser-agent: *\nAllow: /public\nDisallow: /\n")
  res <- survey_bodies(bodies, c("Yandex", "bingbot"), urls = c("/", "/public/x"))
  decided <- res[res$status == "evaluated", ]
  expect_identical(decided$reading, c("rep", "yandex", "rep", "bing"))
  expect_identical(decided$access, rep("partly", 4))
  expect_identical(decided$root_line, rep(4L, 4))
  expect_identical(decided$blocking_lines, rep("4", 4))
  expect_identical(decided$root_rule[decided$reading != "rep"], c("/", "/"))
})

test_that("the REP reading counts the lines its parser repaired", {
  body <- "User agent: *\nDissallow: /admin/\nDisallow /api/\nUser-agent: otherbot\nDisallow: /x\n"
  res <- survey_bodies(c(s = body), "otherbot", readings = "rep")
  expect_identical(res$problem_lines, 3L)
  expect_identical(res$parse_status, "parsed")
})

test_that("bodies are taken byte for byte, as text or raw", {
  bodies <- list(
    bom = "\ufeffUser-agent: *\nDisallow: /api/\n",
    crlf = "User-agent: *\r\nDisallow: /api/\r\n",
    latin1 = "User-agent: *\nDisallow: /caf\xe9\nDisallow: /search\n",
    empty = ""
  )
  agents <- c("otherbot", "Yandex", "bingbot")
  text <- survey_bodies(unlist(bodies), agents)
  sites <- data.frame(site = names(bodies), stringsAsFactors = FALSE)
  sites$body <- lapply(bodies, charToRaw)
  raw <- robots_survey(sites, agent = agents, paths = probe)
  expect_identical(text, raw)
  expect_identical(unique(text$size), as.double(lengths(sites$body)))
  # A body with NUL bytes is evaluated as well.
  sites$body[[4]] <- c(charToRaw("User-agent: *\nDisallow: /api/\n"), as.raw(0), charToRaw("x\n"))
  nul <- robots_survey(sites, agent = agents, paths = probe)
  expect_identical(nul$access[nul$site == "empty" & nul$status != "unsupported_crawler"],
                   rep("partly", 5))
})

test_that("files that cannot be read become statuses and the rest is surveyed", {
  dir <- tempfile("survey")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  writeBin(charToRaw("User-agent: *\nDisallow: /\n"), file.path(dir, "good.txt"))
  writeBin(raw(0), file.path(dir, "empty.txt"))
  writeBin(charToRaw(strrep("# padding\n", 20)), file.path(dir, "big.txt"))
  dir.create(file.path(dir, "sub"))
  paths <- c(good = file.path(dir, "good.txt"), empty = file.path(dir, "empty.txt"),
             big = file.path(dir, "big.txt"), missing = file.path(dir, "nope.txt"),
             folder = file.path(dir, "sub"))
  res <- robots_survey(paths, agent = c("otherbot", "Yandex"), paths = "/",
                       max_bytes = 100)
  rep_rows <- res[res$reading == "rep" & res$agent == "otherbot", ]
  expect_identical(rep_rows$site, names(paths))
  # A file over `max_bytes` is cut there and read, as robots_read() reads it.
  expect_identical(rep_rows$status, c("evaluated", "empty", "evaluated", "read_error",
                                      "not_a_file"))
  expect_identical(rep_rows$access, c("blocked", "allowed", "allowed", NA, NA))
  expect_identical(rep_rows$size, c(26, 0, 100, NA, NA))
  expect_identical(rep_rows$truncated, c(FALSE, FALSE, TRUE, FALSE, FALSE))
  expect_identical(rep_rows$parse_status, c("parsed", "parsed", "parsed", NA, NA))
  # A reading that does not evaluate the crawler says so first.
  expect_identical(unique(res$status[res$reading == "yandex" & res$agent == "otherbot"]),
                   "unsupported_crawler")
  expect_identical(res$status[res$reading == "yandex" & res$agent == "Yandex"],
                   c("evaluated", "empty", "evaluated", "read_error", "not_a_file"))

  # Unnamed paths are their own site names.
  res <- robots_survey(unname(paths[c("good", "missing")]), agent = "otherbot",
                       readings = "rep")
  expect_identical(res$site, unname(paths[c("good", "missing")]))

  # A file without read permission (root reads it anyway).
  locked <- file.path(dir, "locked.txt")
  writeBin(charToRaw("User-agent: *\nDisallow: /\n"), locked)
  Sys.chmod(locked, "000")
  on.exit(Sys.chmod(locked, "644"), add = TRUE)
  if (file.access(locked, 4L) != 0L) {
    res <- robots_survey(locked, agent = "otherbot", readings = "rep")
    expect_identical(res$status, "read_error")
  }
})

test_that("a directory is read recursively, filtered by pattern", {
  dir <- samples_dir()
  res <- robots_survey(dir, agent = "otherbot", readings = "rep")
  files <- sort(list.files(dir, recursive = TRUE), method = "radix")
  expect_identical(res$site, files)
  expect_true("mirror/archive.example.txt" %in% res$site)
  res <- robots_survey(dir, agent = "otherbot", readings = "rep", pattern = "^(open|closed)")
  expect_identical(res$site, c("closed.example.txt", "open.example.txt"))
  expect_identical(res$access, c("blocked", "allowed"))
})

test_that("data-frame rows without a body and robots objects carry their outcome", {
  sites <- data.frame(site = c("a", "b"), stringsAsFactors = FALSE)
  sites$body <- c("User-agent: *\nDisallow: /\n", NA)
  res <- robots_survey(sites, agent = "bingbot", readings = c("rep", "bing"))
  expect_identical(res$status, c("evaluated", "evaluated", "no_body", "no_body"))
  expect_identical(res$size, c(26, 26, NA, NA))

  robots <- function(bytes, source, status) {
    structure(list(bytes = bytes, source = source, status = status, http_status = NA_integer_,
                   url = NA_character_, redirects = 0L, fetched_at = NA, elapsed = NA_real_,
                   size = as.double(length(bytes)), error = NA_character_,
                   from_cache = FALSE), class = "robots")
  }
  fetched <- structure(list(
    robots(charToRaw("User-agent: *\nDisallow: /api/\n"), "https://a.example/robots.txt", "ok"),
    robots(raw(0), "https://b.example/robots.txt", "unavailable"),
    robots(raw(0), "https://c.example/robots.txt", "unreachable")
  ), names = c("https://a.example", "https://b.example", "https://c.example"),
  class = "robots_list")
  res <- robots_survey(fetched, agent = c("otherbot", "Yandex"))
  yandex <- res[res$agent == "Yandex" & res$reading == "yandex", ]
  expect_identical(yandex$site, names(fetched))
  expect_identical(yandex$access, c("partly", "allowed", "blocked"))
  expect_identical(yandex$blocked_paths, c("/api/", "", paste(attr(res, "urls"), collapse = " ")))
  expect_identical(yandex$status, c("evaluated", "unavailable", "unreachable"))
  expect_identical(yandex$parse_status, c("parsed", NA, NA))
  expect_identical(unique(res$status[res$agent == "otherbot" & res$reading != "rep"]),
                   "unsupported_crawler")
  # One object alone, unnamed: the site is its source.
  one <- robots_survey(fetched[[3]], agent = "otherbot", readings = "rep")
  expect_identical(one$site, "https://c.example/robots.txt")
  expect_identical(one$access, "blocked")
})

test_that("a directory, its paths and robots_read() give the same survey", {
  dir <- samples_dir()
  files <- sort(list.files(dir, recursive = TRUE), method = "radix")
  by_dir <- robots_survey(dir, paths = probe)
  by_paths <- robots_survey(stats::setNames(file.path(dir, files), files), paths = probe)
  expect_identical(by_paths, by_dir)
  # The folder read by robots_read() tells the same files apart (the gzip
  # file among the samples is no robots.txt).
  by_objects <- robots_survey(robots_read(dir), paths = probe)
  expect_identical(by_objects, by_dir)
  gz <- by_dir$status[by_dir$site == "gzip.example.txt"]
  expect_true(all(gz %in% c("not_robots", "unsupported_crawler")) && "not_robots" %in% gz)

  empty <- tempfile("survey")
  dir.create(empty)
  on.exit(unlink(empty, recursive = TRUE), add = TRUE)
  none <- robots_survey(empty)
  expect_identical(nrow(none), 0L)
  expect_named(none, names(by_dir))
  expect_identical(nrow(survey_summary(none)), 0L)
})

test_that("the survey agrees with the routines asked row by row", {
  dir <- samples_dir()
  agents <- c("otherbot", "Yandex", "bingbot", "adidxbot", "GPTBot", "CCBot")
  paths <- c("/", "/api/", "/images/photo.jpg", "/search?q=a", "/private/x")
  res <- robots_survey(dir, agent = agents, paths = paths)
  files <- file.path(dir, unique(res$site))
  blocked_reference <- function(body, agent, reading) {
    allowed <- switch(reading,
      rep = {
        if (any(body == as.raw(0))) return(NA_character_)
        text <- rawToChar(body)
        Encoding(text) <- "UTF-8"
        call_routine("allowed_text_", text, paths, agent)
      },
      yandex = call_routine("checked_batch_", list(body), rep(1L, length(paths)),
                            rep(agent, length(paths)), lapply(paths, charToRaw))$url_decision,
      bing = call_routine("bing_eval_batch_", list(body), rep(1L, length(paths)),
                          rep(agent, length(paths)), lapply(paths, charToRaw))$url_decision)
    if (anyNA(allowed)) NA_character_ else paste(paths[!allowed], collapse = " ")
  }
  expected <- unlist(lapply(files, function(f) {
    body <- readBin(f, "raw", file.size(f))
    # Files that are no robots.txt are not read as rules.
    if (ruleward:::body_kinds(list(body)) %in% ruleward:::not_robots_kinds) {
      return(rep(NA_character_, 3L * length(agents)))
    }
    unlist(lapply(agents, function(a) {
      vapply(c("rep", "yandex", "bing"), function(r) blocked_reference(body, a, r), "")
    }))
  }), use.names = FALSE)
  known <- !is.na(expected)
  expect_gt(sum(known), 90)
  expect_identical(res$blocked_paths[known], expected[known])
})

test_that("the result does not depend on chunks or on the future plan", {
  skip_if_not_installed("future.apply")
  dir <- samples_dir()
  sequential <- robots_survey(dir)
  expect_identical(robots_survey(dir, chunk_size = 1), sequential)
  expect_identical(robots_survey(dir, chunk_size = 3, chunk_bytes = 100), sequential)

  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(robots_survey(dir), sequential)
  expect_identical(robots_survey(dir, chunk_size = 2), sequential)
})

test_that("chunks hold every site once, within the size and byte limits", {
  chunks_of <- function(size, chunk_size, chunk_bytes, workers) {
    n <- length(size)
    sites <- list(site = paste0("site", seq_len(n)), path = as.character(seq_len(n)),
                  body = NULL, size = size, status = rep(NA_character_, n))
    ruleward:::survey_chunks(sites, chunk_size, chunk_bytes, workers)
  }
  size <- c(10, 500, 20, 20, 700, 5, 5, 90, 0, 30, 1000, 40)
  cases <- list(c(100, 1e9, 1), c(5, 1e9, 1), c(100, 600, 1), c(100, 1e9, 2), c(3, 900, 4),
                c(100, 1e9, Inf), c(1, 1, 1))
  for (case in cases) {
    chunks <- chunks_of(size, case[[1]], case[[2]], case[[3]])
    index <- unlist(lapply(chunks, `[[`, "index"))
    expect_identical(sort(index), seq_along(size))
    for (chunk in chunks) {
      expect_identical(chunk$path, as.character(chunk$index))
      expect_lte(length(chunk$index), case[[1]])
      # A body over the byte limit is alone in its chunk.
      expect_true(sum(chunk$size) <= case[[2]] || length(chunk$index) == 1L)
    }
    # Dealt in whole rounds: every worker gets as many chunks as the others
    # (the byte limit may still cut a chunk further).
    if (is.finite(case[[3]])) expect_gte(length(chunks), case[[3]])
    if (is.finite(case[[3]]) && case[[2]] > 1e6) expect_identical(length(chunks) %% case[[3]], 0)
  }
  # Dealt out: with two workers the large bodies do not share a chunk.
  chunks <- chunks_of(c(1e6, 1e6, 1, 1), 100, 1e9, 2)
  expect_identical(lapply(chunks, `[[`, "index"), list(c(1L, 3L), c(2L, 4L)))
})

test_that("the summary gives counts and shares that add up, and leaves out what a reading skips", {
  res <- robots_survey(samples_dir(), agent = c("otherbot", "GPTBot", "Yandex", "bingbot"))
  s <- survey_summary(res)
  expect_identical(summary(res), s)
  expect_named(s, c("agent", "reading", "sites", "full", "partial", "none",
                    "full_share", "full_low", "full_high", "partial_share", "partial_low",
                    "partial_high", "none_share", "none_low", "none_high", "html", "allow_all",
                    "disallow_all", "not_evaluated"))
  expect_identical(attr(s, "by"), "access")
  expect_identical(paste(s$agent, s$reading),
                   c("otherbot rep", "GPTBot rep", "Yandex rep", "bingbot rep",
                     "Yandex yandex", "bingbot bing"))
  expect_identical(s$full + s$partial + s$none, s$sites)
  n_sites <- length(unique(res$site))
  expect_identical(s$sites + s$allow_all + s$disallow_all + s$not_evaluated,
                   rep(n_sites, nrow(s)))
  gpt <- res[res$agent == "GPTBot" & res$reading == "rep", ]
  expect_identical(s$full[s$agent == "GPTBot" & s$reading == "rep"],
                   sum(gpt$access %in% "blocked"))
  expect_equal(s$full_share[s$agent == "GPTBot" & s$reading == "rep"],
               round(mean(gpt$access[!is.na(gpt$access)] == "blocked"), 3))
  # A subset of a survey is summarised alike.
  expect_identical(nrow(survey_summary(res[res$reading == "bing", ])), 1L)
})

test_that("an HTML page served as robots.txt is read, and counted apart", {
  page <- "<!DOCTYPE html>\n<html><head><title>Shop</title></head>\n<body>Disallow: /</body></html>\n"
  sites <- data.frame(site = c("page", "rules", "bom-page"),
                      body = c(page, "User-agent: *\nDisallow: /private\n",
                               paste0("\ufeff  <HTML lang=en>\n", page)))
  res <- robots_survey(sites, agent = "GPTBot", readings = "rep")
  expect_identical(res$status, c("html", "evaluated", "html"))
  # Read as rules all the same: no line of the page is a rule.
  expect_identical(res$access, c("allowed", "partly", "allowed"))
  s <- survey_summary(res)
  expect_identical(s$html, 2L)
  expect_identical(s$sites, 3L)
  expect_identical(s$none, 2L)
})

test_that("the plot method draws and returns the summary", {
  res <- robots_survey(samples_dir())
  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  expect_identical(plot(res), survey_summary(res, digits = NULL))
  expect_error(plot(res[res$agent == "GPTBot" & res$reading == "bing", ]), "no evaluated crawler")
})

test_that("write.csv writes the survey as it is", {
  res <- robots_survey(samples_dir(), agent = c("otherbot", "Yandex"), paths = probe)
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file), add = TRUE)
  utils::write.csv(res, file, row.names = FALSE)
  back <- utils::read.csv(file, stringsAsFactors = FALSE, na.strings = "NA")
  expect_identical(nrow(back), nrow(res))
  expect_identical(back$access, res$access)
  expect_identical(back$blocked_paths[!is.na(res$blocked_paths) & res$blocked_paths != ""],
                   res$blocked_paths[!is.na(res$blocked_paths) & res$blocked_paths != ""])
})

test_that("arguments are checked before any work", {
  dir <- samples_dir()
  cases <- list(
    list(quote(robots_survey(dir, paths = "api/")), "beginning with \"/\""),
    list(quote(robots_survey(dir, paths = "/a b")), "without blanks"),
    list(quote(robots_survey(dir, paths = "/a#b")), "\"#\""),
    list(quote(robots_survey(dir, agent = c("x", NA))), "`agent` must not contain NA"),
    list(quote(robots_survey(dir, agent = "")), "no empty name"),
    list(quote(robots_survey(dir, readings = "other")), "`readings` must name"),
    list(quote(robots_survey(dir, chunk_size = 0)), "`chunk_size` must be a whole number"),
    list(quote(robots_survey(dir, max_bytes = -1)), "`max_bytes` must be a whole number"),
    list(quote(robots_survey(42)), "`robots` must be a directory"),
    list(quote(robots_survey(data.frame(x = 1))), "columns `site` and `body`"),
    list(quote(robots_survey("User-agent: *\nDisallow: /")), "text with line breaks")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # "/" is always probed, and first.
  res <- robots_survey(dir, agent = "otherbot", paths = c("/api/", "/api/"), readings = "rep")
  expect_identical(attr(res, "urls"), c("/", "/api/"))
})

test_that("the probe paths' former name still works, with a warning, and never beside the new one", {
  dir <- samples_dir()
  now <- robots_survey(dir, agent = "otherbot", paths = "/api/", readings = "rep")
  expect_warning(before <- robots_survey(dir, agent = "otherbot", urls = "/api/", readings = "rep"),
                 "`urls` is deprecated: name the probe paths `paths`.", fixed = TRUE)
  expect_identical(before, now)
  # Its checks name the argument as the caller wrote it.
  expect_error(suppressWarnings(robots_survey(dir, urls = "api/")),
               "`urls` must be request targets", fixed = TRUE)
  expect_error(robots_survey(dir, paths = "/", urls = "/api/"),
               "`urls` is the former name of `paths`: give one of them.", fixed = TRUE)
})

# ---- archives, the published method, workers ---------------------------------

sample_warc <- function() system.file("extdata", "sample.warc.gz", package = "ruleward")

test_that("an archive is surveyed as the sites read from it", {
  agents <- c("otherbot", "GPTBot", "CCBot", "bingbot")
  res <- robots_survey(sample_warc(), agent = agents, paths = probe)
  sites <- robots_read_warc(sample_warc())
  expect_identical(unique(res$site), names(sites))
  # The same sites given as robots objects give the same rows.
  expect_identical(robots_survey(sites, agent = agents, paths = probe), res)
  rows <- res[res$agent == "GPTBot" & res$reading == "rep", ]
  expect_identical(paste(rows$site, rows$access, rows$status), paste(names(sites), c(
    "blocked evaluated", "allowed evaluated", "allowed evaluated", "allowed evaluated",
    "allowed empty", "allowed unavailable", "blocked unreachable", "NA redirect_unresolved",
    "NA no_capture")))
  # Several files, and a wildcard, each file a chunk of its own.
  dir <- withr::local_tempdir()
  file.copy(sample_warc(), file.path(dir, c("a.warc.gz", "b.warc.gz")))
  two <- robots_survey(file.path(dir, "*.warc.gz"), agent = agents, paths = probe)
  expect_identical(two, robots_survey(file.path(dir, c("a.warc.gz", "b.warc.gz")),
                                      agent = agents, paths = probe))
  expect_identical(nrow(two), 2L * nrow(res))
  # An archive without a single capture gives no rows, typed as ever.
  none <- file.path(dir, "none.warc")
  write_warc(none, list(warc_record("warcinfo", NULL, "software: test\r\n")), "none")
  for (published in c(FALSE, TRUE)) {
    empty <- robots_survey(none, published = published)
    expect_identical(nrow(empty), 0L)
    expect_identical(lapply(unclass(empty), typeof),
                     lapply(ruleward:::survey_empty_columns(published), typeof))
  }
})

test_that("an archive's bodies get the rows the same bodies get as a data frame", {
  # What the archive reader already found out about each body (an HTML page,
  # an empty body, usage lines or none) is reused: the rows must be those of
  # bodies sniffed and read afresh.
  bodies <- c(
    page = "<!DOCTYPE html>\n<html><body>Disallow: /</body></html>\n",
    bom_page = "\ufeff  <HTML lang=en>\n<p>Disallow: /private/</p>\n",
    empty = "",
    several = paste0("User-agent: *\nDisallow: /wp-admin/\nDisallow: /private/\n",
                     "Disallow: /private/\nAllow: /wp-admin/admin-ajax.php\nDisallow: /cart\n"),
    repeated = paste0("User-agent: GPTBot\nDisallow: /a/\nDisallow: /a/*\nAllow: /a/$\n\n",
                      "User-agent: *\nDisallow: /a/\nDisallow: /\n"),
    usage = paste0("User-agent: *\nAllow: /\nContent-Usage: train-ai=n\n",
                   "Content-Usage: /blog/ train-ai=y\nContent-Signal: search=yes, ai-train=no\n"),
    stray_usage = "Content-Usage: train-ai=n\n\nUser-agent: *\nDisallow: /private/\n")
  uri <- sprintf("https://%s.example/robots.txt", gsub("_", "-", names(bodies)))
  dir <- withr::local_tempdir()
  path <- file.path(dir, "crawl.warc.gz")
  write_warc(path, Map(function(u, b) warc_response(u, body = b), uri, bodies))
  agents <- c("otherbot", "GPTBot", "bingbot", "Yandex")
  paths <- c("/", "/wp-admin/", "/private/", "/cart", "/a/", "/blog/x")
  from_archive <- robots_survey(path, agent = agents, paths = paths, published = TRUE)
  sites <- unique(from_archive$site)
  frame <- data.frame(site = sites, body = unname(bodies)[match(sites, sub("/robots.txt$", "", uri))])
  expect_identical(robots_survey(frame, agent = agents, paths = paths, published = TRUE),
                   from_archive)
  rep <- from_archive[from_archive$reading == "rep" & from_archive$agent == "otherbot", ]
  expect_identical(rep$status, c("html", "html", "empty", "evaluated", "evaluated", "evaluated",
                                 "evaluated"))
  expect_identical(rep$blocking_lines[4:5], c("2 3 6", "7 8"))
  # A usage line outside any group states nothing.
  expect_identical(rep$usage_train_ai[6:7], c("n", NA))
  expect_identical(rep$signal_ai_train[6:7], c("n", NA))
  expect_identical(rep$usage_elsewhere[6:7], c(TRUE, FALSE))
})

test_that("the published method classes each crawler per site and each site's outcome", {
  bodies <- c(
    all = "User-agent: *\nDisallow: /\n",
    # Its own named path is a probe: "/" and the unnamed path are allowed.
    some = "User-agent: *\nDisallow: /private/\n",
    # Every named path and the unnamed one are disallowed.
    catch_all = "User-agent: GPTBot\nDisallow: /\nAllow: /public$\n\nUser-agent: *\nAllow: /\n",
    wildcard = "User-agent: *\nDisallow: /*.pdf$\nDisallow: /tmp*\n",
    comments = "# nothing here\nSitemap: https://x.example/s.xml\n",
    empty = "")
  res <- survey_bodies(bodies, c("otherbot", "GPTBot", "bingbot"), readings = c("rep", "bing"))
  expect_identical(res, survey_bodies(bodies, c("otherbot", "GPTBot", "bingbot"),
                                      readings = c("rep", "bing")))
  sites <- data.frame(site = names(bodies), stringsAsFactors = FALSE)
  sites$body <- unname(bodies)
  res <- robots_survey(sites, agent = c("otherbot", "GPTBot", "bingbot"), paths = probe,
                       readings = c("rep", "bing"), published = TRUE)
  expect_identical(tail(names(res), 2), c("disallow", "outcome"))
  rep_rows <- res[res$reading == "rep", ]
  got <- tapply(rep_rows$disallow, factor(rep_rows$site, names(bodies)), paste, collapse = " ")
  expect_identical(c(got), c(all = "full full full", some = "partial partial partial",
                             catch_all = "none partial none",
                             wildcard = "partial partial partial",
                             comments = "none none none", empty = "none none none"))
  outcome <- res$outcome[!duplicated(res$site)]
  expect_identical(outcome, c("with_rules", "with_rules", "with_rules", "with_rules",
                              "no_rules", "empty"))
  expect_identical(unique(res$disallow[res$reading == "bing" & res$agent != "bingbot"]),
                   NA_character_)

  # Archive outcomes, and the shares of the summary.
  arc <- robots_survey(sample_warc(), agent = c("otherbot", "GPTBot"), readings = "rep",
                       published = TRUE)
  expect_identical(arc$outcome[!duplicated(arc$site)],
                   c("with_rules", "with_rules", "with_rules", "with_rules", "empty",
                     "unavailable", "unreachable", "redirect_unresolved", "no_capture"))
  s <- survey_summary(arc)
  expect_identical(attr(s, "by"), "disallow")
  # Shares among the sites that served a robots.txt (news, the shop over
  # http, redirected, and over https, blog, empty): GPTBot is fully
  # disallowed by one of five; the unavailable, the unreachable and the two
  # sites without an answer are counted beside.
  expect_identical(s$sites, c(5L, 5L))
  expect_identical(s$full, c(0L, 1L))
  expect_equal(s$full_share, c(0, 0.2))
  expect_equal(s$partial_share, c(0.6, 0.4))
  expect_identical(c(s$allow_all, s$disallow_all, s$not_evaluated), c(1L, 1L, 1L, 1L, 2L, 2L))
})

# Two multisession workers for the rest of the calling test, the sample
# folder's table surveyed sequentially first, and a folder for the fault
# option's marks.
local_two_workers <- function(envir = parent.frame()) {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  dir <- samples_dir()
  sequential <- robots_survey(dir, chunk_size = 2)
  old <- future::plan(future::multisession, workers = 2)
  withr::defer(future::plan(old), envir = envir)
  list(dir = dir, sequential = sequential, marks = withr::local_tempdir(.local_envir = envir))
}

test_that("a crawler's rows do not depend on the crawlers asked beside it", {
  # Crawlers that read the same groups of a file are answered once for
  # all of them: names in the same group, the same name in another case,
  # names no group names, a name whose own group differs from "*", usage
  # lines, and the published classes, against each crawler surveyed alone.
  sites <- data.frame(site = c("a", "b", "c", "d", "e"), body = c(
    "User-agent: *\nDisallow: /private\n",
    "User-agent: GPTBot\nUser-agent: CCBot\nDisallow: /\n\nUser-agent: *\nAllow: /\nDisallow: /api/\n",
    "User-agent: bingbot\nDisallow: /search\n\nUser-agent: *\nDisallow: /\nContent-Usage: train-ai=n\n",
    "User-agent: gptbot\nAllow: /private/ok\nDisallow: /private\nContent-Usage: /private/ok search=n\n",
    "User-agent: Yandex\nDisallow: /api\n"))
  agents <- c("otherbot", "GPTBot", "CCBot", "bingbot", "Yandex", "gptbot", "Examplebot")
  paths <- c("/", "/private/", "/private/ok", "/api/x", "/search")
  all <- robots_survey(sites, agent = agents, paths = paths, published = TRUE)
  for (a in agents) {
    alone <- robots_survey(sites, agent = a, paths = paths, published = TRUE)
    expect_identical(as.list(all[all$agent == a, names(alone)]), as.list(alone[names(alone)]),
                     label = a)
  }
})

test_that("a worker's result is checked before it is kept: a chunk a row short runs again, another version stops", {
  w <- local_two_workers()
  dir <- w$dir
  sequential <- w$sequential
  marks <- w$marks
  # Once a row short: refused, run again, the same table.
  withr::local_options(ruleward.survey_fault = list(chunk = 3, attempts = 1, dir = marks,
                                                    kind = "short"))
  expect_message(again <- robots_survey(dir, chunk_size = 2),
                 "1 survey chunk (2 sites) ran again (a result was refused)", fixed = TRUE)
  expect_identical(attr(again, "rerun_chunks"), 1L)
  attr(again, "rerun_chunks") <- 0L
  expect_identical(again, sequential)
  # Always short: the rows say the chunk failed, and why.
  unlink(list.files(marks, full.names = TRUE))
  withr::local_options(ruleward.survey_fault = list(chunk = 3, attempts = 99, dir = marks,
                                                    kind = "short"))
  said <- character()
  failed <- suppressMessages(withCallingHandlers(robots_survey(dir, chunk_size = 2),
    warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    }))
  expect_match(said, paste0("could not be run \\(its result was refused twice: 1\\).*",
                            "chunk 3 was refused: its columns differ in length"), all = FALSE)
  # Two sites, each asked for every default crawler in three readings.
  expect_identical(sum(failed$status == "worker_failed"), 2L * 14L * 3L)
  attr(failed, "rerun_chunks") <- 0L
  expect_identical(failed[failed$status != "worker_failed", ],
                   sequential[failed$status != "worker_failed", ])
  # A worker of another version: the survey stops, naming both.
  unlink(list.files(marks, full.names = TRUE))
  withr::local_options(ruleward.survey_fault = list(chunk = 1, attempts = 99, dir = marks,
                                                    kind = "version"))
  expect_error(robots_survey(dir, chunk_size = 2),
               sprintf("workers run ruleward 0.0.1, this session %s", utils::packageVersion("ruleward")),
               fixed = TRUE)
})

test_that("a killed worker's chunk runs again, or its rows say it failed", {
  w <- local_two_workers()
  dir <- w$dir
  sequential <- w$sequential
  marks <- w$marks
  withr::local_options(ruleward.survey_fault = list(chunk = 2, attempts = 1, dir = marks))
  # The same rows; the chunk run again is counted, and said once.
  said <- character()
  again <- withCallingHandlers(suppressWarnings(robots_survey(dir, chunk_size = 2)),
                               message = function(m) {
                                 said <<- c(said, conditionMessage(m))
                                 invokeRestart("muffleMessage")
                               })
  expect_identical(said, "1 survey chunk (2 sites) ran again (a worker died).\n")
  expect_identical(attr(again, "rerun_chunks"), 1L)
  expect_identical(attr(sequential, "rerun_chunks"), 0L)
  attr(again, "rerun_chunks") <- 0L
  expect_identical(again, sequential)

  unlink(list.files(marks, full.names = TRUE))
  # Killed every time it runs: the future framework may run it again on its
  # own, the survey once more, and then the rows say so.
  withr::local_options(ruleward.survey_fault = list(chunk = 2, attempts = 99, dir = marks))
  said <- character()
  expect_message(
    failed <- withCallingHandlers(robots_survey(dir, chunk_size = 2), warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    "1 survey chunk (2 sites) ran again", fixed = TRUE)
  expect_identical(attr(failed, "rerun_chunks"), 1L)
  attr(failed, "rerun_chunks") <- 0L
  expect_match(said, "1 survey chunk (2 sites) could not be run (failed twice on its workers: 1)",
               fixed = TRUE, all = FALSE)
  lost <- failed$status == "worker_failed"
  expect_gt(sum(lost), 0)
  expect_identical(failed[!lost, ], sequential[!lost, ])
  expect_true(all(is.na(failed$access[lost])))
  # The plan is still usable afterwards.
  withr::local_options(ruleward.survey_fault = NULL)
  expect_identical(robots_survey(dir, chunk_size = 2), sequential)
})

test_that("workers that cannot load the package are named, with what to do", {
  skip_if_not_installed("future")
  # Workers that see only R's own library.
  there <- callr::r(function() vapply(c("ruleward", "future"), requireNamespace, NA,
                                      quietly = TRUE), libpath = .Library)
  skip_if(there[["ruleward"]], "ruleward is installed in R's own library")
  skip_if_not(there[["future"]], "future is not in R's own library (the next test's case)")
  old <- future::plan(future::multisession, workers = 2, rscript_libs = .Library)
  on.exit(future::plan(old), add = TRUE)
  expect_error(robots_survey(samples_dir(), agent = "GPTBot", chunk_size = 2),
               "workers cannot load the ruleward package.*FALSE there.*mirai::everywhere")
})

test_that("workers that cannot load the future package are named too, not waited for", {
  skip_if_not_installed("future")
  skip_if_not_installed("parallelly")
  cl <- parallelly::makeClusterPSOCK(2L, verbose = FALSE)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  # The workers' library path cut to R's own library, without the future
  # package (a site library holds it).
  lost <- parallel::clusterCall(cl, function() {
    assign(".lib.loc", .Library, envir = environment(.libPaths))
    !requireNamespace("future", quietly = TRUE)
  })
  skip_if_not(all(unlist(lost)), "future is in R's own library")
  old <- future::plan(future::cluster, workers = cl)
  on.exit(future::plan(old), add = TRUE, after = FALSE)
  expect_error(robots_survey(samples_dir(), agent = "GPTBot", chunk_size = 2),
               "workers cannot load the ruleward package.*future.*mirai::everywhere")
})
