bing_columns <- c(
  "native_parse_status", "native_evaluation_status", "url_decision", "decision_source",
  "matched_line", "matched_rule_type", "matched_rule_value", "matched_rule_value_raw",
  "matcher_input_bytes", "matcher_body_truncated", "matcher_request_target_raw"
)

bing_batch <- function(bodies, body_index, tokens, targets) {
  call_routine("bing_eval_batch_", bodies, body_index, tokens, targets)
}
bing_eval_batch <- bing_batch

# One row per body: the columns that say what happened, as a data frame.
bing_rows <- function(bodies, tokens = "bingbot", targets = "/") {
  n <- max(length(bodies), length(tokens), length(targets))
  out <- bing_batch(rep_len(raw_of(bodies), n), seq_len(n), rep_len(tokens, n),
                    rep_len(raw_of(targets), n))
  as.data.frame(out[c("native_parse_status", "native_evaluation_status", "url_decision",
                      "decision_source", "matched_line", "matched_rule_type",
                      "matched_rule_value")], stringsAsFactors = FALSE)
}

test_that("bing_eval_batch_ returns eleven columns and the parse count", {
  expect_batch_shape(bing_batch, "bingbot", bing_columns,
    c("character", "character", "logical", "character", "integer",
      "character", "character", "list", "integer", "logical", "list"))
})

test_that("bing_eval_batch_ stops in the documented order", {
  expect_batch_stops(bing_batch, "bingbot", "product tokens and targets must have one element per row")
})

test_that("bing_eval_batch_ rows carry decisions, rules and evaluation statuses", {
  star <- "User-agent: *\nDisallow: /private\n"
  rows <- bing_rows(
    c(star, star, star, star, star, star, "User-agent: bingbot\nDisallow: /\nAllow: /public\n"),
    c("bingbot", "adidxbot", "otherbot", "bingbot", "otherbot", "BINGBOT", "bingbot"),
    c("/private/a", "/private/a", "/private/a", "private", "private", "/a#b", "/public/x")
  )
  expected <- data.frame(
    native_parse_status = "parsed",
    native_evaluation_status = c("evaluated", "evaluated", "unsupported_profile",
                                 "invalid_request_target", "unsupported_profile",
                                 "invalid_request_target", "evaluated"),
    url_decision = c(FALSE, TRUE, NA, NA, NA, NA, TRUE),
    decision_source = c("rule", "default_allow", NA, NA, NA, NA, "rule"),
    matched_line = c(2L, NA, NA, NA, NA, NA, 3L),
    matched_rule_type = c("disallow", "none", "unknown", "unknown", "unknown", "unknown", "allow"),
    matched_rule_value = c("/private", NA, NA, NA, NA, NA, "/public"),
    stringsAsFactors = FALSE
  )
  expect_identical(rows, expected)

  out <- bing_batch(raw_of(star), c(1L, 1L, 1L), c("bingbot", "adidxbot", "otherbot"),
                    raw_of("/private/a", "/private/a", "/x"))
  expect_identical(out$matched_rule_value_raw, list(charToRaw("/private"), NULL, NULL))
  expect_identical(out$matcher_request_target_raw, raw_of("/private/a", "/private/a", "/x"))
  expect_identical(out$matcher_input_bytes, rep(nchar(star, "bytes"), 3L))
  expect_identical(out$matcher_body_truncated, rep(FALSE, 3))
})

test_that("bing_eval_batch_ reports each parse limit at its boundary", {
  line <- function(bytes, end = "\n") paste0(strrep("a", bytes), end)
  two_mib <- strrep(line(1023), 2048)
  cases <- list(
    list(two_mib, "parsed"),
    list(paste0(two_mib, "#"), "body_limit_exceeded"),
    list(line(65536), "parsed"),
    list(line(65536, "\r\n"), "parsed"),
    list(line(65537), "line_length_limit_exceeded"),
    list(line(65537, "\r\n"), "line_length_limit_exceeded"),
    list(strrep("User-agent: x\n\n", 65536), "parsed"),
    list(strrep("User-agent: x\n\n", 65537), "record_limit_exceeded"),
    list(paste0("User-agent: *\n", strrep("Disallow: /x\n", 16384)), "parsed"),
    list(paste0("User-agent: *\n", strrep("Disallow: /x\n", 16385)), "rule_limit_exceeded"),
    # The record limit is met first, so it wins over the long line after it.
    list(paste0(strrep("x: y\n", 65537), line(70000)), "record_limit_exceeded")
  )
  bodies <- lapply(cases, function(x) charToRaw(x[[1]]))
  out <- bing_batch(bodies, seq_along(bodies), rep("bingbot", length(bodies)),
                    rep(raw_of("/x"), length(bodies)))
  status <- vapply(cases, `[[`, "", 2)
  expect_identical(out$native_parse_status, status)
  limited <- status != "parsed"
  expect_identical(out$native_evaluation_status[!limited], rep("evaluated", sum(!limited)))
  expect_true(all(is.na(out$native_evaluation_status[limited])))
  expect_true(all(is.na(out$url_decision[limited])))
  expect_identical(unique(out$matched_rule_type[limited]), "unknown")
  expect_identical(out$matcher_input_bytes, lengths(bodies))
  expect_identical(out$matcher_body_truncated, rep(FALSE, length(bodies)))
  # The rule limit body parses its last allowed rule.
  expect_identical(out$matched_line[9], 2L)
})

