# A local web server for the fetch tests: one webfakes process per test run,
# listening on 127.0.0.1 only. Each "site" is a host name under .localhost
# (curl resolves those to the loopback itself, without asking a resolver),
# and the server answers by the name: `site("crlf")` is
# http://crlf.localhost:PORT, whose /robots.txt has CR LF line ends.

server_bodies <- function() {
  text <- function(x) charToRaw(x)
  plain <- text("User-agent: *\nDisallow: /x\n")
  line <- text("Disallow: /private/0123456789abcdef0123456789abcdef0123456789abcdef\n")
  list(
    lf = plain,
    crlf = text("User-agent: *\r\nDisallow: /x\r\n"),
    bom = c(as.raw(c(0xef, 0xbb, 0xbf)), plain),
    # Latin-1: not UTF-8, with a NUL byte too.
    latin1 = c(text("User-agent: *\nDisallow: /caf"), as.raw(0xe9), text("\n"), as.raw(0),
               text("\n")),
    gzip = c(as.raw(c(0xef, 0xbb, 0xbf)), text("User-agent: *\r\nDisallow: /x\r\n\r\n")),
    big = c(text("User-agent: *\n"), rep(line, ceiling(3e6 / length(line)))),
    `intake-robots` = intake_fixture()$robots,
    `intake-gzip` = intake_fixture()$gzip,
    `intake-image` = intake_fixture()$image
  )
}

# One robots.txt, gzip data and an image, each over 40 bytes, served as
# they are (no Content-Encoding) at intake-KIND.localhost. The robots.txt
# names GPTBot past byte 40, so a cut there changes GPTBot's answer for /x.
intake_fixture <- function() {
  robots <- charToRaw(paste0("User-agent: *\nDisallow: /private/\n",
                             strrep("# nothing for anyone else here\n", 9),
                             "User-agent: GPTBot\nDisallow: /\n"))
  image <- as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                    0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                    0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00,
                    0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49,
                    0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82))
  list(robots = robots, gzip = gzip_bytes(robots), image = image)
}

gzip_bytes <- function(bytes) {
  path <- tempfile(fileext = ".gz")
  con <- gzfile(path, "wb")
  writeBin(bytes, con)
  close(con)
  on.exit(unlink(path))
  readBin(path, "raw", file.size(path))
}

server_app <- function() {
  app <- webfakes::new_app()
  bodies <- server_bodies()
  app$locals$bodies <- bodies
  app$locals$gzipped <- gzip_bytes(bodies$gzip)
  app$locals$counts <- list()
  app$locals$active <- 0L
  app$locals$max_active <- 0L

  answer <- handler
  environment(answer) <- baseenv()
  app$get(webfakes::new_regexp("^/"), answer)
  app
}

