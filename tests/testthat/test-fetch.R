# robots_fetch() against a local server (helper-server.R): every HTTP
# outcome, the bytes as served, redirects, limits and the cache.

# What the readings answer for a fetched object: "unavailable" allows every
# URL and "unreachable" disallows every one, with the status word as the
# reason.
expect_outcome_applied <- function(obj) {
  expected <- switch(obj$status, unavailable = TRUE, unreachable = FALSE)
  answers <- list(
    rep = rep_verdicts(obj, "/x", "examplebot"),
    yandex = yandex_verdicts(obj, "/x"),
    bing = bing_verdicts(obj, "/x")
  )
  for (reading in names(answers)) {
    res <- answers[[reading]]
    expect_identical(res$allowed, expected, label = paste(reading, "allowed"))
    expect_identical(res$status, obj$status, label = paste(reading, "status"))
    expect_identical(res$line, NA_integer_, label = paste(reading, "line"))
  }
}

expect_fetched <- function(obj, status, http_status, bytes = raw(0), redirects = 0L) {
  expect_s3_class(obj, "robots")
  expect_identical(obj$status, status)
  expect_identical(obj$http_status, http_status)
  expect_identical(obj$bytes, bytes)
  expect_identical(obj$size, as.double(length(bytes)))
  expect_identical(obj$redirects, redirects)
  expect_false(obj$from_cache)
  expect_s3_class(obj$fetched_at, "POSIXct")
  expect_true(obj$elapsed >= 0)
}

test_that("the test server listens on 127.0.0.1 only", {
  expect_match(robots_server()$url(), "^http://127\\.0\\.0\\.1:[0-9]+/$")
})

test_that("2xx bodies arrive byte for byte: LF, CR LF, BOM, Latin-1 with NUL, 3 MB", {
  bodies <- server_bodies()
  names <- c("lf", "crlf", "bom", "latin1", "big")
  sites <- fetch(site(names))
  expect_s3_class(sites, "robots_list")
  expect_named(sites, site(names))
  for (name in names) {
    obj <- sites[[site(name)]]
    expect_fetched(obj, "ok", 200L, bodies[[name]])
    expect_identical(obj$source, paste0(site(name), "/robots.txt"))
    expect_identical(obj$url, obj$source)
    expect_identical(obj$error, NA_character_)
  }
  expect_gt(sites[[site("big")]]$size, 3e6)
  expect_error(as.character(sites[[site("latin1")]]), "NUL byte")
  expect_identical(as.character(sites[[site("crlf")]]), "User-agent: *\r\nDisallow: /x\r\n")
})

test_that("a gzip-encoded body is asked for and arrives decoded, bytes exact", {
  obj <- fetch(site("gzip"))[[1L]]
  expect_fetched(obj, "ok", 200L, server_bodies()$gzip)
})

test_that("redirects: up to five followed, a sixth or a loop makes the site unavailable", {
  cases <- expand.grid(code = c(301L, 302L, 307L, 308L), n = c(1L, 5L, 6L))
  names <- sprintf("redirect-%d-%d", cases$code, cases$n)
  sites <- fetch(site(c(names, "loop", "moved", "nolocation")))
  for (i in seq_along(names)) {
    obj <- sites[[site(names[i])]]
    n <- cases$n[i]
    if (n <= 5L) {
      body <- charToRaw(sprintf("# hop %d\nUser-agent: *\nDisallow: /x\n", n))
      expect_fetched(obj, "ok", 200L, body, redirects = n)
      expect_identical(obj$url, sprintf("%s/deep/hop-%d", site(names[i]), n))
    } else {
      expect_fetched(obj, "unavailable", cases$code[i], redirects = 5L)
      expect_identical(obj$error, "more than 5 redirects")
      expect_outcome_applied(obj)
    }
  }
  loop <- sites[[site("loop")]]
  expect_fetched(loop, "unavailable", 302L, redirects = 1L)
  expect_match(loop$error, "^redirect loop")
  # To another origin: the body of that origin, under the name asked for.
  moved <- sites[[site("moved")]]
  expect_fetched(moved, "ok", 200L, server_bodies()$lf, redirects = 1L)
  expect_identical(moved$url, paste0(site("lf"), "/robots.txt"))
  expect_fetched(sites[[site("nolocation")]], "unavailable", 302L)
  expect_identical(sites[[site("nolocation")]]$error, "redirect not followed: no Location")
})

