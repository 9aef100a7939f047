# No byte is changed on the way in: a body or a URL given as a string that
# is not UTF-8 text (Latin-1 or windows-1252 bytes, with or without a
# declared encoding, or marked "bytes") reaches the readings byte for byte,
# and every answer equals the answer for the same bytes given as raw
# vectors. Small fixtures always run; the real Latin-1 and windows-1252
# files of the shared corpus run when it is there.

# Every form a body can take, all holding `bytes`.
body_forms <- function(bytes, env = parent.frame()) {
  text <- rawToChar(bytes)
  path <- tempfile(fileext = ".txt")
  writeBin(bytes, path)
  withr::defer(unlink(path), envir = env)
  list(
    raw = bytes,
    string = text,
    marked_bytes = `Encoding<-`(text, "bytes"),
    marked_latin1 = `Encoding<-`(text, "latin1"),
    text = robots_read(I(text)),
    file = robots_read(path),
    # A declared encoding, right or wrong, changes nothing: the connection
    # is read in binary.
    connection_latin1 = robots_read(file(path, encoding = "latin1")),
    connection_utf8 = robots_read(file(path, encoding = "UTF-8")),
    connection_cp1252 = robots_read(file(path, encoding = "CP1252"))
  )
}

# Every form a URL vector can take: a list of raw vectors, and strings
# without a declared encoding, marked "bytes" and marked Latin-1.
url_forms <- function(urls) {
  text <- vapply(urls, rawToChar, "")
  list(raw = urls, string = text, marked_bytes = `Encoding<-`(text, "bytes"),
       marked_latin1 = `Encoding<-`(text, "latin1"))
}

without <- function(x, columns) x[setdiff(names(x), columns)]

# The bytes of a URL column, whether the URLs came as text or as raw vectors.
url_bytes <- function(urls) lapply(urls, function(u) if (is.raw(u)) u else charToRaw(u))

latin1_body <- charToRaw(paste0("User-agent: examplebot\xe9\nDisallow: /caf\xe9\n",
                                 "Allow: /caf\xe9/menu\n\nUser-agent: *\nDisallow: /\xe0-propos\n"))
# 0x80 (euro sign), 0x92 (right quote) and 0x96 (en dash) are windows-1252
# letters and C1 controls in Latin-1; none is UTF-8.
cp1252_body <- as.raw(c(charToRaw("# Robots"), 0x92,
                        charToRaw(" rules\nUser-agent: *\nDisallow: /"), 0x80,
                        charToRaw("uro\nAllow: /a"), 0x96, charToRaw("b\n")))

test_that("the fixtures are not UTF-8", {
  for (b in list(latin1_body, cp1252_body)) expect_false(validUTF8(rawToChar(b)))
})

