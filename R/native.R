# Every native routine of the package, and the only place the package
# calls one: the R functions reach the C++ library through these
# wrappers, named after the routines they call (`native_rep_rows()` calls
# `rep_rows_`). The nine routines of the fixed reference interface are
# marked; tests call the routines themselves by their registered names.
#
# The rows routines' `detail` argument is, from the package, always a detail
# level, one of rows_detail: 0L the verdict alone (status, allowed, line),
# 1L every column, 2L every column and the raw bytes of rules and targets.
# (The routines also take FALSE and TRUE for 1L and 2L, as they did first;
# the package does not pass them.)
rows_detail <- c(verdict = 0L, all = 1L, raw = 2L)

# fixed
native_allowed_text <- function(body, urls, user_agent) {
  .Call(`_ruleward_ruleward_allowed_text_`, body, urls, user_agent)
}

# fixed
native_bing_contract_info <- function() {
  .Call(`_ruleward_ruleward_bing_contract_info_`)
}

# fixed
native_bing_eval_batch <- function(bodies, body_index, product_tokens, targets) {
  .Call(`_ruleward_ruleward_bing_eval_batch_`, bodies, body_index, product_tokens, targets)
}

native_bing_explain <- function(body, agent, target) {
  .Call(`_ruleward_ruleward_bing_explain_`, body, agent, target)
}

# fixed
native_bing_extract_request_target <- function(url) {
  .Call(`_ruleward_ruleward_bing_extract_request_target_`, url)
}

native_bing_explain_rows <- function(bodies, body_index, agents, targets) {
  .Call(`_ruleward_ruleward_bing_explain_rows_`, bodies, body_index, agents, targets)
}

native_bing_info <- function(body, agent) {
  .Call(`_ruleward_ruleward_bing_info_`, body, agent)
}

native_bing_prepare <- function(body) {
  .Call(`_ruleward_ruleward_bing_prepare_`, body)
}

native_bing_prepared_explain <- function(prepared, agent, target) {
  .Call(`_ruleward_ruleward_bing_prepared_explain_`, prepared, agent, target)
}

native_bing_prepared_info <- function(prepared, agent) {
  .Call(`_ruleward_ruleward_bing_prepared_info_`, prepared, agent)
}

native_bing_few_rows <- function(bodies, body_index, agents, targets, detail) {
  .Call(`_ruleward_ruleward_bing_few_rows_`, bodies, body_index, agents, targets, detail)
}

native_bing_rows <- function(bodies, body_index, agents, targets, detail) {
  .Call(`_ruleward_ruleward_bing_rows_`, bodies, body_index, agents, targets, detail)
}

native_body_kinds <- function(bodies) {
  .Call(`_ruleward_ruleward_body_kinds_`, bodies)
}

native_body_lines <- function(body, reading) {
  .Call(`_ruleward_ruleward_body_lines_`, body, reading)
}

# fixed
native_checked_batch <- function(bodies, body_index, crawlers, targets) {
  .Call(`_ruleward_ruleward_checked_batch_`, bodies, body_index, crawlers, targets)
}

native_codes_fit <- function(code, n) {
  .Call(`_ruleward_ruleward_codes_fit_`, code, n)
}

native_codes_join <- function(codes, at, offsets) {
  .Call(`_ruleward_ruleward_codes_join_`, codes, at, offsets)
}

# fixed
native_collect_directives <- function(body) {
  .Call(`_ruleward_ruleward_collect_directives_`, body)
}

native_distinct_bodies <- function(bodies) {
  .Call(`_ruleward_ruleward_distinct_bodies_`, bodies)
}

native_distinct_strings <- function(x) {
  .Call(`_ruleward_ruleward_distinct_strings_`, x)
}

native_explanation_refs <- function(x) {
  .Call(`_ruleward_ruleward_explanation_refs_`, x)
}

native_explanation_stubs <- function(result, n) {
  .Call(`_ruleward_ruleward_explanation_stubs_`, result, n)
}

native_explanations <- function(verdict, groups, rules, lines, line_index, notes, extra) {
  .Call(`_ruleward_ruleward_explanations_`, verdict, groups, rules, lines, line_index, notes, extra)
}

# fixed
native_extract_request_target <- function(url) {
  .Call(`_ruleward_ruleward_extract_request_target_`, url)
}

# fixed
native_matching_line_text <- function(body, urls, user_agent) {
  .Call(`_ruleward_ruleward_matching_line_text_`, body, urls, user_agent)
}

native_probe_paths <- function(bodies, extra) {
  .Call(`_ruleward_ruleward_probe_paths_`, bodies, extra)
}

native_reading_crawlers <- function(reading) {
  .Call(`_ruleward_ruleward_reading_crawlers_`, reading)
}

native_reading_rows <- function(reading, bodies, body_index, agents, targets, detail, policies) {
  .Call(`_ruleward_ruleward_reading_rows_`, reading, bodies, body_index, agents, targets, detail,
        policies)
}

native_rep_directives_raw <- function(body) {
  .Call(`_ruleward_ruleward_rep_directives_raw_`, body)
}

native_rep_explain_rows <- function(bodies, body_index, agents, targets, policies) {
  .Call(`_ruleward_ruleward_rep_explain_rows_`, bodies, body_index, agents, targets, policies)
}

native_rep_policy_alive <- function(policy) {
  .Call(`_ruleward_ruleward_rep_policy_alive_`, policy)
}

native_rep_policy_compile <- function(body) {
  .Call(`_ruleward_ruleward_rep_policy_compile_`, body)
}