test_that("4xx makes a site unavailable, 5xx unreachable; the error page is not kept", {
  codes <- c(401L, 403L, 404L, 410L, 500L, 503L)
  sites <- fetch(site(paste0("status-", codes)))
  for (code in codes) {
    obj <- sites[[site(paste0("status-", code))]]
    status <- if (code < 500L) "unavailable" else "unreachable"
    expect_fetched(obj, status, code)
    expect_identical(obj$error, NA_character_)
    expect_outcome_applied(obj)
  }
})

test_that("a timeout and a refused connection make a site unreachable", {
  sites <- fetch(c(site("slow"), "http://127.0.0.1:1"), timeout = 0.5)
  slow <- sites[[site("slow")]]
  expect_fetched(slow, "unreachable", NA_integer_)
  expect_match(slow$error, "[Tt]imed? ?out")
  expect_lt(slow$elapsed, 2)
  refused <- sites[["http://127.0.0.1:1"]]
  expect_fetched(refused, "unreachable", NA_integer_)
  expect_false(is.na(refused$error))
  expect_outcome_applied(refused)
})

test_that("many sites at once keep to the per-host limit", {
  funnel <- site(sprintf("f%d", 1:8))
  for (limit in c(2L, 8L)) {
    server_get("/max-active")  # resets the count
    sites <- fetch(funnel, connections_per_host = limit)
    expect_identical(vapply(sites, `[[`, "", "status"), stats::setNames(rep("ok", 8), funnel))
    bodies <- vapply(sites, function(s) rawToChar(s$bytes), "", USE.NAMES = FALSE)
    expect_identical(bodies, sprintf("# from f%d\n", 1:8))
    most <- as.integer(server_get("/max-active"))
    if (limit == 2L) expect_lte(most, 2L) else expect_gt(most, 2L)
  }
})

test_that("URLs of one origin are fetched once, in the order of first appearance", {
  before <- as.integer(server_get("/count?name=counter"))
  urls <- c(paste0(site("counter"), c("/a", "/b?c", "")), toupper(site("lf")), site("counter"))
  sites <- fetch(urls)
  expect_named(sites, c(site("counter"), site("lf")))
  expect_identical(as.integer(server_get("/count?name=counter")), before + 1L)
  expect_identical(sites[url_origin(urls)][[4L]], sites[[2L]])
})

test_that("the User-Agent header is the one given, the package's by default", {
  got <- function(...) rawToChar(fetch(site("agent"), ...)[[1L]]$bytes)
  expect_identical(got(user_agent = "examplebot/1.0"), "# examplebot/1.0\n")
  expect_match(got(), "^# ruleward/[0-9.]+ ")
})

test_that("progress = TRUE fetches the same", {
  a <- fetch(site(c("lf", "crlf")), progress = TRUE)
  b <- fetch(site(c("lf", "crlf")))
  expect_identical(lapply(a, `[[`, "bytes"), lapply(b, `[[`, "bytes"))
})

test_that("the session cache serves results within max_age and falls back when unreachable", {
  robots_cache_clear(disk = FALSE)
  on.exit(robots_cache_clear(disk = FALSE), add = TRUE)
  count <- function() as.integer(server_get("/count?name=counter"))
  before <- count()
  first <- fetch(site("counter"), cache = "session")[[1L]]
  again <- fetch(site("counter"), cache = "session")[[1L]]
  expect_false(first$from_cache)
  expect_true(again$from_cache)
  expect_identical(again$bytes, first$bytes)
  expect_identical(count(), before + 1L)
  fresh <- fetch(site("counter"), cache = "session", max_age = 0)[[1L]]
  expect_false(fresh$from_cache)
  expect_identical(count(), before + 2L)
  expect_false(identical(fresh$bytes, first$bytes))

  # flaky serves a body once, then 503.
  ok <- fetch(site("flaky"), cache = "session")[[1L]]
  expect_identical(ok$status, "ok")
  fallback <- fetch(site("flaky"), cache = "session", max_age = 0)[[1L]]
  expect_identical(fallback$status, "ok")
  expect_true(fallback$from_cache)
  expect_identical(fallback$bytes, ok$bytes)
  expect_match(fallback$error, "^unreachable now \\(HTTP 503\\)")
  # Unreachable results are not kept, and "none" ignores the cache.
  expect_identical(fetch(site("flaky"), cache = "none")[[1L]]$status, "unreachable")
  expect_identical(fetch(site("flaky"), cache = "session")[[1L]]$from_cache, TRUE)
})