test_that("a body reaches every reading byte for byte, whatever form it takes", {
  cases <- list(
    list(body = latin1_body, agent = "examplebot",
         rep_urls = c("/caf%E9", "/caf%E9/menu", "/%E0-propos"),
         raw_targets = list(charToRaw("/caf\xe9"), charToRaw("/caf\xe9/menu"),
                            charToRaw("/\xe0-propos"))),
    list(body = cp1252_body, agent = "otherbot", rep_urls = c("/%80uro", "/a%96b", "/x"),
         raw_targets = list(as.raw(c(0x2f, 0x80, charToRaw("uro"))),
                            as.raw(c(charToRaw("/a"), 0x96, 0x62)), charToRaw("/x")))
  )
  for (case in cases) {
    ref <- list(
      rep = rep_verdicts(case$body, case$rep_urls, case$agent),
      yandex = yandex_verdicts(case$body, case$raw_targets, "Yandex", raw = TRUE),
      bing = bing_verdicts(case$body, case$raw_targets, "bingbot", raw = TRUE),
      directives = rep_directives(case$body),
      validate = rep_validate(case$body),
      sitemaps = robots_sitemaps(case$body),
      diagnostics = robots_diagnostics(case$body),
      explain = lapply(unclass(robots_explain(case$body, "/x")), `[[`, "lines"))
    for (form in names(forms <- body_forms(case$body))) {
      body <- forms[[form]]
      got <- list(
        rep = rep_verdicts(body, case$rep_urls, case$agent),
        yandex = yandex_verdicts(body, case$raw_targets, "Yandex", raw = TRUE),
        bing = bing_verdicts(body, case$raw_targets, "bingbot", raw = TRUE),
        directives = rep_directives(body),
        validate = rep_validate(body),
        sitemaps = robots_sitemaps(body),
        diagnostics = robots_diagnostics(body),
        explain = lapply(unclass(robots_explain(body, "/x")), `[[`, "lines"))
      expect_identical(as_bytes(got), as_bytes(ref), info = form)
      expect_identical(rep_compile(body)$bytes, case$body, info = form)
    }
  }

  # And the raw answers are the right ones: the REP reading escapes the high
  # bytes of its patterns, the other two match the bytes as they are.
  rep <- rep_verdicts(latin1_body, c("/caf%E9", "/caf%E9/menu", "/%E0-propos"), "examplebot")
  expect_identical(rep$allowed, c(FALSE, TRUE, TRUE))
  expect_identical(rep$rule, c("/caf%E9", "/caf%E9/menu", NA))
  yandex <- yandex_verdicts(latin1_body, list(charToRaw("/caf\xe9"), charToRaw("/caf\xe9/menu")),
                            "Yandex", raw = TRUE)
  expect_identical(yandex$allowed, c(TRUE, TRUE))  # Yandex reads only the * group
  bing <- bing_verdicts(cp1252_body, list(as.raw(c(0x2f, 0x80, charToRaw("uro")))), raw = TRUE)
  expect_identical(bing$allowed, FALSE)
  expect_identical(bing$line, 3L)
  expect_identical(bing$rule, NA_character_)  # not UTF-8 text: only as bytes
  expect_identical(bing$rule_raw, list(as.raw(c(0x2f, 0x80, charToRaw("uro")))))
  ua <- rep_directives(latin1_body)$value[1]
  expect_identical(Encoding(ua), "bytes")
  expect_identical(charToRaw(ua), charToRaw("examplebot\xe9"))
})

test_that("URLs and crawler names given as strings keep their bytes", {
  targets <- list(charToRaw("/caf\xe9"), charToRaw("/caf\xe9/menu"), charToRaw("/\xe0-propos"),
                  charToRaw("https://h.example/caf\xe9?q=\xe9#\xe9"))
  forms <- url_forms(targets)
  for (reading in list(yandex_verdicts, bing_verdicts)) {
    ref <- reading(latin1_body, targets, raw = TRUE)
    for (form in names(forms)) {
      got <- reading(latin1_body, forms[[form]], raw = TRUE)
      # The target column holds text only where the bytes are UTF-8; the
      # exact bytes are in target_raw.
      expect_identical(as_bytes(without(got, c("url", "target"))),
                       as_bytes(without(ref, c("url", "target"))), info = form)
      expect_identical(url_bytes(got$url), targets, info = form)
      # The target of the absolute URL, cut from the text, keeps the URL's
      # bytes and declared encoding.
      if (form != "raw") {
        target <- got$target[4]
        expect_identical(charToRaw(target), charToRaw("/caf\xe9?q=\xe9"), info = form)
        expect_identical(Encoding(target), Encoding(forms[[form]][4]), info = form)
      }
    }
  }
  rep_urls <- list(charToRaw("/caf%E9"), charToRaw("/caf\xe9"), charToRaw("/%E0-propos"))
  ref <- rep_verdicts(latin1_body, rep_urls, "examplebot")
  for (form in names(forms <- url_forms(rep_urls))) {
    got <- rep_verdicts(latin1_body, forms[[form]], "examplebot")
    expect_identical(as_bytes(without(got, c("url", "target"))),
                     as_bytes(without(ref, c("url", "target"))), info = form)
    expect_identical(url_bytes(got$url), rep_urls, info = form)
  }

  # A crawler name with the Latin-1 byte of its group: the same answer in
  # every declared encoding (and a warning: no product token holds a byte
  # outside ASCII).
  names <- url_forms(list(charToRaw("examplebot\xe9")))[-1]  # text forms only
  answers <- lapply(names, function(agent) {
    expect_warning(out <- rep_verdicts(latin1_body, "/caf%E9", agent), "not a product token")
    without(out, "agent")
  })
  for (form in names(answers)) expect_identical(answers[[form]], answers$string, info = form)
  for (agent in names) {
    expect_identical(charToRaw(rep_explain(latin1_body, "/caf%E9", agent)$verdict$agent),
                     charToRaw("examplebot\xe9"))
  }
})

