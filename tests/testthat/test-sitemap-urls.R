# A site whose robots.txt lists every kind of sitemap, served on 127.0.0.1:
# an index pointing at a gzip sitemap (and at one that is missing), a
# sitemap too large, a loop of indexes, a page that is not XML, a text
# sitemap and a relative Sitemap line.
sitemap_app <- function() {
  gz <- function(text) {
    path <- tempfile(fileext = ".gz")
    con <- gzfile(path, "wb")
    writeBin(charToRaw(text), con)
    close(con)
    on.exit(unlink(path))
    readBin(path, "raw", file.size(path))
  }
  urlset <- function(...) {
    paste0("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
           "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">", paste0(...),
           "</urlset>\n")
  }
  index <- function(...) {
    paste0("<?xml version=\"1.0\"?><sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">",
           paste0("<sitemap><loc>HOST", c(...), "</loc></sitemap>", collapse = ""), "</sitemapindex>")
  }
  app <- webfakes::new_app()
  app$locals$files <- list(
    "/robots.txt" = paste0("User-agent: *\nDisallow: /cart\n\nUser-agent: GPTBot\nDisallow: /products/\n\n",
                           "Sitemap: HOST/index.xml\nSitemap: HOST/big.xml\nSitemap: HOST/loop-a.xml\n",
                           "Sitemap: HOST/page.html\nSitemap: HOST/plain.txt\nSitemap: /relative.xml\n"),
    "/index.xml" = index("/products.xml.gz", "/missing.xml"),
    "/products.xml.gz" = gz(urlset(
      "<url><loc>HOST/products/socks</loc><lastmod>2026-12-01</lastmod></url>",
      "<url><loc> HOST/products/hats </loc></url>",
      "<url><loc>HOST/cart</loc><lastmod>2026-11-30T10:00:00Z</lastmod></url>")),
    "/big.xml" = urlset(paste(rep("<url><loc>HOST/x</loc></url>", 200), collapse = "\n")),
    "/loop-a.xml" = index("/loop-b.xml"),
    "/loop-b.xml" = index("/loop-a.xml"),
    "/page.html" = "<!DOCTYPE html><html><body><p>Not found<br></body></html>",
    "/plain.txt" = "HOST/about\n\nnot a URL\nHOST/cart/1\n")
  serve <- function(req, res) {
    body <- req$app$locals$files[[req$path]]
    if (is.null(body)) return(res$set_status(404L)$send("no such file"))
    host <- paste0("http://", req$get_header("Host"))
    if (is.raw(body)) {
      # The gzip file names its host as the others do: made per request.
      body <- memDecompress(body, "gzip", asChar = TRUE)
      body <- gsub("HOST", host, body, fixed = TRUE)
      path <- tempfile()
      con <- gzfile(path, "wb")
      writeBin(charToRaw(body), con)
      close(con)
      body <- readBin(path, "raw", file.size(path))
      unlink(path)
      return(res$set_type("application/x-gzip")$send(body))
    }
    res$set_type(if (grepl("html$", req$path)) "text/html" else "text/plain")$
      send(gsub("HOST", host, body, fixed = TRUE))
  }
  environment(serve) <- baseenv()
  app$get(webfakes::new_regexp("^/"), serve)
  app
}

