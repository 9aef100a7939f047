# A site whose robots.txt changes between fetches: A, A, B, a 503, A.
history_app <- function() {
  app <- webfakes::new_app()
  app$locals$n <- 0L
  serve <- function(req, res) {
    req$app$locals$n <- req$app$locals$n + 1L
    n <- req$app$locals$n
    body <- c("User-agent: *\nDisallow: /cart\n", "User-agent: *\nDisallow: /cart\n",
              "User-agent: *\nDisallow: /\n", NA, "User-agent: *\nDisallow: /cart\n")[min(n, 5L)]
    if (is.na(body)) return(res$set_status(503L)$send("down"))
    res$set_type("text/plain")$send(body)
  }
  environment(serve) <- baseenv()
  app$get("/robots.txt", serve)
  app
}

test_that("each new version is kept once, and two of them are compared", {
  server <- webfakes::local_app_process(history_app(),
                                        opts = webfakes::server_opts(interfaces = "127.0.0.1"))
  site <- sub("/$", "", server$url())
  dir <- withr::local_tempdir()
  for (i in 1:5) robots_fetch(site, cache = "none", history = dir)
  h <- robots_history(dir)
  expect_s3_class(h, "robots_history")
  expect_identical(h$version, 1:4)
  expect_identical(h$status, c("ok", "ok", "unreachable", "ok"))
  expect_identical(h$http_status, c(200L, 200L, 503L, 200L))
  expect_identical(unique(h$site), site)
  expect_true(all(diff(as.double(h$fetched_at)) >= 0))
  # Bytes are stored once per distinct body: versions 1 and 4 share theirs.
  expect_identical(h$path[[1]], h$path[[4]])
  expect_true(is.na(h$path[[3]]))
  expect_length(list.files(file.path(dir, list.files(dir), "bodies")), 2L)
  expect_identical(readBin(h$path[[2]], "raw", 100), charToRaw("User-agent: *\nDisallow: /\n"))
  # A version is a file for every verdict function.
  v <- robots_history_read(h[3, ])
  expect_identical(v$status, "unreachable")
  expect_identical(rep_allowed(robots_history_read(h[2, ]), "/x"), FALSE)
  ch <- robots_changes(h[1, ], h[2, ], c("/", "/cart", "/x"), readings = "rep")
  expect_identical(ch$url, c("/", "/x"))
  expect_identical(ch$cause_text, c("Disallow: /", "Disallow: /"))
  ch <- robots_changes(h[3, ], h[4, ], c("/", "/cart"), readings = "rep")
  expect_identical(ch$url, "/")
  expect_identical(ch$old_status, "unreachable")
  # A cached answer is the same version: nothing is added.
  robots_fetch(site, history = dir)
  robots_fetch(site, history = dir)
  expect_identical(nrow(robots_history(dir)), 4L)
  expect_identical(nrow(robots_history(dir, site = paste0(site, "/any/page"))), 4L)
  expect_identical(nrow(robots_history(dir, site = "https://other.example")), 0L)
  robots_cache_clear()
})

test_that("versions added by hand, and arguments checked", {
  dir <- file.path(withr::local_tempdir(), "new", "folder")
  expect_identical(nrow(robots_history(dir)), 0L)
  one <- structure(list(bytes = as.raw(c(0xef, 0xbb, 0xbf, 0x41, 0x0d, 0x0a, 0xe9)),
                        source = "https://a.example/robots.txt", status = "ok"), class = "robots")
  robots_history_add(one, dir)
  h <- robots_history(dir)
  # The bytes exactly as they came.
  expect_identical(as.raw(robots_history_read(h)), one$bytes)
  expect_identical(h$size, 7)
  expect_error(robots_history_read(robots_history(dir)[0, ]), "`version` must be one version")
  expect_error(robots_changes(rbind(h, h), h, "/"), "`old` must be one version")
  expect_error(robots_history_add("x", dir), "`sites` must be robots objects")
  local <- structure(list(bytes = raw(0), source = "robots.txt", status = "ok"), class = "robots")
  expect_error(robots_history_add(local, dir), "its site is not known")
  file <- withr::local_tempfile()
  writeLines("x", file)
  expect_error(robots_fetch("https://a.example", history = file), "`history` must be a folder")
  expect_error(robots_history(file), "`history` must be a folder")
})