# Runs in the server process: it uses base R and its arguments only.
handler <- function(req, res) {
  locals <- req$app$locals
  host <- req$get_header("Host")
  name <- sub("\\.localhost(:[0-9]+)?$", "", host)
  port <- sub("^.*:", "", host)
  path <- req$path
  # The first visit of a request (a delayed handler runs twice).
  if (is.null(res$locals$seen)) {
    res$locals$seen <- TRUE
    before <- locals$counts[[name]]
    locals$counts[[name]] <- if (is.null(before)) 1L else before + 1L
  }
  count <- locals$counts[[name]]
  send <- function(bytes) res$set_type("text/plain")$send(bytes)

  if (name %in% c("lf", "crlf", "bom", "latin1", "big") || startsWith(name, "intake-")) {
    return(send(locals$bodies[[name]]))
  }
  if (name == "gzip") {
    if (!any(grepl("gzip", req$get_header("Accept-Encoding")))) {
      return(res$set_status(406L)$send("gzip only"))
    }
    res$set_header("Content-Encoding", "gzip")
    return(send(locals$gzipped))
  }
  if (grepl("^status-[0-9]+$", name)) {
    return(res$set_status(as.integer(sub("status-", "", name)))$send("an error page\n"))
  }
  if (name == "agent") {
    return(send(charToRaw(sprintf("# %s\n", req$get_header("User-Agent")))))
  }
  # redirect-CODE-N: N redirects with status CODE, then a body that names
  # the hop. Location alternates between an absolute URL, an absolute
  # path and a relative path, which the client resolves.
  if (grepl("^redirect-[0-9]+-[0-9]+$", name)) {
    parts <- strsplit(name, "-")[[1L]]
    code <- as.integer(parts[2L])
    n <- as.integer(parts[3L])
    hop <- if (path == "/robots.txt") 0L else as.integer(sub("^.*/hop-", "", path))
    if (hop == n) return(send(charToRaw(sprintf("# hop %d\nUser-agent: *\nDisallow: /x\n", hop))))
    nxt <- hop + 1L
    location <- switch(nxt %% 3L + 1L,
                       sprintf("http://%s/deep/hop-%d", host, nxt),
                       sprintf("/deep/hop-%d", nxt),
                       sprintf("hop-%d", nxt))
    return(res$set_status(code)$set_header("Location", location)$send(""))
  }
  if (name == "loop") {
    to <- if (path == "/robots.txt") "/elsewhere" else "/robots.txt"
    return(res$set_status(302L)$set_header("Location", to)$send(""))
  }
  if (name == "moved") {
    return(res$set_status(301L)$set_header(
      "Location", sprintf("http://lf.localhost:%s/robots.txt", port))$send(""))
  }
  if (name == "nolocation") return(res$set_status(302L)$send(""))
  if (name == "slow") {
    if (is.null(res$locals$waited)) {
      res$locals$waited <- TRUE
      return(res$delay(2))
    }
    return(send(locals$bodies$lf))
  }
  # fN: redirected to one host, where requests are held for a while so
  # that the most open at once can be counted.
  if (grepl("^f[0-9]+$", name)) {
    return(res$set_status(302L)$set_header(
      "Location", sprintf("http://127.0.0.1:%s/funnel/%s", port, name))$send(""))
  }
  if (startsWith(path, "/funnel/")) {
    if (is.null(res$locals$held)) {
      res$locals$held <- TRUE
      locals$active <- locals$active + 1L
      locals$max_active <- max(locals$max_active, locals$active)
      return(res$delay(0.3))
    }
    locals$active <- locals$active - 1L
    return(send(charToRaw(sprintf("# from %s\n", sub("^/funnel/", "", path)))))
  }
  if (path == "/max-active") {
    out <- locals$max_active
    locals$max_active <- 0L
    return(send(charToRaw(as.character(out))))
  }
  if (path == "/count") {
    n <- locals$counts[[req$query$name]]
    return(send(charToRaw(as.character(if (is.null(n)) 0L else n))))
  }
  # counter: a body that changes with every request; flaky: a body
  # first, then a server error.
  if (name == "counter") return(send(charToRaw(sprintf("Disallow: /n%d\n", count))))
  if (name == "flaky") {
    if (count == 1L) return(send(locals$bodies$lf))
    return(res$set_status(503L)$send(""))
  }
  res$set_status(404L)$send("")
}

# The server for this test run, started on first use; skips without
# webfakes or with a libcurl that would ask a resolver for .localhost names.
robots_server <- function() {
  testthat::skip_if_not_installed("webfakes")
  testthat::skip_if_not(utils::compareVersion(curl::curl_version()$version, "7.78.0") >= 0,
                        "libcurl resolves *.localhost itself from 7.78.0 on")
  if (is.null(server_state$process)) {
    server_state$process <- webfakes::local_app_process(
      server_app(),
      # The timeout test leaves a broken connection behind, which the error
      # log would report at the end of every run.
      opts = webfakes::server_opts(interfaces = "127.0.0.1", num_threads = 8L,
                                   error_log_file = FALSE),
      .local_envir = testthat::teardown_env()
    )
  }
  server_state$process
}
server_state <- new.env(parent = emptyenv())

server_port <- function() sub("^.*:([0-9]+)/?$", "\\1", robots_server()$url())

site <- function(name) sprintf("http://%s.localhost:%s", name, server_port())

# Asks the server itself (not through robots_fetch()).
server_get <- function(path) {
  rawToChar(curl::curl_fetch_memory(paste0(robots_server()$url(), sub("^/", "", path)))$content)
}

# robots_fetch() with the defaults the tests want: no cache, no progress,
# short timeouts.
fetch <- function(urls, ...) {
  args <- utils::modifyList(list(cache = "none", progress = FALSE, timeout = 5), list(...))
  do.call(robots_fetch, c(list(urls), args))
}
