# Usage preferences in surveys: the columns per site and crawler, their
# counts over the survey's denominator, old folders, the plots.

usage_columns <- c("usage_train_ai", "usage_search", "signal_search", "signal_ai_input",
                   "signal_ai_train", "usage_other", "usage_lines", "usage_elsewhere",
                   "usage_status")

# One site per case; each body's lines are numbered from 1.
usage_sites <- function() {
  bodies <- c(
    # The drafts' own example.
    draft = paste("User-Agent: *", "Allow: /", "Disallow: /never/", "Content-Usage: train-ai=n",
                  "Content-Usage: /ai-ok/ train-ai=y", sep = "\n"),
    # Content-Signal beside it, a named group with its own line, and a
    # crawler named but disallowed at "/".
    signal = paste("User-agent: *", "Content-Signal: search=yes, ai-train=no",
                   "Disallow: /cart", "", "User-agent: GPTBot",
                   "Content-Usage: train-ai=n, search=y # no training", "Disallow: /", "",
                   "User-agent: CCBot", "Content-Usage: train-ai=y", "Allow: /", sep = "\n"),
    # A dictionary that does not parse, and labels no vocabulary defines.
    unparsed = paste("User-agent: *", "Content-Usage: Train-AI=n", "Content-Signal: ai-train=maybe",
                     "Allow: /", "", "User-agent: CCBot", "Content-Usage: tdm=n, train-ai=y",
                     "Content-Signal: ai-train=no, bots=yes", "Allow: /", sep = "\n"),
    # "/" disallowed, a path the crawler may fetch says otherwise.
    closed = paste("User-agent: *", "Disallow: /", "Allow: /open/",
                   "Content-Usage: /open/ train-ai=n", sep = "\n"),
    # The only other path is one the crawler may not fetch.
    never = paste("User-agent: *", "Disallow: /never/", "Content-Usage: train-ai=n",
                  "Content-Usage: /never/ train-ai=y", sep = "\n"),
    # A wildcard path, and one saying the same as "/".
    wildcard = paste("User-agent: *", "Allow: /", "Content-Usage: train-ai=n",
                     "Content-Usage: /*.pdf$ train-ai=y", "Content-Usage: /docs/ train-ai=n",
                     sep = "\n"),
    same = paste("User-agent: *", "Allow: /", "Content-Usage: train-ai=n",
                 "Content-Usage: /docs/ train-ai=n", sep = "\n"),
    plain = "User-agent: *\nDisallow: /private/\n")
  data.frame(site = paste0(names(bodies), ".example"), body = unname(bodies),
             stringsAsFactors = FALSE)
}

usage_agents <- c("otherbot", "GPTBot", "CCBot", "bingbot")

usage_survey <- function(...) {
  robots_survey(usage_sites(), agent = usage_agents, paths = c("/", "/cart"), ...)
}

test_that("survey rows state each crawler's preferences at / and whether a path says otherwise", {
  res <- usage_survey()
  rep <- res[res$reading == "rep", ]
  got <- do.call(paste, c(unname(as.list(rep[c("site", "agent", usage_columns)])), sep = "|"))
  # site|agent|train-ai|search (Content-Usage)|search|ai-input|ai-train (Content-Signal)|
  # other labels|deciding lines|elsewhere|status
  expected <- c(
    "draft.example|otherbot|n|NA|NA|NA|NA||4|TRUE|evaluated",
    "draft.example|GPTBot|n|NA|NA|NA|NA||4|TRUE|evaluated",
    "draft.example|CCBot|n|NA|NA|NA|NA||4|TRUE|evaluated",
    "draft.example|bingbot|n|NA|NA|NA|NA||4|TRUE|evaluated",
    "signal.example|otherbot|NA|NA|y|NA|n||2|FALSE|evaluated",
    "signal.example|GPTBot|NA|NA|NA|NA|NA|||FALSE|disallowed",
    "signal.example|CCBot|y|NA|NA|NA|NA||10|FALSE|evaluated",
    "signal.example|bingbot|NA|NA|y|NA|n||2|FALSE|evaluated",
    "unparsed.example|otherbot|unknown|unknown|NA|NA|unknown||2 3|FALSE|evaluated",
    "unparsed.example|GPTBot|unknown|unknown|NA|NA|unknown||2 3|FALSE|evaluated",
    "unparsed.example|CCBot|y|NA|NA|NA|n|content-usage tdm=n, content-signal bots=y|7 8|FALSE|evaluated",
    "unparsed.example|bingbot|unknown|unknown|NA|NA|unknown||2 3|FALSE|evaluated",
    "closed.example|otherbot|NA|NA|NA|NA|NA|||TRUE|disallowed",
    "closed.example|GPTBot|NA|NA|NA|NA|NA|||TRUE|disallowed",
    "closed.example|CCBot|NA|NA|NA|NA|NA|||TRUE|disallowed",
    "closed.example|bingbot|NA|NA|NA|NA|NA|||TRUE|disallowed",
    "never.example|otherbot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "never.example|GPTBot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "never.example|CCBot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "never.example|bingbot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "wildcard.example|otherbot|n|NA|NA|NA|NA||3|TRUE|evaluated",
    "wildcard.example|GPTBot|n|NA|NA|NA|NA||3|TRUE|evaluated",
    "wildcard.example|CCBot|n|NA|NA|NA|NA||3|TRUE|evaluated",
    "wildcard.example|bingbot|n|NA|NA|NA|NA||3|TRUE|evaluated",
    "same.example|otherbot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "same.example|GPTBot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "same.example|CCBot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "same.example|bingbot|n|NA|NA|NA|NA||3|FALSE|evaluated",
    "plain.example|otherbot|NA|NA|NA|NA|NA|||FALSE|evaluated",
    "plain.example|GPTBot|NA|NA|NA|NA|NA|||FALSE|evaluated",
    "plain.example|CCBot|NA|NA|NA|NA|NA|||FALSE|evaluated",
    "plain.example|bingbot|NA|NA|NA|NA|NA|||FALSE|evaluated")
  expect_identical(got, expected)

  # The other readings do not read these lines, whatever their verdict.
  other <- res[res$reading != "rep", ]
  expect_true(all(other$usage_status == "not_read"))
  expect_true(all(is.na(as.matrix(other[setdiff(usage_columns, "usage_status")]))))

  # Column types as the empty survey has them.
  expect_identical(lapply(unclass(res)[usage_columns], typeof),
                   lapply(ruleward:::survey_empty_columns()[usage_columns], typeof))
})