test_that("the disk cache keeps one file per origin in the folder of the option", {
  dir <- tempfile("ruleward-cache")
  old <- options(ruleward.cache_dir = dir)
  on.exit({
    robots_cache_clear()
    options(old)
    unlink(dir, recursive = TRUE)
  }, add = TRUE)
  robots_cache_clear()
  count <- function() as.integer(server_get("/count?name=counter"))
  before <- count()
  first <- fetch(site("counter"), cache = "disk")[[1L]]
  files <- list.files(dir)
  expect_identical(files, sprintf("http_3a_2f_2fcounter.localhost_3a%s.rds", server_port()))
  robots_cache_clear(disk = FALSE)
  again <- fetch(site("counter"), cache = "disk")[[1L]]
  expect_true(again$from_cache)
  expect_identical(again$bytes, first$bytes)
  expect_identical(count(), before + 1L)
  # The session cache alone does not read the disk.
  robots_cache_clear(disk = FALSE)
  expect_false(fetch(site("counter"), cache = "session")[[1L]]$from_cache)
  expect_identical(robots_cache_clear(), 2L)
  expect_length(list.files(dir), 0L)
})

test_that("cache file names cannot leave the cache folder", {
  dir <- tempfile("ruleward-cache")
  old <- options(ruleward.cache_dir = dir)
  on.exit(options(old), add = TRUE)
  for (origin in c("https://a.example", "http://../../etc", "https://[::1]:8080",
                   "https://caf\u00e9.example")) {
    path <- ruleward:::cache_file(origin)
    expect_identical(dirname(path), dir)
    expect_match(basename(path), "^[a-z0-9._-]+\\.rds$")
  }
  expect_false(ruleward:::cache_file("https://a.example") ==
                 ruleward:::cache_file("https://a.example:8080"))
})

test_that("url_origin() keeps scheme, host and port, and refuses what is not http(s)", {
  cases <- c(
    "HTTPS://Site.Example/a?b" = "https://site.example",
    "site.example" = "https://site.example",
    "site.example:8080/x" = "https://site.example:8080",
    "http://site.example:80/" = "http://site.example",
    "https://site.example:443" = "https://site.example",
    "http://site.example:0443" = "http://site.example:443",
    "http://user:pw@site.example:8080/x" = "http://site.example:8080",
    " http://site.example#frag " = "http://site.example",
    "http://[::1]:8080/x" = "http://[::1]:8080",
    "http://caf\u00e9.example/" = "http://caf\u00e9.example"
  )
  expect_identical(url_origin(names(cases)), unname(cases))
  expect_error(url_origin("ftp://site.example"), "`urls\\[1\\]`.*not an http or https URL")
  expect_error(url_origin(c("a.example", "http://")), "`urls\\[2\\]`.*no valid host")
  expect_error(url_origin("http://a b/"), "no valid host")
  expect_error(url_origin("http://a.example:99999"), "no valid host")
  expect_identical(url_origin(c(NA, "a.example", NA)), c(NA, "https://a.example", NA))
  for (other in c("mailto:a@b", "urn:isbn:0451450523", "javascript:alert(1)", "MAILTO:x@y.example")) {
    expect_error(url_origin(c("a.example", other)), "`urls\\[2\\]`.*not an http or https URL")
  }
  expect_identical(url_origin(c("localhost:8080", "a.example:")),
                   c("https://localhost:8080", "https://a.example"))
  # An http(s) scheme with its "//" missing or short is a typo, not the host "http".
  for (typo in c("http:/example.com/a", "https:example.com", "HTTP:/example.com", "http:",
                 "https:/")) {
    expect_error(url_origin(c("a.example", typo)),
                 "`urls\\[2\\]`.*is not a URL: an http\\(s\\) URL begins with", info = typo)
  }
})