test_that("every kind of sitemap is read, and every failure is a status", {
  skip_if_not_installed("xml2")
  server <- webfakes::local_app_process(sitemap_app(),
                                        opts = webfakes::server_opts(interfaces = "127.0.0.1"))
  base <- sub("/$", "", server$url())
  sites <- robots_fetch(base, cache = "none")
  found <- robots_sitemap_urls(sites, max_bytes = 4000, timeout = 30)
  expect_s3_class(found, "robots_sitemap_urls")
  maps <- attr(found, "sitemaps")
  expect_identical(sub(base, "", maps$sitemap, fixed = TRUE),
                   c("/index.xml", "/big.xml", "/loop-a.xml", "/page.html", "/plain.txt",
                     "/relative.xml", "/products.xml.gz", "/missing.xml", "/loop-b.xml",
                     "/loop-a.xml"))
  expect_identical(maps$status, c("ok", "too_large", "ok", "not_sitemap", "ok", "not_absolute",
                                  "ok", "http_error", "ok", "loop"))
  expect_identical(maps$kind, c("index", NA, "index", NA, "text", NA, "urlset", NA, "index", NA))
  expect_identical(maps$urls, c(2L, 0L, 1L, 0L, 2L, 0L, 3L, 0L, 1L, 0L))
  expect_identical(maps$http_status[c(2, 8)], c(200L, 404L))
  expect_identical(sub(base, "", maps$parent[7:10], fixed = TRUE),
                   c("/index.xml", "/index.xml", "/loop-a.xml", "/loop-b.xml"))
  expect_identical(maps$depth, c(1L, 1L, 1L, 1L, 1L, 1L, 2L, 2L, 2L, 3L))
  expect_match(maps$error[[4]], "root is <html>|not XML")
  # The URLs with their sitemap and lastmod, the gzip sitemap's among them.
  expect_identical(sub(base, "", found$url, fixed = TRUE),
                   c("/about", "/cart/1", "/products/socks", "/products/hats", "/cart"))
  expect_identical(found$lastmod, c(NA, NA, "2026-12-01", NA, "2026-11-30T10:00:00Z"))
  expect_identical(sub(base, "", found$sitemap, fixed = TRUE),
                   c(rep("/plain.txt", 2), rep("/products.xml.gz", 3)))
  expect_identical(unique(found$site), base)

  # The loop is cut where an index comes round again, however deep they may
  # nest; an index's sitemaps are not read below `max_depth`.
  deep <- robots_sitemap_urls(sites, max_bytes = 4000, max_depth = 9)
  expect_identical(attr(deep, "sitemaps")$status, maps$status)
  flat <- attr(robots_sitemap_urls(sites, max_bytes = 4000, max_depth = 1), "sitemaps")
  expect_identical(flat$status[7:9], rep("too_deep", 3))
  # Bounds on URLs and files.
  few <- robots_sitemap_urls(sites, max_urls = 2, max_files = 3)
  few_maps <- attr(few, "sitemaps")
  expect_identical(few_maps$status[1:4], c("ok", "too_many_urls", "ok", "file_limit"))
  expect_match(few_maps$error[[2]], "200 URLs, over the 2 kept")
  expect_identical(sum(few$sitemap == few_maps$sitemap[[2]]), 2L)

  # Which of them each crawler may not fetch, per reading.
  blocked <- robots_sitemap_blocked(found, c("*", "GPTBot"), c("rep", "bing"))
  expect_s3_class(blocked, "robots_sitemap_blocked")
  expect_identical(paste(sub(base, "", blocked$url, fixed = TRUE), blocked$agent),
                   c("/cart/1 *", "/products/socks GPTBot", "/products/hats GPTBot", "/cart *"))
  expect_identical(unique(blocked$reading), "rep")
  counts <- attr(blocked, "counts")
  expect_identical(counts$asked, c(5L, 0L, 5L, 0L))
  expect_identical(counts$blocked, c(2L, 0L, 2L, 0L))
  expect_match(capture.output(print(blocked))[[2]], "\\* +rep +2 of 5 blocked")
})

test_that("the time limit and unreachable sitemaps are statuses too", {
  site <- robots_read(I("Sitemap: http://127.0.0.1:9/a.xml\nSitemap: http://127.0.0.1:9/b.xml\n"))
  found <- robots_sitemap_urls(site, max_files = 1)
  maps <- attr(found, "sitemaps")
  expect_identical(maps$status, c("failed", "file_limit"))
  expect_false(is.na(maps$error[[1]]))
  expect_identical(nrow(found), 0L)
  expect_identical(nrow(robots_sitemap_blocked(found)), 0L)
  # Sitemaps not begun by the deadline are not begun at all.
  late <- ruleward:::read_site_sitemaps("http://127.0.0.1:9/a.xml", list(
    max_urls = 10, max_bytes = 10, max_files = 10, max_depth = 2, deadline = Sys.time() - 1,
    user_agent = "test"))
  expect_identical(late$maps$status, "time_limit")
  expect_error(robots_sitemap_urls(site, max_urls = 0), "`max_urls` must be")
  expect_error(robots_sitemap_urls(site, timeout = -1), "`timeout` must be")
  expect_error(robots_sitemap_urls(1), "`sites` must be")
})

test_that("sitemap bytes are read as XML, gzip or text", {
  parse <- function(x) ruleward:::sitemap_parse(if (is.raw(x)) x else charToRaw(x))
  got <- parse("\xef\xbb\xbf  <urlset><url><loc>https://a.example/</loc></url><url><lastmod>x</lastmod></url></urlset>")
  expect_identical(got[c("kind", "urls", "lastmod")],
                   list(kind = "urlset", urls = "https://a.example/", lastmod = NA_character_))
  expect_identical(parse("<urlset><url><loc>https://a.example/")$status, "not_sitemap")
  expect_identical(parse("<rss/>")$error, "XML whose root is <rss>")
  expect_identical(parse("https://a.example/1\r\nhttps://a.example/2")$urls,
                   c("https://a.example/1", "https://a.example/2"))
  expect_identical(parse("hello")$status, "not_sitemap")
  # An XML file's entities are not fetched.
  ext <- paste0("<?xml version=\"1.0\"?><!DOCTYPE u [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]>",
                "<urlset><url><loc>https://a.example/&e;</loc></url></urlset>")
  expect_identical(parse(ext)$urls, "https://a.example/")
})