test_that("request targets keep the bytes and the declared encoding of their URL", {
  url <- "https://h.example/caf\xe9?q=\xe9#top"
  for (encoding in c("unknown", "latin1", "bytes")) {
    got <- request_target(c(`Encoding<-`(url, encoding), "https://h/a", NA))
    expect_identical(lapply(got[1:2], charToRaw),
                     list(charToRaw("/caf\xe9?q=\xe9"), charToRaw("/a")), info = encoding)
    expect_identical(Encoding(got[1]), encoding, info = encoding)
    expect_identical(got[3], NA_character_)
  }
  # UTF-8 text goes through the routine and comes back marked UTF-8.
  expect_identical(request_target("https://h/caf\u00e9"), "/caf\u00e9")

  # The vectorised, byte-exact routine gives the same targets as text and as
  # raw bytes; for URLs with a scheme, the same as the one-URL routine.
  cases <- c("scheme://host", "scheme://host/", "scheme://host?q=1", "scheme://host/a/b?c=d#top",
             "scheme://host#x/y", "scheme://host//a/./b", "scheme:///p", "scheme://us/er@host/p",
             "scheme://host/%7e?x=%41", "s://h/?#", "s://h?/x", "//host/p", "/path#f")
  expected <- c("/", "/", "/?q=1", "/a/b?c=d", "/", "//a/./b", "/p", "/er@host/p", "/%7e?x=%41",
                "/?", "/?/x", "/p", "/path")
  expect_identical(request_target(cases), expected)
  with_scheme <- 1:11
  expect_identical(vapply(cases[with_scheme], function(u) call_routine("extract_request_target_", u),
                          "", USE.NAMES = FALSE), expected[with_scheme])
  raw_targets <- call_routine("request_targets_", lapply(cases, charToRaw))
  expect_identical(vapply(raw_targets, rawToChar, ""), expected)
})

test_that("a text-mode connection says its text may have been re-encoded", {
  path <- tempfile(fileext = ".txt")
  on.exit(unlink(path))
  writeBin(latin1_body, path)
  con <- file(path, "r", encoding = "latin1")
  on.exit(close(con), add = TRUE)
  expect_warning(obj <- robots_read(con), "re-encoded from the connection's `encoding`",
                 fixed = TRUE)
  # R turned the Latin-1 bytes into UTF-8; the warning is the only sign.
  expect_true(validUTF8(rawToChar(obj$bytes)))
  expect_false(identical(obj$bytes, latin1_body))
})

# The real files: robots.txt bodies of the shared corpus that are not UTF-8,
# hold no NUL byte and have a User-agent line. A byte from 0x80 to 0x9F
# marks windows-1252 (those are C1 controls in Latin-1); other files with
# high bytes are taken as Latin-1.
corpus_legacy_files <- function(dir) {
  paths <- list.files(dir, pattern = "\\.txt$", full.names = TRUE)
  found <- list(latin1 = character(), cp1252 = character())
  for (p in paths) {
    b <- readBin(p, "raw", file.size(p))
    if (any(b == as.raw(0L)) || validUTF8(rawToChar(b))) next
    if (!grepl("(^|\n)[ \t]*user-agent[ \t]*:", rawToChar(b), ignore.case = TRUE,
               useBytes = TRUE)) next
    kind <- if (any(b >= as.raw(0x80) & b <= as.raw(0x9f))) "cp1252" else "latin1"
    found[[kind]] <- c(found[[kind]], p)
  }
  found
}