test_that("robots_fetch() checks its arguments before any request", {
  expect_error(robots_fetch(1), "`urls` must be a character vector")
  expect_error(robots_fetch("ftp://x"), "not an http or https URL")
  expect_error(robots_fetch("a.example", timeout = 0), "`timeout` must be a positive number")
  expect_error(robots_fetch("a.example", max_age = -1), "`max_age` must be a non-negative")
  expect_error(robots_fetch("a.example", cache = "forever"),
               "`cache` must be one of \"session\", \"disk\" or \"none\", not \"forever\".",
               fixed = TRUE)
  expect_error(robots_fetch("a.example", progress = NA), "`progress` must be TRUE or FALSE")
  expect_error(robots_fetch("a.example", connections_per_host = 0), "whole number")
  expect_error(robots_fetch("a.example", user_agent = c("a", "b")),
               "`user_agent` must be a single string")
  expect_error(robots_fetch("a.example", max_bytes = 0), "`max_bytes` must be a whole number")
  expect_error(robots_fetch("a.example", max_bytes = NA), "`max_bytes` must be a whole number")
  expect_error(robots_fetch("a.example", rate_limited = "allowed"), "`rate_limited` must be one of")
  expect_length(robots_fetch(character(), progress = FALSE), 0L)
})

test_that("redirect targets resolve against the request URL; unusable ones say why", {
  resolve <- function(base, location) {
    ruleward:::redirect_target(base, list(location = location))
  }
  base <- "http://a.example/dir/robots.txt"
  cases <- c(
    "https://b.example/robots.txt" = "https://b.example/robots.txt",
    "//c.example/x" = "http://c.example/x",
    "/top" = "http://a.example/top",
    "next.txt" = "http://a.example/dir/next.txt",
    "?q=1" = "http://a.example/dir/robots.txt?q=1",
    "/x#frag" = "http://a.example/x",
    # As browsers do: spaces and bytes outside ASCII in the path encoded.
    "/robots copy.txt" = "http://a.example/robots%20copy.txt",
    "/caf\u00e9 \"x\"" = "http://a.example/caf%C3%A9%20%22x%22",
    "http://Caf\u00e9.example/a b" = "http://Caf\u00e9.example/a%20b"
  )
  expect_identical(unname(vapply(names(cases), resolve, "", base = base)), unname(cases))
  expect_identical(resolve("http://a.example", "x"), "http://a.example/x")
  unusable <- matrix(ncol = 2L, byrow = TRUE, c(
    "ftp://a.example/x", "is not an http or https URL",
    "mailto:x@a.example", "is not an http or https URL",
    "http://a b.example/x", "no valid host name and port",
    "http://a.example:99999/x", "no valid host name and port",
    "http://a%20b.example/x", "no valid host name and port",
    "/a\tb", "control characters",
    "", "empty Location",
    "#only", "empty Location"
  ))
  for (i in seq_len(nrow(unusable))) {
    got <- resolve(base, unusable[i, 1L])
    expect_identical(as.vector(got), NA_character_, label = unusable[i, 1L])
    expect_match(attr(got, "why"), unusable[i, 2L], label = unusable[i, 1L])
  }
  none <- ruleward:::redirect_target(base, list())
  expect_identical(attr(none, "why"), "no Location")
})

# ---- a hostile web (helper-hostile.R) ---------------------------------------

