test_that("request targets, the same from both routines", {
  cases <- matrix(c(
    "scheme://host", "/",
    "scheme://host/", "/",
    "scheme://host?q=1", "/?q=1",
    "scheme://host/a/b?c=d#top", "/a/b?c=d",
    "scheme://host#x/y", "/",
    "scheme://host//a/./b", "//a/./b",
    "scheme:///p", "/p",
    "scheme://host;p=1/x", "/x",
    "://host/p", "/p",
    "scheme://us/er@host/p", "/er@host/p",
    "scheme://host/%7e?x=%41", "/%7e?x=%41",
    "host/path", NA,
    "/path", NA,
    "", NA,
    "NA", NA,
    "a#b://host/p", NA
  ), ncol = 2, byrow = TRUE)
  for (i in seq_len(nrow(cases))) {
    url <- cases[i, 1]
    expected <- cases[i, 2]
    expect_identical(call_routine("extract_request_target_", url), expected, info = url)
    expect_identical(call_routine("bing_extract_request_target_", url), expected, info = url)
  }
  expect_identical(call_routine("extract_request_target_", NA_character_), NA_character_)
  expect_identical(Encoding(call_routine("extract_request_target_", "s://h/caf\u00e9")), "UTF-8")
})

test_that("one rule for URL inputs: every reading reads each input the same way", {
  # input, target, whether the input is a guess (warned about)
  cases <- matrix(c(
    "https://a.example/private/x?q#f", "/private/x?q", FALSE,
    "https://a.example", "/", FALSE,
    "https://a.example?q=1", "/?q=1", FALSE,
    "https://a.example//private", "//private", FALSE,
    "//a.example/private/x", "/private/x", FALSE,
    "/private/x#frag", "/private/x", FALSE,
    "/", "/", FALSE,
    "a.example/private/x", "/private/x", TRUE,
    "a.example:8080/private/x", "/private/x", TRUE,
    "a.example", "/", TRUE,
    "private/x", "/x", TRUE,
    "", "/", TRUE
  ), ncol = 3, byrow = TRUE)
  body <- paste0("User-agent: *\nDisallow: /private\n\n",
                 "User-agent: Yandex\nDisallow: /private\n\n",
                 "User-agent: bingbot\nDisallow: /private\n")
  for (i in seq_len(nrow(cases))) {
    url <- cases[i, 1]
    guess <- cases[i, 3] == "TRUE"
    read <- function(expr) {
      if (guess) expect_warning(expr, "read as host and path") else expect_silent(expr)
    }
    read(target <- request_target(url))
    expect_identical(target, cases[i, 2], info = url)
    read(rows <- robots_verdicts(body, url, c("*", "Yandex", "bingbot")))
    rows <- rows[rows$status == "evaluated", ]
    expect_identical(nrow(rows), 5L, info = url)
    expect_identical(unique(rows$target), cases[i, 2], info = url)
    # The REP reading for every name, and the two others for theirs, agree.
    expect_length(unique(rows$allowed), 1L)
    expect_identical(unique(rows$allowed), !startsWith(cases[i, 2], "/private"), info = url)
  }
})

test_that("request_target() is vectorised, keeps NA and raw bytes, and warns once", {
  expect_warning(out <- request_target(c("https://h/a?b", NA, "h/a", "h/b")),
                 "2 inputs without a scheme .* \"h/a\".* \"/a\"")
  expect_identical(out, c("/a?b", NA, "/a", "/b"))
  expect_identical(request_target(character()), character())
  expect_error(request_target(1), "`urls` must be a character vector")
  expect_identical(call_routine("request_targets_", list(charToRaw("//h/\xff"))),
                   list(as.raw(c(0x2f, 0xff))))
  expect_identical(call_routine("url_guesses_", c("/a", "h/a", NA, "x://y", "1://y")), c(2, 5))
})

test_that("a data frame given as URLs names the column to pass", {
  frame <- data.frame(id = 1:2, url = c("https://a.example/", "https://a.example/x"))
  expect_error(rep_verdicts("User-agent: *\nDisallow: /x\n", frame),
               "not a data frame: pass one of its columns, such as `urls\\$url`")
})

test_that("pairing by site finds each URL's file as its origin names it, over many sites", {
  # More distinct authorities than the native pass keeps (so that they
  # replace one another), each written several ways that name the same
  # origin or none, in a shuffled order.
  hosts <- sprintf("h%04d.example", 1:5000)
  forms <- c("https://%s/a", "HTTPS://%s/b?x", "https://%s:443/c", "https://u:p@%s/d",
             "https://%s?q", "https://%s#f", "https://%s", " https://%s/e ", "http://%s/f",
             "https://%s:8443/g", "ftp://%s/h", "https:/%s/i", "%s/j")
  urls <- as.vector(outer(forms, hosts, function(f, h) sprintf(f, h)))
  set.seed(3)
  urls <- c(sample(urls), "/path", NA)
  origins <- c(sprintf("https://h%04d.example", c(7, 4999, 12)), "http://h0007.example",
               "https://h0012.example:8443")
  expected <- match(ruleward:::url_origins_or_na(urls), origins)
  expected[is.na(ruleward:::url_origins_or_na(urls))] <- 0L
  expect_identical(ruleward:::native_url_sites(urls, origins), expected)
  expect_true(all(c(0L, NA, seq_along(origins)) %in% expected))
})