test_that("the preferences at / are those rep_usage() gives for the same body, URL and crawler", {
  sites <- usage_sites()
  res <- usage_survey(readings = "rep")
  labels <- ruleward:::survey_usage_labels
  for (i in seq_len(nrow(sites))) {
    u <- rep_usage(sites$body[i], "/", usage_agents)
    for (j in seq_len(nrow(labels))) {
      want <- u[u$vocabulary == labels$vocabulary[j] & u$label == labels$label[j], ]
      row <- res[res$site == sites$site[i], ]
      expect_identical(row[[labels$column[j]]], want$preference,
                       info = paste(sites$site[i], labels$column[j]))
      expect_identical(row$usage_status, want$status, info = sites$site[i])
    }
  }
  # The labels the survey has a column for are those the reading defines.
  defined <- ruleward:::native_rep_policy_usage_lines(
    ruleward:::native_rep_policy_compile(raw(0)))$labels
  expect_identical(defined$vocabulary, labels$vocabulary)
  expect_identical(defined$label, labels$label)
})

test_that("sites not read, and sites answered without their rules, carry their status", {
  sites <- structure(list(a.example = fetched("", "unavailable"),
                          b.example = fetched("", "unreachable"),
                          c.example = fetched("")), class = "robots_list")
  res <- robots_survey(sites, agent = "otherbot", readings = "rep")
  expect_identical(res$usage_status, c("unavailable", "unreachable", "evaluated"))
  expect_identical(res$usage_train_ai, rep(NA_character_, 3))
  expect_identical(res$usage_elsewhere, c(NA, NA, FALSE))
})

test_that("surveys written to disk give the usage columns back as they were made", {
  skip_if_not_installed("nanoparquet")
  expected <- usage_survey()
  for (format in c("parquet", "csv")) {
    out <- file.path(withr::local_tempdir(), "survey")
    usage_survey(output = out, format = format, chunk_size = 3)
    expect_identical(survey_collect(out), expected, info = format)
  }
})

