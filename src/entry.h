// The entry functions behind the registered routines (the nine fixed ones
// and the package's own beside them). Each takes the arguments already
// converted by its wrapper in init.cpp and returns the value handed back to
// R.
#ifndef RULEWARD_ENTRY_H
#define RULEWARD_ENTRY_H

#include <string>

#include "cpp11/list.hpp"
#include "cpp11/logicals.hpp"
#include "cpp11/integers.hpp"
#include "cpp11/raws.hpp"
#include "cpp11/strings.hpp"

// REP verdicts (verdicts.cpp)
cpp11::writable::r_vector<cpp11::r_bool> ruleward_allowed_text_(
    std::string body, cpp11::r_vector<cpp11::r_string> urls, std::string user_agent);
cpp11::writable::r_vector<int> ruleward_matching_line_text_(
    std::string body, cpp11::r_vector<cpp11::r_string> urls, std::string user_agent);

// REP directive listing (directives.cpp) and line validation (validation.cpp)
cpp11::r_vector<SEXP> ruleward_collect_directives_(std::string body);
cpp11::r_vector<SEXP> ruleward_validation_parse_(cpp11::r_vector<unsigned char> body);
cpp11::r_vector<SEXP> ruleward_rep_validation_raw_(cpp11::r_vector<unsigned char> body);

// Compiled REP policies and the directive listing with keys (rep_policy.cpp)
cpp11::sexp ruleward_rep_policy_compile_(cpp11::r_vector<unsigned char> body);
cpp11::writable::r_vector<cpp11::r_bool> ruleward_rep_policy_alive_(SEXP policy);
cpp11::r_vector<SEXP> ruleward_rep_policy_stats_(SEXP policy);
cpp11::r_vector<SEXP> ruleward_rep_policy_query_(SEXP policy, SEXP urls,
                                                 cpp11::r_vector<cpp11::r_string> agents);
cpp11::r_vector<SEXP> ruleward_rep_rows_(cpp11::r_vector<SEXP> bodies,
                                         cpp11::r_vector<int> body_index,
                                         cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                         SEXP want_raw, SEXP policies);
// Usage preferences of the rows asked, both vocabularies, one element per
// label, with the labels of the other rows of the question stating nothing.
cpp11::r_vector<SEXP> ruleward_rep_usage_rows_(cpp11::r_vector<SEXP> bodies,
                                               cpp11::r_vector<int> body_index,
                                               cpp11::r_vector<cpp11::r_string> agents,
                                               SEXP targets, SEXP policies, SEXP asked,
                                               SEXP n_rows);
// Every Content-Usage and Content-Signal line of a compiled body, and their
// labels.
cpp11::r_vector<SEXP> ruleward_rep_policy_usage_lines_(SEXP policy);
cpp11::r_vector<SEXP> ruleward_rep_directives_raw_(cpp11::r_vector<unsigned char> body);
cpp11::r_vector<SEXP> ruleward_rep_policy_explain_(SEXP policy, SEXP url, SEXP agent);
cpp11::r_vector<SEXP> ruleward_rep_policy_info_(SEXP policy, SEXP agent);

// Distinct bodies of a list, and a body's lines by reading (bodies.cpp)
cpp11::writable::r_vector<int> ruleward_distinct_bodies_(cpp11::r_vector<SEXP> bodies);
cpp11::writable::strings ruleward_body_kinds_(cpp11::r_vector<SEXP> bodies);
cpp11::writable::list ruleward_probe_paths_(cpp11::r_vector<SEXP> bodies,
                                            cpp11::r_vector<cpp11::r_string> extra);
cpp11::writable::strings ruleward_body_lines_(cpp11::r_vector<unsigned char> body,
                                             std::string reading);

// Request targets (targets.cpp)
cpp11::writable::r_vector<cpp11::r_string> ruleward_extract_request_target_(std::string url);
cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_extract_request_target_(std::string url);
SEXP ruleward_request_targets_(SEXP urls);
SEXP ruleward_url_guesses_(SEXP urls);
cpp11::writable::strings ruleward_url_origins_(SEXP urls, SEXP bare_hosts);

// Yandex batch (yandex_batch.cpp)
cpp11::r_vector<SEXP> ruleward_checked_batch_(cpp11::r_vector<SEXP> bodies,
                                              cpp11::r_vector<int> body_index,
                                              cpp11::r_vector<cpp11::r_string> crawlers,
                                              cpp11::r_vector<SEXP> targets);
cpp11::r_vector<SEXP> ruleward_yandex_rows_(cpp11::r_vector<SEXP> bodies,
                                            cpp11::r_vector<int> body_index,
                                            cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                            SEXP want_raw);
cpp11::r_vector<SEXP> ruleward_yandex_explain_(cpp11::r_vector<unsigned char> body, SEXP agent,
                                               SEXP target);
cpp11::r_vector<SEXP> ruleward_yandex_info_(cpp11::r_vector<unsigned char> body);

// Bing batch and contract information (bing_batch.cpp)
cpp11::r_vector<SEXP> ruleward_bing_eval_batch_(cpp11::r_vector<SEXP> bodies,
                                                cpp11::r_vector<int> body_index,
                                                cpp11::r_vector<cpp11::r_string> product_tokens,
                                                cpp11::r_vector<SEXP> targets);
cpp11::r_vector<SEXP> ruleward_bing_rows_(cpp11::r_vector<SEXP> bodies,
                                          cpp11::r_vector<int> body_index,
                                          cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                          SEXP want_raw);
cpp11::r_vector<SEXP> ruleward_bing_explain_(cpp11::r_vector<unsigned char> body, SEXP agent,
                                             SEXP target);
cpp11::r_vector<SEXP> ruleward_bing_info_(cpp11::r_vector<unsigned char> body,
                                          cpp11::r_vector<cpp11::r_string> agent);
cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_contract_info_();

// Reading WARC streams pushed in from R a piece at a time (warc.cpp)
SEXP ruleward_warc_open_(SEXP max_bytes);
SEXP ruleward_warc_feed_(SEXP reader, SEXP bytes, SEXP final);
SEXP ruleward_warc_want_(SEXP reader, SEXP keys);
SEXP ruleward_warc_close_(SEXP reader);
// Record starts of a file, for reading it in ranges (warc_chunks.cpp)
SEXP ruleward_warc_chunk_starts_(SEXP path, SEXP step);

// keys.cpp: string keys numbered in a table that R holds.
SEXP ruleward_key_table_new_();

// rep_policy.cpp: one URL and one name against a compiled policy.
SEXP ruleward_rep_allowed_one_(SEXP policy, SEXP url, SEXP agent);
SEXP ruleward_key_table_match_(SEXP table, SEXP keys, SEXP add);

#endif