test_that("bodies are capped as they arrive, decoded ones too; cut or damaged gzip is a failure", {
  mib <- 2^20
  cases <- data.frame(
    name = c("bomb-8", "endless", "plain-3000000", "plain-1048576", "gzip-half", "gzip-corrupt",
             "short", "accept"),
    status = c("ok", "ok", "ok", "ok", "unreachable", "unreachable", "unreachable", "ok"),
    size = c(mib, mib, mib, mib, 0, 0, 0, 7),
    truncated = c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE),
    error = c(rep("^body cut at max_bytes \\(1,048,576 bytes\\)", 3), NA,
              # Only what is known: how much decoded (a cut stream's last bytes are
              # no size it announced).
              rep("^gzip body cut short or corrupt: it stops after [0-9,]+ bytes? decoded$", 2),
              "[Pp]artial",
              NA),
    stringsAsFactors = FALSE
  )
  sites <- fetch(hostile(cases$name), max_bytes = mib)
  for (i in seq_len(nrow(cases))) {
    obj <- sites[[hostile(cases$name[i])]]
    label <- cases$name[i]
    expect_identical(obj$status, cases$status[i], label = label)
    expect_identical(obj$size, cases$size[i], label = label)
    expect_identical(obj$truncated, cases$truncated[i], label = label)
    if (is.na(cases$error[i])) {
      expect_identical(obj$error, NA_character_, label = label)
    } else {
      expect_match(obj$error, cases$error[i], label = label)
    }
    if (obj$status != "ok") expect_outcome_applied(obj)
  }
  # What was kept is the start of the body, decoded.
  expect_identical(rawToChar(sites[[hostile("bomb-8")]]$bytes[1:32]),
                   "User-agent: *\nDisallow: /private")
  # Only gzip is asked for: the coding decoded here under the cap.
  expect_identical(rawToChar(sites[[hostile("accept")]]$bytes), "# gzip\n")
  table <- as.data.frame(sites)
  expect_identical(table$truncated, cases$truncated)
})

test_that("a site's timeout bounds all of it: slow headers, a dripping body, slow redirects", {
  sites <- fetch(hostile(c("slow-headers", "drip", "slow-hops", "plain-100")), timeout = 2.5)
  for (name in c("slow-headers", "drip", "slow-hops")) {
    obj <- sites[[hostile(name)]]
    expect_identical(obj$status, "unreachable", label = name)
    expect_match(obj$error, "[Tt]ime", label = name)
    expect_lt(obj$elapsed, 3.5)
  }
  # Two hops were made in the time, and the third got what was left of it.
  expect_gte(sites[[hostile("slow-hops")]]$redirects, 1L)
  expect_identical(sites[[hostile("plain-100")]]$status, "ok")
  # Enough time for five hops of a second.
  expect_identical(fetch(hostile("slow-hops"), timeout = 9)[[1L]]$redirects, 5L)
})

test_that("429 makes a site unreachable unless asked to read it as a 4xx", {
  names <- c("status-429", "status-429-after-5", "status-503-after-date")
  sites <- fetch(hostile(names))
  for (name in names) {
    obj <- sites[[hostile(name)]]
    expect_identical(obj$status, "unreachable", label = name)
    expect_outcome_applied(obj)
  }
  expect_identical(sites[[hostile("status-429")]]$error, "too many requests (HTTP 429)")
  literal <- fetch(hostile("status-429"), rate_limited = "unavailable")[[1L]]
  expect_identical(literal$status, "unavailable")
  expect_outcome_applied(literal)
})

test_that("every unusable redirect target is one outcome, with its reason; 305 is not followed", {
  cases <- c("to-bad-port" = "no valid host name and port",
             "to-bad-host" = "no valid host name and port",
             "to-ftp" = "not an http or https URL",
             "to-mailto" = "not an http or https URL",
             "to-empty" = "empty Location",
             "use-proxy" = "HTTP 305 is not a redirect")
  sites <- fetch(hostile(names(cases)))
  for (name in names(cases)) {
    obj <- sites[[hostile(name)]]
    expect_identical(obj$status, "unavailable", label = name)
    expect_match(obj$error, paste0("^redirect not followed: .*", cases[[name]]), label = name)
    expect_identical(obj$redirects, 0L)
    expect_outcome_applied(obj)
  }
  spaced <- fetch(hostile("to-space"))[[1L]]
  expect_identical(spaced$status, "ok")
  expect_identical(spaced$url, paste0(hostile("to-space"), "/robots%20copy.txt"))
  expect_match(rawToChar(spaced$bytes), "^# copy\n")
})