test_that("the usage counts share the access shares' denominator and intervals", {
  body <- function(...) paste(c("User-agent: *", ...), collapse = "\n")
  sites <- structure(list(
    a.example = fetched(body("Content-Usage: train-ai=n", "Allow: /")),
    b.example = fetched(body("Content-Usage: train-ai=n, search=y", "Disallow: /private/")),
    c.example = fetched(body("Content-Usage: train-ai=y", "Allow: /")),
    d.example = fetched(body("Content-Usage: train-ai=1", "Allow: /")),
    e.example = fetched(body("Disallow: /private/")),
    f.example = fetched(body("Content-Usage: train-ai=n", "Disallow: /")),
    g.example = fetched(body("Content-Usage: /x/ train-ai=y", "Content-Usage: train-ai=n",
                             "Allow: /")),
    h.example = fetched("", "unavailable"),
    i.example = fetched("", "unreachable")), class = "robots_list")
  res <- robots_survey(sites, agent = c("otherbot", "bingbot"), paths = c("/", "/private/"),
                       readings = c("rep", "bing"))
  s <- survey_summary(res, by = "usage")
  expect_identical(attr(s, "by"), "usage")
  # Only the reading that reads usage lines has rows: per crawler, one per
  # label each vocabulary defines.
  labels <- ruleward:::survey_usage_labels
  expect_identical(s$reading, rep("rep", 2 * nrow(labels)))
  expect_identical(s$agent, rep(c("otherbot", "bingbot"), each = nrow(labels)))
  expect_identical(paste(s$vocabulary, s$label)[1:5], paste(labels$vocabulary, labels$label))
  # The denominator is the access summary's.
  access <- survey_summary(res, by = "access")
  expect_identical(s$sites, rep(access$sites[access$reading == "rep"], each = nrow(labels)))
  got <- with(s[s$agent == "otherbot", ],
              paste(label, sites, crawlable, says_n, says_y, unstated, unknown, elsewhere,
                    allow_all, disallow_all, not_evaluated))
  # label, sites, crawlable, n, y, nothing, unknown, elsewhere, allow_all, disallow_all,
  # not_evaluated
  expect_identical(got, c("train-ai 7 6 3 1 1 1 1 1 1 0",
                          "search 7 6 0 1 5 0 1 1 1 0",
                          "search 7 6 0 0 6 0 1 1 1 0",
                          "ai-input 7 6 0 0 6 0 1 1 1 0",
                          "ai-train 7 6 0 0 6 0 1 1 1 0"))
  for (k in c("says_n", "says_y", "unstated", "unknown")) {
    expect_equal(s[[paste0(k, "_share")]], round(s[[k]] / s$sites, 3), info = k)
    ci <- vapply(seq_len(nrow(s)), function(i) binom.test(s[[k]][i], s$sites[i])$conf.int, c(0, 0))
    expect_equal(s[[paste0(k, "_low")]], round(ci[1, ], 3), info = k)
    expect_equal(s[[paste0(k, "_high")]], round(ci[2, ], 3), info = k)
  }

  # Over two crawls: the same counts, crawl by crawl.
  later <- sites
  later$c.example <- fetched(body("Content-Usage: train-ai=n", "Allow: /"))
  res_later <- robots_survey(later, agent = c("otherbot", "bingbot"), paths = c("/", "/private/"),
                             readings = c("rep", "bing"))
  trend <- survey_trend(list(before = res, after = res_later), by = "usage")
  expect_identical(levels(trend$crawl), c("before", "after"))
  first <- trend[trend$crawl == "before", setdiff(names(trend), "crawl")]
  rownames(first) <- NULL
  expect_equal(first, s, ignore_attr = TRUE)
  train <- trend[trend$agent == "otherbot" & trend$label == "train-ai", ]
  expect_identical(train$says_n, c(3L, 4L))
  expect_identical(train$says_y, c(1L, 0L))
  expect_identical(train$sites, c(7L, 7L))

  expect_error(survey_summary(res, by = "usage_only"), "`by` must be one of")
  expect_error(survey_changes(res, res_later, by = "usage"), "`by` must be one of")
})

test_that("a folder written before the usage columns collects, and says why it cannot count them", {
  skip_if_not_installed("nanoparquet")
  args <- list(usage_sites(), agent = c("otherbot", "GPTBot"), readings = "rep")
  expected <- do.call(robots_survey, args)
  empty <- ruleward:::survey_empty_columns()
  for (col in usage_columns) expected[[col]] <- rep(empty[[col]][NA_integer_], nrow(expected))
  for (format in c("parquet", "csv")) {
    out <- file.path(withr::local_tempdir(), "survey")
    do.call(robots_survey, c(args, list(output = out, format = format, chunk_size = 3)))
    # Each part as the version before wrote it: without the usage columns.
    survey_as_version(out, 3L, usage_columns)
    expect_identical(survey_collect(out), expected, info = format)
    expect_identical(survey_summary(out), survey_summary(expected), info = format)
    expect_error(survey_summary(out, by = "usage"), "made by an earlier version of ruleward")
    expect_error(survey_trend(list(a = out, b = expected), by = "usage"),
                 "`surveys\\$`a`` lacks")
  }
})

test_that("plots of usage counts and of their trend draw and return what they drew", {
  res <- usage_survey(readings = "rep")
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(res, by = "usage"), survey_summary(res, by = "usage", digits = NULL))
  trend <- survey_trend(list(a = res, b = res), by = "usage")
  expect_identical(withVisible(plot(trend))$visible, FALSE)
  expect_identical(plot(trend), trend)
})
