# Every real robots.txt of the shared corpus, compiled once, must answer as
# the per-URL routines do (they parse the body again for every URL): the
# same verdicts and lines for names the file does not mention, names it
# does (with other case and with a version), and URLs made from its own
# patterns. The package compiles for the RFC 9309 comparison and the
# per-URL routines compare byte for byte, so they are asked about the body
# and URLs already in the compared form (written here the plain way), and
# the robots.txt file is allowed by no line. Skipped without the corpus.

# The RFC 9309 form of ASCII text (patterns as the parser delivers them,
# URLs of ASCII bytes): escapes of unreserved characters decoded, the hex
# digits of the others upper-cased, in one pass from the left.
rfc_form <- function(x) {
  at <- gregexpr("%[0-9A-Fa-f]{2}", x)
  regmatches(x, at) <- lapply(regmatches(x, at), function(e) {
    ch <- vapply(strtoi(substr(e, 2L, 3L), 16L), function(v) rawToChar(as.raw(v)), "")
    ifelse(grepl("^[A-Za-z0-9._~-]$", ch), ch, toupper(e))
  })
  x
}

# The body itself when its patterns are in the compared form already (most
# are); else one with every directive the REP reading uses on its own line,
# each pattern in the compared form, the other lines empty.
rfc_body <- function(body, listed) {
  keep <- listed$type %in% c("user-agent", "allow", "disallow")
  rule <- listed$type %in% c("allow", "disallow")
  value <- ifelse(rule, rfc_form(listed$value), listed$value)
  if (identical(value, listed$value)) return(rawToChar(body))
  lines <- rep("", max(c(0L, listed$line)))
  lines[listed$line[keep]] <- paste0(listed$type[keep], ":", value[keep])
  paste(lines, collapse = "\n")
}

# Names worth asking a body: two it does not mention, and the product tokens
# of its User-agent lines, plain, upper-cased and with a version.
corpus_agents <- function(listed) {
  values <- listed$value[listed$type == "user-agent"]
  tokens <- unique(sub("^([A-Za-z_-]*).*$", "\\1", values, useBytes = TRUE))
  tokens <- utils::head(sample(tokens[nzchar(tokens)]), 3L)
  unique(c("otherbot", "examplebot/1.0", tokens,
           if (length(tokens)) c(toupper(tokens[[1]]), paste0(tokens[[1]], "/1.0"))))
}

# URLs from the body's own patterns (wildcards and anchors dropped, then
# extended or cut in half) and a few no rule was written for.
corpus_urls <- function(listed, n_patterns) {
  patterns <- listed$value[listed$type %in% c("allow", "disallow")]
  bare <- gsub("[*$]", "", utils::head(sample(patterns), n_patterns))
  bare <- ifelse(startsWith(bare, "/"), bare, paste0("/", bare))
  suffix <- sample(c("", "x", "/", ".html", "?a=1", "/index.html"), length(bare), TRUE)
  random <- vapply(1:3, function(i) paste(sample(letters, 6L, TRUE), collapse = ""), "")
  c("/", "https://site.example/", "https://site.example/wp-admin/x#f", paste0("/", random),
    paste0("https://site.example", bare, suffix), substr(bare, 1L, (nchar(bare) + 1L) %/% 2L))
}

test_that("compiled policies answer as the per-URL routines on every corpus file", {
  dir <- corpus_dir()
  skip_if(is.null(dir), "the shared robots.txt corpus is not here")
  paths <- list.files(dir, pattern = "\\.txt$", full.names = TRUE)
  expect_gt(length(paths), 1000)
  set.seed(20240611)
  bad <- character()
  compared <- 0
  for (path in paths) {
    body <- readBin(path, "raw", file.size(path))
    listed <- call_routine("rep_directives_raw_", body)
    agents <- corpus_agents(listed)
    # The per-URL routines parse the whole body for every URL.
    n_patterns <- if (length(body) > 2e5) 2L else if (length(body) > 2e4) 6L else 15L
    urls <- corpus_urls(listed, n_patterns)
    policy <- rep_compile(body)
    # They take text: a body with a NUL cannot be a string. Marked UTF-8, the
    # others reach them byte for byte, valid or not.
    text <- if (!any(body == as.raw(0))) rfc_body(body, listed)
    if (!is.null(text)) Encoding(text) <- "UTF-8"
    compared_urls <- rfc_form(urls)
    robots_txt <- grepl("^/robots\\.txt(\\?|$)", request_target(compared_urls))
    ok <- TRUE
    for (agent in agents) {
      got <- call_routine("rep_policy_query_", ruleward:::rep_policy_pointer(policy), urls, agent)
      if (!is.null(text)) {
        allowed <- call_routine("allowed_text_", text, compared_urls, agent)
        line <- call_routine("matching_line_text_", text, compared_urls, agent)
        allowed[robots_txt] <- TRUE
        line[robots_txt] <- 0L
        ok <- ok && identical(got$allowed, allowed) && identical(got$line, line)
        compared <- compared + length(urls)
      }
      # The rule is the deciding line's value as the listing gives it.
      decided <- got$line > 0L
      deciding_value <- listed$value[match(got$line[decided], listed$line)]
      ok <- ok && identical(got$rule[decided], deciding_value) && all(is.na(got$rule[!decided]))
    }
    if (!ok) bad <- c(bad, basename(path))
  }
  expect_identical(bad, character())
  expect_gt(compared, 50000)
})
