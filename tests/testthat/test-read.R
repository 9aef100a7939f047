# robots_read(), the robots object and its methods, and the checks that
# stop a path, a URL or the lines of a file being taken as a body.

# Bytes a text-mode reader would change: a byte-order mark, CR LF and a lone
# CR, a NUL, a Latin-1 byte, and no final line break.
tricky <- c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw("User-agent: *\r\nDisallow: /caf"),
            as.raw(0xe9), charToRaw("\rAllow: /a\n"), as.raw(0), charToRaw("\nSitemap: /s"))

local_file <- function(bytes, env = parent.frame()) {
  path <- tempfile(fileext = ".txt")
  writeBin(bytes, path)
  withr::defer(unlink(path), envir = env)
  path
}

test_that("files, connections, text and raw vectors keep every byte", {
  path <- local_file(tricky)
  gz <- tempfile(fileext = ".gz")
  on.exit(unlink(gz), add = TRUE)
  writeBin(tricky, gz)  # not compressed, whatever the name says
  zipped <- tempfile(fileext = ".gz")
  on.exit(unlink(zipped), add = TRUE)
  con <- gzfile(zipped, "wb")
  writeBin(tricky, con)
  close(con)

  raw_con <- rawConnection(tricky)
  open_binary <- file(path, "rb")
  readBin(open_binary, "raw", 3L)  # reading goes on from where it stands
  cases <- list(
    path = list(robots_read(path), tricky, path),
    gz_name = list(robots_read(gz), tricky, gz),
    connection = list(robots_read(file(path)), tricky, path),
    decompressed = list(robots_read(gzfile(zipped)), tricky, zipped),
    raw_connection = list(robots_read(raw_con), tricky, "tricky"),
    open_binary = list(robots_read(open_binary), tricky[-(1:3)], path),
    raw = list(robots_read(tricky), tricky, "<raw>"),
    text = list(robots_read(I("Disallow: /\r\n")), charToRaw("Disallow: /\r\n"), "<text>"),
    empty = list(robots_read(local_file(raw(0))), raw(0), NULL)
  )
  close(open_binary)
  close(raw_con)
  for (name in names(cases)) {
    obj <- cases[[name]][[1L]]
    expect_s3_class(obj, "robots")
    expect_named(obj, c("bytes", "source", "status", "http_status", "url", "redirects",
                        "fetched_at", "elapsed", "size", "error", "from_cache", "truncated",
                        "html", "captures"))
    expect_false(obj$truncated)
    expect_false(obj$html)
    expect_identical(obj$captures, NA_integer_)
    expect_identical(obj$bytes, cases[[name]][[2L]], label = name)
    if (!is.null(cases[[name]][[3L]])) expect_identical(obj$source, cases[[name]][[3L]])
    expect_identical(obj$status, "ok")
    expect_identical(obj$size, as.double(length(obj$bytes)))
    expect_identical(obj$http_status, NA_integer_)
    expect_identical(obj$redirects, NA_integer_)
    expect_true(is.na(obj$fetched_at))
    expect_false(obj$from_cache)
  }
  # A file that is gzip data is no robots.txt, whatever its name: its bytes
  # are not read as rules (test-intake.R has every source).
  compressed <- robots_read(zipped)
  expect_identical(compressed$status, "not_robots")
  expect_identical(compressed$bytes, raw(0))
  expect_identical(compressed$size, as.double(file.size(zipped)))
})

test_that("a big file is read whole, across read chunks", {
  # Text, so that the body is taken as robots.txt and kept.
  bytes <- rep_len(charToRaw("Disallow: /0123456789abcdef\n"), 2.5 * 2^20)
  expect_identical(robots_read(local_file(bytes))$bytes, bytes)
})

test_that("only regular files are opened: FIFOs, devices and directories are refused by name", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  cases <- list(list(c(dir, dir), "`x\\[1\\]` is a directory, not a file"))
  if (file.exists("/dev/zero")) {
    cases[[length(cases) + 1L]] <- list("/dev/zero", "`x` is a device, not a regular file: \"/dev/zero\"")
  }
  fifo_path <- file.path(dir, "pipe.txt")
  if (nzchar(Sys.which("mkfifo")) && system2("mkfifo", fifo_path) == 0L) {
    # Opening it would block until a writer came: it must not be opened.
    cases[[length(cases) + 1L]] <- list(fifo_path, "`x` is a FIFO \\(named pipe\\), not a regular file")
  }
  for (case in cases) {
    expect_error(robots_read(case[[1L]]), case[[2L]])
    got <- ruleward:::read_file_bounded(case[[1L]][[1L]])
    expect_identical(got$status, "not_a_file")
    expect_null(got$bytes)
  }
  # A link to a file is the file.
  link <- file.path(dir, "link.txt")
  target <- local_file(tricky)
  skip_if_not(file.symlink(target, link))
  expect_identical(robots_read(link)$bytes, tricky)
})

