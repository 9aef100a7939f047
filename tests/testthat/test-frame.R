test_that("routines are registered by symbol only, the nine among them, in name order", {
  info <- getDLLRegisteredRoutines("ruleward")
  routines <- names(info$.Call)
  nine <- paste0("_ruleward_ruleward_", c(
    "allowed_text_", "bing_contract_info_", "bing_eval_batch_",
    "bing_extract_request_target_", "checked_batch_", "collect_directives_",
    "extract_request_target_", "matching_line_text_", "validation_parse_"
  ))
  expect_true(all(nine %in% routines))
  expect_match(routines, "^_ruleward_ruleward_[a-z_]+_$")
  expect_identical(routines, routines[order(vapply(routines, function(r) {
    paste(sprintf("%03d", as.integer(charToRaw(r))), collapse = "")
  }, ""))])
  expect_length(info$.C, 0)
  expect_error(.Call("_ruleward_ruleward_collect_directives_", "x", PACKAGE = "ruleward"))
})

test_that("text arguments must be one string", {
  msg <- "^Expected string vector of length 1$"
  for (bad in list(character(0), c("a", "b"), 1, NULL, list("a"))) {
    expect_error(call_routine("collect_directives_", bad), msg)
    expect_error(call_routine("extract_request_target_", bad), msg)
    expect_error(call_routine("allowed_text_", bad, "/", "bot"), msg)
    expect_error(call_routine("matching_line_text_", "", "/", bad), msg)
  }
})

test_that("vector arguments must have the exact type", {
  expect_error(call_routine("allowed_text_", "", factor("a"), "bot"),
               "^Invalid input type, expected 'character' actual 'integer'$")
  expect_error(call_routine("matching_line_text_", "", NULL, "bot"),
               "^Invalid input type, expected 'character' actual 'NULL'$")
  expect_error(call_routine("validation_parse_", "User-agent: *"),
               "^Invalid input type, expected 'raw' actual 'character'$")
  expect_error(call_routine("validation_parse_", 1:3),
               "^Invalid input type, expected 'raw' actual 'integer'$")
})

test_that("the last wrong argument is the one reported", {
  expect_error(call_routine("allowed_text_", 1, "/", 2), "^Expected string vector of length 1$")
  expect_error(call_routine("allowed_text_", 1, 2, "bot"), "expected 'character' actual 'double'")
  expect_error(call_routine("allowed_text_", "", 2, 3), "^Expected string vector of length 1$")
})

test_that("errors carry no call", {
  err <- tryCatch(call_routine("collect_directives_", 1), error = identity)
  expect_null(conditionCall(err))
})
