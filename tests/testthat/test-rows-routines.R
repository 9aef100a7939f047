# yandex_rows_ and bing_rows_ answer the rows of the batch routines through
# policies prepared once per (body, agent): same answers, byte-exact names
# and targets, and the raw columns only on request.

rows_columns <- c("status", "allowed", "line", "rule", "rule_type", "decided_by")

yandex_rows <- function(...) call_routine("yandex_rows_", ...)
bing_rows <- function(...) call_routine("bing_rows_", ...)

# Bodies and rows that reach every status and source of both readings.
rows_bodies <- raw_of(
  "User-agent: *\nDisallow: /private\nAllow: /private/open\n",
  "User-agent: Yandex\nUser-agent: bingbot\nDisallow:\nDisallow: /a*b$\nAllow: /a\n",
  "User-agent: YandexAdditionalBot\nUser-agent: adidxbot\nDisallow: /\n",
  ""
)
rows_targets <- c("/", "/private/x", "/private/open/y", "/axb", "/a", "x", "", "/a#b")
rows_grid <- function(agents) {
  grid <- expand.grid(body = seq_along(rows_bodies), target = rows_targets, agent = agents,
                      stringsAsFactors = FALSE)
  grid$body <- as.integer(grid$body)
  grid
}

test_that("yandex_rows_ gives the answers of checked_batch_", {
  grid <- rows_grid(c("Yandex", "yandex", "YandexAdditionalBot", "OtherBot", NA))
  ref <- call_routine("checked_batch_", rows_bodies, grid$body, grid$agent,
                      lapply(grid$target, charToRaw))
  for (targets in list(grid$target, lapply(grid$target, charToRaw))) {
    out <- yandex_rows(rows_bodies, grid$body, grid$agent, targets, TRUE)
    expect_named(out, c(rows_columns, "rule_raw", "target_raw"))
    expect_identical(out$status, ref$native_evaluation_status)
    expect_identical(out$allowed, ref$url_decision)
    expect_identical(out$line, ref$matched_line)
    expect_identical(out$rule, ref$matched_rule_value)
    # The fixed routine's "unknown" for an unevaluated row is "none" here.
    expect_identical(out$rule_type, sub("^unknown$", "none", ref$matched_rule_type))
    expect_identical(out$decided_by, ref$decision_source)
    expect_identical(out$rule_raw, ref$matched_rule_value_raw)
    expect_identical(out$target_raw, ref$matcher_request_target_raw)
  }
  # One agent for every row, and no raw columns unless asked.
  one <- yandex_rows(rows_bodies, grid$body, "Yandex", grid$target, FALSE)
  expect_named(one, rows_columns)
  yandex <- grid$agent %in% "Yandex"
  expect_identical(one$allowed[yandex], ref$url_decision[yandex])
})

test_that("bing_rows_ gives the answers of bing_eval_batch_", {
  big <- as.raw(rep(0x23, 2097153))  # over the body limit
  bodies <- c(rows_bodies, list(big))
  grid <- rows_grid(c("bingbot", "BINGBOT", "adidxbot", "otherbot"))
  grid <- rbind(grid, data.frame(body = 5L, target = "/", agent = "bingbot"))
  ref <- call_routine("bing_eval_batch_", bodies, grid$body, grid$agent,
                      lapply(grid$target, charToRaw))
  out <- bing_rows(bodies, grid$body, grid$agent, grid$target, TRUE)
  expect_named(out, c(rows_columns, "parse_status", "rule_raw", "target_raw"))
  # Rows of a body over a limit carry the limit as their status.
  # The engine's word for a name it does not read is the package's own.
  expect_identical(out$status, sub("unsupported_profile", "unsupported_crawler",
                                   ifelse(is.na(ref$native_evaluation_status),
                                          ref$native_parse_status, ref$native_evaluation_status)))
  expect_identical(tail(out$status, 1), "body_limit_exceeded")
  expect_identical(out$parse_status, ref$native_parse_status)
  expect_identical(out$allowed, ref$url_decision)
  expect_identical(out$line, ref$matched_line)
  expect_identical(out$rule, ref$matched_rule_value)
  expect_identical(out$rule_type, sub("^unknown$", "none", ref$matched_rule_type))
  expect_identical(out$decided_by, ref$decision_source)
  expect_identical(out$rule_raw, ref$matched_rule_value_raw)
  expect_identical(out$target_raw, ref$matcher_request_target_raw)
})