test_that("max_bytes caps what is read from files and connections, with a warning", {
  path <- local_file(tricky)
  n <- length(tricky)
  expect_warning(cut <- robots_read(path, max_bytes = 10), "holds more than `max_bytes` \\(10\\)")
  expect_identical(cut$bytes, tricky[1:10])
  expect_true(cut$truncated)
  expect_identical(as.data.frame(cut)$truncated, TRUE)
  whole <- robots_read(path, max_bytes = n)
  expect_identical(whole$bytes, tricky)
  expect_false(whole$truncated)
  con <- rawConnection(tricky)
  expect_warning(from_con <- robots_read(con, max_bytes = 5), "gave more than")
  close(con)
  expect_identical(from_con$bytes, tricky[1:5])
  # Across read chunks: the cap and the whole file.
  bytes <- as.raw(rep_len(0:255, 3e5))
  big <- local_file(bytes)
  got <- ruleward:::read_file_bounded(big, max_bytes = 123457, chunk = 65536)
  expect_identical(got$bytes, bytes[1:123457])
  expect_true(got$truncated)
  expect_identical(ruleward:::read_file_bounded(big, chunk = 65536)$bytes, bytes)
  expect_error(robots_read(path, max_bytes = 0), "`max_bytes` must be a whole number")
  expect_error(robots_read(path, max_bytes = 1.5), "`max_bytes` must be a whole number")
})

test_that("a file that grew or shrank since it was looked at is read as it is now", {
  path <- local_file(charToRaw("Disallow: /a\n"))
  sites <- ruleward:::survey_sites(path, NULL, 1e6)
  expect_identical(sites$size, 13)
  grown <- strrep("Disallow: /more\n", 5000)
  writeBin(charToRaw(grown), path)
  read <- ruleward:::survey_read(sites, 1e6)
  expect_identical(rawToChar(read$body[[1L]]), grown)
  expect_identical(read$size, as.double(nchar(grown)))
  # Past the cap since: cut there and read, as robots_read() cuts it.
  cut <- ruleward:::survey_read(sites, 100)
  expect_identical(cut$status, NA_character_)
  expect_identical(cut$body[[1L]], charToRaw(substr(grown, 1, 100)))
  expect_true(cut$truncated)
  writeBin(charToRaw("x"), path)
  expect_identical(rawToChar(ruleward:::survey_read(sites, 1e6)$body[[1L]]), "x")
})

test_that("files that vanish or cannot be opened leave no connection behind", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  paths <- file.path(dir, sprintf("site%03d.txt", 1:600))
  for (p in paths) writeBin(charToRaw("User-agent: *\nDisallow: /x\n"), p)
  gone <- paths[c(TRUE, FALSE)]
  before <- showConnections(all = TRUE)
  sites <- ruleward:::survey_sites(paths, NULL, 1e6)
  unlink(gone)
  read <- ruleward:::survey_read(sites, 1e6)
  expect_identical(sum(read$status %in% "read_error"), 300L)
  expect_identical(sum(is.na(read$status)), 300L)
  expect_identical(showConnections(all = TRUE), before)

  # The opening itself failing (as for a file without read permission):
  # file() warns, then fails, and the slot it took must be given back.
  testthat::local_mocked_bindings(path_type = function(path) rep("file", length(path)),
                                  .package = "ruleward")
  read <- ruleward:::survey_read(sites, 1e6)
  expect_identical(sum(read$status %in% "read_error"), 300L)
  expect_identical(sum(is.na(read$status)), 300L)
  expect_identical(showConnections(all = TRUE), before)
  expect_error(ruleward:::read_file(gone[1L]), "^`x` could not be opened")
  expect_identical(showConnections(all = TRUE), before)
})

test_that("a survey where 300 of 600 files vanish before they are read evaluates the 300", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  paths <- file.path(dir, sprintf("site%03d.txt", 1:600))
  for (p in paths) writeBin(charToRaw("User-agent: *\nDisallow: /x\n"), p)
  gone <- paths[c(TRUE, FALSE)]
  read <- ruleward:::survey_read
  testthat::local_mocked_bindings(survey_read = function(chunk, max_bytes) {
    unlink(gone)
    read(chunk, max_bytes)
  }, .package = "ruleward")
  before <- showConnections(all = TRUE)
  res <- robots_survey(dir, agent = "examplebot", readings = "rep")
  expect_identical(sum(res$status == "evaluated"), 300L)
  expect_identical(sum(res$status == "read_error"), 300L)
  expect_identical(showConnections(all = TRUE), before)
})