test_that("the corpus's Latin-1 and windows-1252 files are read byte for byte", {
  dir <- corpus_dir()
  skip_if(is.null(dir), "the shared robots.txt corpus is not here")
  files <- corpus_legacy_files(dir)
  expect_gt(length(files$latin1), 0L)
  expect_gt(length(files$cp1252), 0L)
  checked_rules <- 0L
  for (path in unlist(files)) {
    bytes <- readBin(path, "raw", file.size(path))
    # Questions from the file itself: the targets of its own rules, with
    # their high bytes as they are (Yandex, Bing) and escaped (REP).
    directives <- rep_directives(bytes)
    rules <- directives$value[directives$type %in% c("allow", "disallow") &
                                startsWith(directives$value, "/")]
    rep_urls <- c("/", head(unique(rules), 20))
    lines <- strsplit(rawToChar(bytes), "\n", fixed = TRUE, useBytes = TRUE)[[1]]
    values <- sub("^[ \t]*(dis)?allow[ \t]*:[ \t]*([^ \t#\r]*).*$", "\\2",
                  grep("^[ \t]*(dis)?allow[ \t]*:[ \t]*/", lines, ignore.case = TRUE,
                       value = TRUE, useBytes = TRUE), ignore.case = TRUE, useBytes = TRUE)
    raw_targets <- c(list(charToRaw("/")), lapply(head(unique(values), 20), charToRaw))
    ref <- list(
      rep = rep_verdicts(bytes, rep_urls, c("examplebot", "*")),
      yandex = yandex_verdicts(bytes, raw_targets, "Yandex", raw = TRUE),
      bing = bing_verdicts(bytes, raw_targets, "bingbot", raw = TRUE),
      validate = rep_validate(bytes))
    forms <- body_forms(bytes)
    for (form in names(forms)) {
      body <- forms[[form]]
      got <- list(
        rep = rep_verdicts(body, rep_urls, c("examplebot", "*")),
        yandex = yandex_verdicts(body, raw_targets, "Yandex", raw = TRUE),
        bing = bing_verdicts(body, raw_targets, "bingbot", raw = TRUE),
        validate = rep_validate(body))
      expect_identical(as_bytes(got), as_bytes(ref), info = paste(basename(path), form))
    }
    # A deciding rule's exact bytes are those of its line in the file.
    for (r in list(ref$yandex, ref$bing)) {
      decided <- which(!is.na(r$line))
      for (i in decided) {
        line <- charToRaw(lines[[r$line[i]]])
        expect_gt(length(grepRaw(r$rule_raw[[i]], line, fixed = TRUE)), 0L)
        checked_rules <- checked_rules + 1L
      }
    }
  }
  expect_gt(checked_rules, 0L)
})

test_that("answers holding bytes that are not UTF-8 text print", {
  url <- "/caf\xe9/x"
  for (form in list(url, `Encoding<-`(url, "bytes"), `Encoding<-`(url, "latin1"))) {
    body <- rawToChar(latin1_body)
    results <- list(
      rep_explain(latin1_body, form, "examplebot\xe9"),
      yandex_explain(`Encoding<-`(body, "bytes"), form),
      bing_explain(body, form),
      robots_explain(latin1_body, form),
      rep_verdicts(body, form, "examplebot"),
      yandex_verdicts(latin1_body, form, raw = TRUE),
      robots_compare(latin1_body, form),
      rep_directives(body),
      rep_validate(latin1_body),
      robots_read(I(body)),
      rep_compile(body))
    for (x in results) {
      expect_no_error(utils::capture.output(print(x)))
    }
    # An explanation names the target with its odd byte shown, not dropped.
    head <- format(yandex_explain(latin1_body, form))[1]
    expect_match(head, "/caf<e9>/x", fixed = TRUE)
  }
})