native_rep_policy_explain <- function(policy, url, agent) {
  .Call(`_ruleward_ruleward_rep_policy_explain_`, policy, url, agent)
}

native_rep_policy_info <- function(policy, agent) {
  .Call(`_ruleward_ruleward_rep_policy_info_`, policy, agent)
}

native_rep_policy_query <- function(policy, urls, agents) {
  .Call(`_ruleward_ruleward_rep_policy_query_`, policy, urls, agents)
}

native_rep_policy_selections <- function(policies, agents) {
  .Call(`_ruleward_ruleward_rep_policy_selections_`, policies, agents)
}

native_rep_survey_compile <- function(bodies, questions) {
  .Call(`_ruleward_ruleward_rep_survey_compile_`, bodies, questions)
}

native_rep_policy_stats <- function(policy) {
  .Call(`_ruleward_ruleward_rep_policy_stats_`, policy)
}

native_rep_prepare <- function(body) {
  .Call(`_ruleward_ruleward_rep_prepare_`, body)
}

native_rep_rows <- function(bodies, body_index, agents, targets, detail, policies) {
  .Call(`_ruleward_ruleward_rep_rows_`, bodies, body_index, agents, targets, detail, policies)
}

native_rep_validation_raw <- function(body) {
  .Call(`_ruleward_ruleward_rep_validation_raw_`, body)
}

native_request_targets <- function(urls) {
  .Call(`_ruleward_ruleward_request_targets_`, urls)
}

native_survey_gather <- function(parts, at) {
  .Call(`_ruleward_ruleward_survey_gather_`, parts, at)
}

native_survey_tally <- function(counts, answers, n_cells) {
  .Call(`_ruleward_ruleward_survey_tally_`, counts, answers, n_cells)
}

native_survey_verdicts <- function(answers, n_paths) {
  .Call(`_ruleward_ruleward_survey_verdicts_`, answers, n_paths)
}

native_url_guesses <- function(urls) {
  .Call(`_ruleward_ruleward_url_guesses_`, urls)
}

native_url_sites <- function(urls, origins) {
  .Call(`_ruleward_ruleward_url_sites_`, urls, origins)
}

native_url_origins <- function(urls, bare_hosts) {
  .Call(`_ruleward_ruleward_url_origins_`, urls, bare_hosts)
}

# fixed
native_validation_parse <- function(body) {
  .Call(`_ruleward_ruleward_validation_parse_`, body)
}

native_warc_chunk_starts <- function(path, step) {
  .Call(`_ruleward_ruleward_warc_chunk_starts_`, path, step)
}

native_warc_close <- function(reader) {
  .Call(`_ruleward_ruleward_warc_close_`, reader)
}

native_warc_feed <- function(reader, bytes, final) {
  .Call(`_ruleward_ruleward_warc_feed_`, reader, bytes, final)
}

native_warc_open <- function(max_bytes) {
  .Call(`_ruleward_ruleward_warc_open_`, max_bytes)
}

native_records <- function(columns, cls) {
  .Call(`_ruleward_ruleward_records_`, columns, cls)
}

native_rep_allowed_one <- function(policy, url, agent) {
  .Call(`_ruleward_ruleward_rep_allowed_one_`, policy, url, agent)
}

native_interleave_rows <- function(parts) {
  .Call(`_ruleward_ruleward_interleave_rows_`, parts)
}

native_key_table_new <- function() {
  .Call(`_ruleward_ruleward_key_table_new_`)
}

native_key_table_match <- function(table, keys, add) {
  .Call(`_ruleward_ruleward_key_table_match_`, table, keys, add)
}

native_verdicts_one <- function(robots, url, agent, readings) {
  .Call(`_ruleward_ruleward_verdicts_one_`, robots, url, agent, readings)
}

native_warc_want <- function(reader, keys) {
  .Call(`_ruleward_ruleward_warc_want_`, reader, keys)
}

native_yandex_explain <- function(body, agent, target) {
  .Call(`_ruleward_ruleward_yandex_explain_`, body, agent, target)
}

native_yandex_explain_rows <- function(bodies, body_index, agents, targets) {
  .Call(`_ruleward_ruleward_yandex_explain_rows_`, bodies, body_index, agents, targets)
}

native_yandex_info <- function(body) {
  .Call(`_ruleward_ruleward_yandex_info_`, body)
}

native_yandex_prepare <- function(body) {
  .Call(`_ruleward_ruleward_yandex_prepare_`, body)
}

native_yandex_prepared_explain <- function(prepared, agent, target) {
  .Call(`_ruleward_ruleward_yandex_prepared_explain_`, prepared, agent, target)
}

native_yandex_prepared_info <- function(prepared) {
  .Call(`_ruleward_ruleward_yandex_prepared_info_`, prepared)
}

native_yandex_rows <- function(bodies, body_index, agents, targets, detail) {
  .Call(`_ruleward_ruleward_yandex_rows_`, bodies, body_index, agents, targets, detail)
}

native_rep_usage_rows <- function(bodies, body_index, agents, targets, policies, asked, n_rows) {
  .Call(`_ruleward_ruleward_rep_usage_rows_`, bodies, body_index, agents, targets, policies, asked,
        n_rows)
}

native_rep_policy_usage_lines <- function(policy) {
  .Call(`_ruleward_ruleward_rep_policy_usage_lines_`, policy)
}

native_repeated_strings <- function(base, index) {
  .Call(`_ruleward_ruleward_repeated_strings_`, base, index)
}