test_that("a survey of 300 unreadable and 300 good files evaluates the 300", {
  skip_if(Sys.info()[["effective_user"]] == "root" || .Platform$OS.type != "unix",
          "file permissions do not stop root")
  dir <- tempfile()
  dir.create(dir)
  on.exit({
    Sys.chmod(list.files(dir, full.names = TRUE), "644")
    unlink(dir, recursive = TRUE)
  })
  paths <- file.path(dir, sprintf("site%03d.txt", 1:600))
  for (p in paths) writeBin(charToRaw("User-agent: *\nDisallow: /x\n"), p)
  Sys.chmod(paths[c(TRUE, FALSE)], "000")
  before <- showConnections(all = TRUE)
  res <- robots_survey(dir, agent = "examplebot", readings = "rep")
  expect_identical(sum(res$status == "evaluated"), 300L)
  expect_identical(sum(res$status == "read_error"), 300L)
  expect_identical(showConnections(all = TRUE), before)
})

test_that("listing a folder does not follow links to folders, so loops end", {
  dir <- tempfile()
  dir.create(file.path(dir, "a", "b"), recursive = TRUE)
  on.exit(unlink(dir, recursive = TRUE))
  writeBin(charToRaw("Disallow: /1\n"), file.path(dir, "top.txt"))
  writeBin(charToRaw("Disallow: /2\n"), file.path(dir, "a", "b", "deep.txt"))
  skip_if_not(file.symlink("..", file.path(dir, "a", "up")))
  file.symlink(file.path("..", ".."), file.path(dir, "a", "b", "upup"))
  file.symlink(file.path("..", "top.txt"), file.path(dir, "a", "same.txt"))
  file.symlink(file.path(dir, "nowhere.txt"), file.path(dir, "dangling.txt"))
  expect_setequal(ruleward:::list_files_below(dir),
                  c("top.txt", "a/b/deep.txt", "a/same.txt", "dangling.txt"))
  expect_identical(ruleward:::list_files_below(dir, "^d"), c("a/b/deep.txt", "dangling.txt")[
    order(c("a/b/deep.txt", "dangling.txt"))])
  res <- robots_survey(dir, agent = "examplebot", readings = "rep")
  expect_setequal(unique(res$site), c("top.txt", "a/b/deep.txt", "a/same.txt", "dangling.txt"))
  expect_identical(res$status[res$site == "dangling.txt"], "read_error")
})

test_that("a text-mode connection gives its lines, with a warning", {
  path <- local_file(charToRaw("User-agent: *\r\nDisallow: /x"))
  con <- file(path, "r")
  on.exit(close(con))
  expect_warning(obj <- robots_read(con), "text mode")
  expect_identical(obj$bytes, charToRaw("User-agent: *\nDisallow: /x\n"))
  expect_warning(obj <- robots_read(textConnection(c("a", "b"))), "text mode")
  expect_identical(obj$bytes, charToRaw("a\nb\n"))
})

test_that("several paths give a robots_list named by path", {
  paths <- c(local_file(tricky), local_file(charToRaw("Disallow: /\n")))
  sites <- robots_read(paths)
  expect_s3_class(sites, "robots_list")
  expect_named(sites, paths)
  expect_identical(sites[[1L]]$bytes, tricky)
  expect_identical(robots_read(sites), sites)
  expect_identical(robots_read(sites[[2L]]), sites[[2L]])
})

test_that("robots_read() names the argument and says what to do instead", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  cases <- list(
    list(file.path(dir, "missing.txt"), "^`x` names no existing file"),
    list(c(dir, dir), "^`x\\[1\\]` is a directory"),
    list("https://site.example/robots.txt", "^`x` is a URL .*robots_fetch\\(\\)"),
    list("User-agent: *\nDisallow: /", "^`x` holds a line break.*I\\(\\)"),
    list(c(dir, NA), "^`x\\[1\\]` is a directory"),
    list(c(local_file(tricky), NA), "^`x\\[2\\]` must be a file path, not NA"),
    list(character(), "at least one file"),
    list(1, "^`x` must be file paths, a connection"),
    list(list(tricky), "^`x` must be file paths"),
    list(I(NA_character_), "must not contain NA")
  )
  for (case in cases) expect_error(robots_read(case[[1L]]), case[[2L]])
})