test_that("an HTML answer is flagged and warned about, and still read as robots.txt", {
  names <- c("html", "html-sniff", "html-typed", "plain-100")
  expect_warning(sites <- fetch(hostile(names)),
                 "3 sites answered /robots.txt with an HTML page.*html\\.localhost.*html-sniff.*html-typed")
  expect_identical(as.data.frame(sites)$html, c(TRUE, TRUE, TRUE, FALSE))
  expect_identical(vapply(sites, `[[`, "", "status"), stats::setNames(rep("ok", 4), hostile(names)))
  page <- sites[[hostile("html")]]
  expect_true(rep_allowed(page, "/private", "examplebot"))
  # The typed one holds rules, read as they are.
  expect_false(rep_allowed(sites[[hostile("html-typed")]], "/private", "examplebot"))
  sniff <- ruleward:::looks_like_html
  for (yes in c("<!DOCTYPE html>", "\xef\xbb\xbf  <html lang=en>", "\n<HEAD>", "<body>")) {
    expect_true(sniff(charToRaw(yes), list()), label = yes)
  }
  for (no in c("User-agent: *", "# <html>", "<htmlish", "")) {
    expect_false(sniff(charToRaw(no), list()), label = no)
  }
  expect_true(sniff(raw(0), list("content-type" = "application/xhtml+xml")))
})

test_that("a failure while one answer is handled is that site's outcome only", {
  testthat::local_mocked_bindings(
    fetch_decode = function(parts, ...) {
      if (length(parts) && grepl("private", rawToChar(parts[[1L]][1:40]))) {
        stop("cannot allocate vector of size 4.0 Gb")
      }
      list(bytes = unlist(parts), truncated = FALSE, error = NA_character_)
    },
    .package = "ruleward"
  )
  robots_cache_clear(disk = FALSE)
  on.exit(robots_cache_clear(disk = FALSE), add = TRUE)
  sites <- fetch(c(hostile("plain-100"), site("lf")), cache = "session")
  bad <- sites[[hostile("plain-100")]]
  expect_identical(bad$status, "unreachable")
  expect_identical(bad$error, "could not be handled: cannot allocate vector of size 4.0 Gb")
  expect_null(attr(bad, "own_failure"))
  expect_identical(sites[[site("lf")]]$status, "ok")
  # A failure of this session's own is not kept as the site's.
  expect_false(exists(hostile("plain-100"), envir = ruleward:::cache_failures))
  expect_true(exists(site("lf"), envir = ruleward:::cache_session))
})

test_that("a body cut at the cap is not cached: a bomb is asked for again", {
  robots_cache_clear(disk = FALSE)
  on.exit(robots_cache_clear(disk = FALSE), add = TRUE)
  before <- hostile_count("bomb-8")
  for (i in 1:2) {
    obj <- fetch(hostile("bomb-8"), cache = "session", max_bytes = 2^20)[[1L]]
    expect_true(obj$truncated)
    expect_false(obj$from_cache)
  }
  expect_identical(hostile_count("bomb-8"), before + 2L)
})

test_that("unreachable results are kept briefly, as Retry-After asks within bounds", {
  robots_cache_clear(disk = FALSE)
  on.exit(robots_cache_clear(disk = FALSE), add = TRUE)
  before <- hostile_count("status-503")
  first <- fetch(hostile("status-503"), cache = "session")[[1L]]
  again <- fetch(hostile("status-503"), cache = "session")[[1L]]
  expect_identical(hostile_count("status-503"), before + 1L)
  expect_false(first$from_cache)
  expect_true(again$from_cache)
  expect_identical(again$status, "unreachable")
  expect_outcome_applied(again)
  # max_age = 0 asks anew; robots_cache_clear() forgets failures.
  fetch(hostile("status-503"), cache = "session", max_age = 0)
  expect_identical(hostile_count("status-503"), before + 2L)
  expect_identical(robots_cache_clear(disk = FALSE), 1L)
  fetch(hostile("status-503"), cache = "session")
  expect_identical(hostile_count("status-503"), before + 3L)

  # Retry-After: 1 s is kept 1 s, then asked again.
  before <- hostile_count("status-503-after-1")
  fetch(hostile("status-503-after-1"), cache = "session")
  fetch(hostile("status-503-after-1"), cache = "session")
  expect_identical(hostile_count("status-503-after-1"), before + 1L)
  Sys.sleep(1.2)
  fetch(hostile("status-503-after-1"), cache = "session")
  expect_identical(hostile_count("status-503-after-1"), before + 2L)

  kept <- function(name) {
    item <- get(hostile(name), envir = ruleward:::cache_failures)
    as.double(difftime(item$until, item$entry$fetched_at, units = "secs"))
  }
  fetch(hostile(c("status-429-after-0", "status-429-after-99999", "status-503-after-date",
                  "status-429")), cache = "session")
  expect_identical(kept("status-429-after-0"), 1)
  expect_identical(kept("status-429-after-99999"), 3600)
  expect_identical(kept("status-503-after-date"), 3600)
  expect_identical(kept("status-429"), 300)
})