test_that("names and targets are read as the bytes R holds", {
  # A Latin-1 target matches the Latin-1 bytes of the body: nothing is
  # translated on the way (translation would make it C3 A9).
  body <- list(c(charToRaw("User-agent: *\nDisallow: /caf"), as.raw(0xe9), charToRaw("\n")))
  latin1 <- iconv("/caf\u00e9/menu", "UTF-8", "latin1")
  expect_identical(Encoding(latin1), "latin1")
  for (routine in c("yandex_rows_", "bing_rows_")) {
    agent <- if (routine == "yandex_rows_") "Yandex" else "bingbot"
    out <- call_routine(routine, body, 1L, agent, latin1, TRUE)
    expect_identical(out$allowed, FALSE)
    expect_identical(out$rule, NA_character_)  # not UTF-8: only the raw column holds it
    expect_identical(out$rule_raw, list(c(charToRaw("/caf"), as.raw(0xe9))))
    expect_identical(out$target_raw, list(charToRaw(latin1)))
  }
  # An NA target is the empty target; an NA name is the text NA.
  out <- yandex_rows(raw_of(""), c(1L, 1L), c("Yandex", NA), c(NA, "/"), TRUE)
  expect_identical(out$status, c("invalid_request_target", "unsupported_crawler"))
  expect_identical(out$target_raw, list(raw(0), charToRaw("/")))
})

test_that("one rule's text is shared by every row it decides", {
  body <- raw_of("User-agent: *\nDisallow: /a\n")
  out <- yandex_rows(body, rep(1L, 3), "Yandex", c("/a1", "/a2", "/b"), TRUE)
  expect_identical(out$rule, c("/a", "/a", NA))
  expect_identical(out$rule_raw, list(charToRaw("/a"), charToRaw("/a"), NULL))
  expect_identical(Encoding(out$rule[1]), "unknown")  # ASCII
  expect_identical(lengths(yandex_rows(body, integer(), "Yandex", character(), FALSE)),
                   setNames(integer(6), rows_columns))
})

test_that("the rows routines check their arguments", {
  body <- raw_of("User-agent: *\n")
  for (routine in c("yandex_rows_", "bing_rows_")) {
    rows <- function(...) call_routine(routine, ...)
    expect_error(rows(list(body[[1]], "x"), 1L, "a", "/", FALSE),
                 "`bodies[[2]]` must be a raw vector, not character.", fixed = TRUE)
    expect_error(rows(body, c(1L, 2L), "a", c("/", "/"), FALSE),
                 "`body_index[2]` must be a position in `bodies` (1 to 1), not 2.", fixed = TRUE)
    expect_error(rows(body, NA_integer_, "a", "/", FALSE),
                 "`body_index[1]` must be a position in `bodies` (1 to 1), not NA.", fixed = TRUE)
    expect_error(rows(body, c(1L, 1L, 1L), c("a", "b"), rep("/", 3), FALSE),
                 "`agents` must have length 1 or 3 (one per row), not 2.", fixed = TRUE)
    expect_error(rows(body, 1L, "a", c("/", "/"), FALSE),
                 "`targets` must have 1 elements (one per row), not 2.", fixed = TRUE)
    expect_error(rows(body, 1L, "a", 1, FALSE),
                 "`targets` must be a character vector or a list of raw vectors, not double.",
                 fixed = TRUE)
    expect_error(rows(body, 1L, "a", list("/"), FALSE),
                 "`targets[[1]]` must be a raw vector, not character.", fixed = TRUE)
    for (bad in list(NA, c(TRUE, FALSE), 3L, 1)) {
      expect_error(rows(body, 1L, "a", "/", bad), "`want_raw` must be TRUE or FALSE (or 0L, 1L or 2L).",
                   fixed = TRUE)
    }
    # 0L asks for the verdict alone.
    expect_named(rows(body, 1L, "a", "/", 0L), c("status", "allowed", "line"))
    expect_error(rows(body, 1, "a", "/", FALSE), "expected 'integer' actual 'double'", fixed = TRUE)
    expect_error(rows(body, 1L, 1L, "/", FALSE), "expected 'character' actual 'integer'", fixed = TRUE)
  }
})

test_that("the rows routines agree with the batch routines over the corpus", {
  dir <- corpus_dir()
  skip_if(is.null(dir), "the shared robots.txt corpus is not here")
  paths <- list.files(dir, pattern = "\\.txt$", full.names = TRUE)
  bodies <- lapply(paths, function(p) readBin(p, "raw", file.size(p)))
  targets <- c("/", "/search?q=a", "/wp-admin/", "/%E9t%C3%A9", "/private/x.pdf", "")
  index <- rep(seq_along(bodies), each = length(targets))
  target <- rep(targets, times = length(bodies))
  readings <- list(
    list(rows = "yandex_rows_", batch = "checked_batch_", agents = c("Yandex", "YandexAdditionalBot")),
    list(rows = "bing_rows_", batch = "bing_eval_batch_", agents = c("bingbot", "adidxbot"))
  )
  for (reading in readings) {
    for (agent in reading$agents) {
      ref <- call_routine(reading$batch, bodies, index, rep(agent, length(index)),
                          lapply(target, charToRaw))
      out <- call_routine(reading$rows, bodies, index, agent, target, TRUE)
      expect_identical(out$allowed, ref$url_decision)
      expect_identical(out$line, ref$matched_line)
      expect_identical(out$rule_raw, ref$matched_rule_value_raw)
      expect_identical(out$decided_by, ref$decision_source)
    }
  }
})