test_that("print and format show source, status, size, lines, groups and sitemaps", {
  body <- charToRaw(paste0("User-agent: a\nUser-agent: b\nDisallow: /x\nCrawl-delay: 1\n",
                           "User-agent: c\nAllow: /\nSitemap: /s1\nSitemap: /s2\n"))
  obj <- robots_read(local_file(body))
  expect_identical(format(obj)[3L], "body:      105 bytes, 8 lines, 2 groups, 2 sitemaps")
  expect_output(print(obj), "^<robots> .*status:    ok")
  expect_match(format(robots_read(tricky))[3L], "bytes, 5 lines, 1 group, 1 sitemap$")
  expect_match(format(robots_read(raw(0)))[3L], "0 bytes, 0 lines, 0 groups, 0 sitemaps")

  fetched <- ruleward:::new_robots(raw(0), "https://site.example/robots.txt", "unreachable",
                                   503L, "https://site.example/robots.txt", 2L,
                                   Sys.time(), 0.25)
  text <- format(fetched)
  expect_identical(text[2L], paste0("status:    unreachable (robots.txt could not be had: ",
                                    "crawlers must access nothing)"))
  expect_identical(text[3L], "fetched:   HTTP 503 after 2 redirects")
  expect_match(text[5L], "^at: .* in 0\\.25 s$")
  expect_length(text, 5L)
})

test_that("as.raw() and as.character() give the bytes; invalid UTF-8 is refused", {
  utf8 <- charToRaw("Disallow: /caf\u00e9\n")
  obj <- robots_read(utf8)
  expect_identical(as.raw(obj), utf8)
  text <- as.character(obj)
  expect_identical(Encoding(text), "UTF-8")
  expect_identical(charToRaw(text), utf8)
  expect_identical(as.character(robots_read(raw(0))), "")
  expect_error(as.character(robots_read(charToRaw("Disallow: /caf\xe9"))),
               "<raw> is not valid UTF-8. Use as.raw\\(\\)")
  expect_error(as.character(robots_read(tricky)), "NUL byte")
})

test_that("robots_list: [, [[, c(), length, print and one row per site", {
  a <- robots_read(I("Disallow: /a\n"))
  b <- ruleward:::new_robots(raw(0), "https://b.example/robots.txt", "unavailable", 404L,
                             "https://b.example/robots.txt", 0L, Sys.time(), 0.1)
  sites <- c(a, "https://b.example" = b)
  expect_s3_class(sites, "robots_list")
  expect_named(sites, c("<text>", "https://b.example"))
  expect_length(sites, 2L)
  expect_s3_class(sites[2L], "robots_list")
  expect_identical(sites[["https://b.example"]], b)
  expect_length(c(sites, sites[1L]), 3L)
  expect_error(c(sites, "x"), "Only robots objects")

  table <- as.data.frame(sites)
  expect_identical(names(table), c("name", "source", "status", "http_status", "url",
                                   "redirects", "size", "elapsed", "fetched_at", "error",
                                   "from_cache", "truncated", "html", "captures"))
  expect_identical(table$truncated, c(FALSE, FALSE))
  expect_identical(table$html, c(FALSE, FALSE))
  expect_identical(table$captures, c(NA_integer_, NA_integer_))
  expect_identical(table$status, c("ok", "unavailable"))
  expect_identical(table$http_status, c(NA, 404L))
  expect_identical(table$size, c(13, 0))
  expect_s3_class(table$fetched_at, "POSIXct")
  expect_identical(nrow(as.data.frame(a)), 1L)

  expect_output(print(sites), "<robots_list> 2 sites: 1 ok, 1 unavailable")
  expect_identical(format(sites[integer()]), "<robots_list> 0 sites")
})

test_that("a path or a URL where a body is expected is refused", {
  path <- local_file(tricky)
  check <- ruleward:::check_not_path_or_url
  expect_error(check(path, "robots"), "^`robots` is the path of a file .*robots_read\\(\\)")
  expect_error(check("HTTPS://site.example/robots.txt", "robots"),
               "^`robots` is a URL .*robots_fetch\\(\\)")
  expect_error(check(c("User-agent: *\nDisallow: /", path), "robots"), "^`robots\\[2\\]`")
  # Bodies pass: with a line break, a lone "/" (a directory), NA, odd bytes.
  for (ok in list("User-agent: *\nDisallow: /", "Disallow: /", "/", "", NA_character_,
                  paste0(path, "\n"), "https://site.example\nDisallow: /", "\xff\xfe", tricky)) {
    expect_identical(check(ok, "robots"), ok)
  }
})