test_that("bing_eval_batch_ gives a body over the limit its full size and no decision", {
  out <- bing_batch(list(as.raw(rep(0x61, 3e6))), 1L, "bingbot", raw_of("/x"))
  expect_identical(out$native_parse_status, "body_limit_exceeded")
  expect_identical(out$native_evaluation_status, NA_character_)
  expect_identical(out$url_decision, NA)
  expect_identical(out$decision_source, NA_character_)
  expect_identical(out$matched_line, NA_integer_)
  expect_identical(out$matched_rule_type, "unknown")
  expect_identical(out$matched_rule_value, NA_character_)
  expect_identical(out$matched_rule_value_raw, list(NULL))
  expect_identical(out$matcher_input_bytes, 3000000L)
  expect_identical(out$matcher_body_truncated, FALSE)
  expect_identical(out$matcher_request_target_raw, raw_of("/x"))
})

test_that("bing_eval_batch_ limits targets and matching work", {
  body <- paste0("User-agent: *\nDisallow: /\n",
                 strrep(paste0("Allow: /*", strrep("a", 1000), "b\n"), 2))
  at_limit <- paste0("/", strrep("a", 65535))
  rows <- bing_rows(c("User-agent: *\nDisallow: /a\n", "User-agent: *\nDisallow: /a\n", body),
                    targets = c(at_limit, paste0(at_limit, "a"), at_limit))
  expect_identical(rows$native_evaluation_status,
                   c("evaluated", "request_target_limit_exceeded", "work_limit_exceeded"))
  expect_identical(rows$url_decision, c(FALSE, NA, NA))
  expect_identical(rows$matched_rule_type, c("disallow", "unknown", "unknown"))
  # A '#' makes even an over-long target invalid.
  expect_identical(bing_rows("", targets = paste0(at_limit, "#"))$native_evaluation_status,
                   "invalid_request_target")
})

test_that("bing_eval_batch_ returns rule values as text only when R can hold them", {
  bodies <- list(
    c(charToRaw("User-agent: *\nDisallow: /x"), as.raw(0xff), charToRaw("\n")),
    c(charToRaw("User-agent: *\nDisallow: /x"), as.raw(0), charToRaw("y\n")),
    charToRaw("User-agent: *\nDisallow: /caf\u00e9\n")
  )
  targets <- list(c(charToRaw("/x"), as.raw(0xff), charToRaw("/y")),
                  c(charToRaw("/x"), as.raw(0), charToRaw("yz")),
                  charToRaw("/caf\u00e9/menu"))
  out <- bing_batch(bodies, 1:3, rep("bingbot", 3), targets)
  expect_identical(out$url_decision, c(FALSE, FALSE, FALSE))
  expect_identical(out$matched_rule_value[1:2], c(NA_character_, NA_character_))
  expect_identical(out$matched_rule_value[3], "/caf\u00e9")
  expect_identical(Encoding(out$matched_rule_value[3]), "UTF-8")
  expect_identical(out$matched_rule_value_raw[[1]], c(charToRaw("/x"), as.raw(0xff)))
  expect_identical(out$matched_rule_value_raw[[2]], c(charToRaw("/x"), as.raw(0), charToRaw("y")))
  expect_identical(out$matcher_request_target_raw, targets)
  # NA as a product token is the text "NA", which is no product.
  expect_identical(bing_rows("", NA_character_)$native_evaluation_status, "unsupported_profile")
})

test_that("bing_contract_info_ names the contract", {
  info <- call_routine("bing_contract_info_")
  expect_type(info, "character")
  expect_named(info, c("library_version", "contract_id", "contract_revision", "parser_revision",
                       "bingbot_profile_revision", "adidxbot_profile_revision",
                       "release_manifest_sha256"))
  expect_identical(unname(info[1:6]), c("0.1.0", "rulewardbing-v2", "0.1.0", "0.1.0",
                                         "bingbot-2026-07-23.1", "adidxbot-2026-07-23.1"))
  expect_match(info[["release_manifest_sha256"]], "^[0-9a-f]{64}$")
  # The package's version beside the engine's, each under its own name.
  contract <- bing_contract()
  expect_identical(contract[["package_version"]], as.character(packageVersion("ruleward")))
  expect_identical(contract[["engine_version"]], info[["library_version"]])
  expect_identical(unname(contract[-(1:2)]), unname(info[-1]))
})

test_that("bing_verdicts() agrees with the batch routine, text or raw", {
  portal <- robots_read(system.file("extdata", "bing-portal.txt", package = "ruleward"))
  bodies <- list(portal$bytes, portal$bytes, charToRaw("User-agent: *\nDisallow: /\n"))
  targets <- c("/drafts/public/a.html", "/reports/2024.pdf", "/")
  res <- bing_verdicts(bodies, targets)
  ref <- bing_eval_batch(bodies, 1:3, rep("bingbot", 3), lapply(targets, charToRaw))
  expect_identical(res$allowed, ref$url_decision)
  expect_identical(res$rule, ref$matched_rule_value)
  expect_identical(res$line, ref$matched_line)
  expect_identical(res$allowed, c(TRUE, FALSE, FALSE))
  expect_identical(res$rule, c("/drafts/public/", "/*.pdf$", "/"))

  ads <- bing_verdicts(portal, "/ads/landing/x", c("bingbot", "adidxbot", "otherbot"))
  expect_identical(ads$status, c("evaluated", "evaluated", "unsupported_crawler"))

  # A fragment is no part of the target the reading is asked about; a body
  # it does not parse.
  res <- bing_verdicts(portal, c("/", "/a#b"))
  expect_identical(res$status, c("evaluated", "evaluated"))
  expect_identical(res$target, c("/", "/a"))
  huge <- bing_verdicts(strrep("# filler\n", 250000), "/x")
  expect_identical(huge$status, "body_limit_exceeded")
  expect_identical(huge$parse_status, "body_limit_exceeded")
  expect_identical(huge$allowed, NA)
})