test_that("a 253-character host name is cached on disk under a short, hashed file name", {
  dir <- tempfile("ruleward-cache")
  old <- options(ruleward.cache_dir = dir)
  on.exit({
    robots_cache_clear()
    options(old)
    unlink(dir, recursive = TRUE)
  }, add = TRUE)
  labels <- c(strrep("a", 63), strrep("b", 63), strrep("c", 63), strrep("d", 51))
  host <- paste(c(labels, "localhost"), collapse = ".")
  expect_identical(nchar(host), 253L)
  url <- sprintf("http://%s:%s", host, hostile_port())
  first <- fetch(url, cache = "disk")[[1L]]
  expect_identical(first$status, "unavailable")
  files <- list.files(dir)
  expect_length(files, 1L)
  expect_lte(nchar(files), 200L)
  robots_cache_clear(disk = FALSE)
  expect_true(fetch(url, cache = "disk")[[1L]]$from_cache)
  # Distinct long origins get distinct names.
  expect_false(ruleward:::cache_file(paste0(url, "1")) == ruleward:::cache_file(paste0(url, "2")))
})

test_that("robots_allowed() fetches each URL's site and answers from its own file", {
  port <- server_port()
  urls <- c(paste0(site("lf"), "/x/1"), paste0(site("lf"), "/y"),
            paste0(site("status-404"), "/x"), paste0(site("status-503"), "/x"), NA)
  got <- robots_allowed(urls, "examplebot", cache = "none", progress = FALSE)
  expect_identical(as.vector(got), c(FALSE, TRUE, TRUE, FALSE, NA))
  expect_s3_class(attr(got, "robots"), "robots_list")
  # Paths of one site, named by its host.
  paths <- robots_allowed(c("/x/1", "/y"), "examplebot",
                          domain = sub("^http://", "http://", site("lf")),
                          cache = "none", progress = FALSE)
  expect_identical(as.vector(paths), c(FALSE, TRUE))
  expect_error(robots_allowed("x", domain = "a.example"), "must be a path starting with")
  expect_error(robots_allowed(data.frame(url = "https://a.example/")), "`urls\\$url`")
})

test_that("a host and port without a scheme that fail over https suggest http://", {
  port <- server_port()
  sites <- fetch(sprintf("127.0.0.1:%s", port))
  expect_identical(sites[[1L]]$status, "unreachable")
  expect_match(sites[[1L]]$error, sprintf("give \"http://127.0.0.1:%s\"", port), fixed = TRUE)
})

test_that("a fetch leaves no connection open once it returns", {
  skip_if_not(dir.exists("/proc/self/fd"), "counts open files through /proc")
  open_files <- function() length(list.files("/proc/self/fd"))
  hostile_port()
  invisible(gc())
  before <- open_files()
  # 100 sites, none fetched before (plain-N is a body of N bytes), on a
  # server that keeps connections alive: kept by curl until its pool is
  # collected, they would hold dozens of sockets after the call. A pool
  # keeps a pair of its own until it is collected.
  got <- fetch(sprintf("http://plain-%d.localhost:%s/", 1000 + 1:100, hostile_port()))
  expect_true(all(as.data.frame(got)$status == "ok"))
  expect_lt(open_files() - before, 6L)
})

test_that("an HTTP header too long for curl is said as such, not as curl's \"Out of memory\"", {
  got <- fetch(hostile("long-header"))
  expect_identical(got[[1L]]$status, "unreachable")
  expect_match(got[[1L]]$error, "^the server sent an HTTP header longer than curl reads \\(100 KB\\)")
})