test_that("the lines of one file where bodies are expected are refused", {
  check <- ruleward:::check_not_lines
  lines <- c("# shop", "User-agent: *", "Disallow: /cart/", "", "Sitemap: /s.xml")
  expect_error(check(lines, "robots"),
               "^`robots` looks like the lines of one robots.txt file \\(5 elements.*robots_read")
  expect_error(check(c(" user-agent : x", "ALLOW: /"), "robots"), "lines of one")
  # Whole bodies, one-line bodies that cannot form a group, single strings.
  for (ok in list(c("User-agent: *\nDisallow: /", "User-agent: a"), c("Disallow: /", "Allow: /a"),
                  c("User-agent: a", "Sitemap: /s"), "User-agent: *", character(),
                  c("User-agent: *", NA))) {
    expect_identical(check(ok, "robots"), ok)
  }
})

test_that("a folder is read file by file: files that are no robots.txt say so, archives give their sites", {
  dir <- withr::local_tempdir()
  writeBin(charToRaw("User-agent: GPTBot\nDisallow: /\n"), file.path(dir, "a.example.txt"))
  writeBin(as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13)),
           file.path(dir, "logo.png"))
  writeLines('{"sites": ["a.example"]}', file.path(dir, "sites.json"))
  writeBin(memCompress(charToRaw("Disallow: /\n"), "gzip"), file.path(dir, "old.txt.gz"))
  writeLines('<?xml version="1.0"?><urlset/>', file.path(dir, "sitemap.xml"))
  file.copy(system.file("extdata", "sample.warc.gz", package = "ruleward"),
            file.path(dir, "crawl.warc.gz"))
  sites <- robots_read(dir)
  table <- as.data.frame(sites)
  files <- c("a.example.txt", "logo.png", "old.txt.gz", "sitemap.xml", "sites.json")
  expect_identical(table$name[seq_along(files)], files)
  expect_identical(table$status[seq_along(files)],
                   c("ok", "not_robots", "not_robots", "not_robots", "not_robots"))
  archive <- robots_read_warc(file.path(dir, "crawl.warc.gz"))
  expect_identical(names(sites)[-seq_along(files)], names(archive))

  # The survey of the same folder: only the robots.txt file and the
  # archive's sites are read as rules.
  s <- robots_survey(dir, agent = "GPTBot", readings = "rep")
  not_read <- s$site %in% files[-1L]
  expect_true(all(s$status[not_read] == "not_robots"))
  expect_true(all(is.na(s$access[not_read])))
  expect_identical(s$access[s$site == "a.example.txt"], "blocked")
  expect_true(all(names(archive) %in% s$site))
})

test_that("symbolic links are followed a bounded number of hops", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  writeBin(charToRaw("Disallow: /\n"), file.path(dir, "c.txt"))
  file.symlink("c.txt", file.path(dir, "b.txt"))
  file.symlink("b.txt", file.path(dir, "a.txt"))
  file.symlink("loop2.txt", file.path(dir, "loop1.txt"))
  file.symlink("loop1.txt", file.path(dir, "loop2.txt"))
  # A chain of two links is read; a loop is no file.
  expect_identical(as.raw(robots_read(file.path(dir, "a.txt"))), charToRaw("Disallow: /\n"))
  expect_error(robots_read(file.path(dir, "loop1.txt")), "chain loops or names no existing file")
  got <- ruleward:::read_file_bounded(file.path(dir, "loop1.txt"))
  expect_identical(got$status, "read_error")
  sites <- as.data.frame(robots_read(dir))
  expect_identical(sites$status[sites$name %in% c("loop1.txt", "loop2.txt")],
                   c("read_error", "read_error"))
  expect_identical(sites$status[sites$name == "a.txt"], "ok")
  s <- robots_survey(dir, agent = "GPTBot", readings = "rep")
  expect_identical(s$status[s$site == "loop1.txt"], "read_error")
})

test_that("a one-line body that looks like a file name is read as rules, with a warning", {
  withr::local_dir(withr::local_tempdir())
  expect_warning(out <- rep_verdicts("robots.txt", "https://a.example/x", "GPTBot"),
                 "looks like a file name, but no such file exists")
  expect_identical(out$allowed, TRUE)
  # Text in I() is a body by the caller's word; rule lines are no file names.
  expect_silent(rep_verdicts(I("robots.txt"), "https://a.example/x", "GPTBot"))
  expect_silent(rep_verdicts("Disallow:/x.pdf", "https://a.example/x.pdf", "GPTBot"))
})
