// The entry functions behind the registered routines (the nine fixed ones
// and the package's own beside them). Each takes the arguments already
// converted by its wrapper in init.cpp and returns the value handed back to
// R.
#ifndef RULEWARD_ENTRY_H
#define RULEWARD_ENTRY_H

#include <string>

#include <R_ext/Rdynload.h>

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
cpp11::r_vector<SEXP> ruleward_rep_prepare_(cpp11::r_vector<unsigned char> body);
cpp11::writable::r_vector<cpp11::r_bool> ruleward_rep_policy_alive_(SEXP policy);
cpp11::writable::list ruleward_rep_survey_compile_(cpp11::r_vector<SEXP> bodies, SEXP questions);
cpp11::writable::integers ruleward_rep_policy_selections_(SEXP policies,
                                                          cpp11::r_vector<cpp11::r_string> agents);
cpp11::r_vector<SEXP> ruleward_rep_policy_stats_(SEXP policy);
cpp11::r_vector<SEXP> ruleward_rep_policy_query_(SEXP policy, SEXP urls,
                                                 cpp11::r_vector<cpp11::r_string> agents);
cpp11::r_vector<SEXP> ruleward_rep_rows_(cpp11::r_vector<SEXP> bodies,
                                         cpp11::r_vector<int> body_index,
                                         cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                         SEXP want_raw, SEXP policies);
// The crawl verdicts of the rows asked and their usage preferences, both
// vocabularies, one element per label, the labels of a URL that may not be
// fetched and of the other rows of the question stating nothing
// (usage_rows.cpp writes them).
cpp11::r_vector<SEXP> ruleward_rep_usage_rows_(cpp11::r_vector<SEXP> bodies,
                                               cpp11::r_vector<int> body_index,
                                               cpp11::r_vector<cpp11::r_string> agents,
                                               SEXP targets, SEXP policies, SEXP asked,
                                               SEXP n_rows);
// A character vector reading base[index[i]] (0-based), written out in full
// only when its memory is asked for (usage_repeated.cpp); its class is
// registered when the package loads.
SEXP ruleward_repeated_strings_(SEXP base, SEXP index);
void ruleward_register_repeated_strings(DllInfo* dll);
// Whether raw or integer codes all name one of n values (usage_repeated.cpp).
SEXP ruleward_codes_fit_(SEXP code, SEXP n);
// Several pieces' codes as 0-based positions in their joined values.
SEXP ruleward_codes_join_(SEXP codes, SEXP at, SEXP offsets);
// Every Content-Usage and Content-Signal line of a compiled body, and their
// labels.
cpp11::r_vector<SEXP> ruleward_rep_policy_usage_lines_(SEXP policy);
cpp11::r_vector<SEXP> ruleward_rep_directives_raw_(cpp11::r_vector<unsigned char> body);
cpp11::r_vector<SEXP> ruleward_rep_policy_explain_(SEXP policy, SEXP url, SEXP agent);
// Explanations of many rows at once, columnar (see explanations.h); the
// Yandex and Bing ones beside their readings' rows routines.
cpp11::r_vector<SEXP> ruleward_rep_explain_rows_(cpp11::r_vector<SEXP> bodies,
                                                 cpp11::r_vector<int> body_index,
                                                 cpp11::r_vector<cpp11::r_string> agents,
                                                 SEXP targets, SEXP policies);
cpp11::r_vector<SEXP> ruleward_rep_policy_info_(SEXP policy, SEXP agent);

// Distinct bodies of a list, what they are, their probe paths (bodies.cpp)
cpp11::writable::r_vector<int> ruleward_distinct_bodies_(cpp11::r_vector<SEXP> bodies);
cpp11::writable::strings ruleward_body_kinds_(cpp11::r_vector<SEXP> bodies);
cpp11::writable::list ruleward_probe_paths_(cpp11::r_vector<SEXP> bodies,
                                            cpp11::r_vector<cpp11::r_string> extra);

// A survey's verdict per (body, crawler) from its probe paths' answers
// (survey_verdicts.cpp)
cpp11::writable::list ruleward_survey_verdicts_(SEXP answers, SEXP n_paths);
SEXP ruleward_survey_gather_(SEXP parts, SEXP at);
cpp11::writable::list ruleward_survey_tally_(SEXP counts, SEXP answers, SEXP n_cells);

// A body's lines as one reading cuts them, the crawlers a reading reads
// robots.txt for and its rows, from the readings' operation tables
// (readings.cpp)
cpp11::writable::strings ruleward_body_lines_(cpp11::r_vector<unsigned char> body,
                                             std::string reading);
cpp11::writable::strings ruleward_reading_crawlers_(std::string reading);
// The rows routine of the reading named, as its operation table gives it.
cpp11::r_vector<SEXP> ruleward_reading_rows_(std::string reading, cpp11::r_vector<SEXP> bodies,
                                             cpp11::r_vector<int> body_index,
                                             cpp11::r_vector<cpp11::r_string> agents,
                                             SEXP targets, SEXP detail, SEXP policies);

// Request targets (targets.cpp)
cpp11::writable::r_vector<cpp11::r_string> ruleward_extract_request_target_(std::string url);
cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_extract_request_target_(std::string url);
SEXP ruleward_request_targets_(SEXP urls);
SEXP ruleward_url_sites_(SEXP urls, SEXP origins);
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
cpp11::r_vector<SEXP> ruleward_yandex_prepared_rows_(cpp11::r_vector<SEXP> bodies,
                                                     cpp11::r_vector<int> body_index,
                                                     cpp11::r_vector<cpp11::r_string> agents,
                                                     SEXP targets, SEXP want_raw, SEXP policies);
cpp11::r_vector<SEXP> ruleward_yandex_explain_(cpp11::r_vector<unsigned char> body, SEXP agent,
                                               SEXP target);
cpp11::r_vector<SEXP> ruleward_yandex_explain_rows_(cpp11::r_vector<SEXP> bodies,
                                                    cpp11::r_vector<int> body_index,
                                                    cpp11::r_vector<cpp11::r_string> agents,
                                                    SEXP targets);
cpp11::r_vector<SEXP> ruleward_yandex_info_(cpp11::r_vector<unsigned char> body);
cpp11::sexp ruleward_yandex_prepare_(cpp11::r_vector<unsigned char> body);
cpp11::r_vector<SEXP> ruleward_yandex_prepared_explain_(SEXP prepared, SEXP agent, SEXP target);
cpp11::r_vector<SEXP> ruleward_yandex_prepared_info_(SEXP prepared);

// Bing batch and contract information (bing_batch.cpp)
cpp11::r_vector<SEXP> ruleward_bing_eval_batch_(cpp11::r_vector<SEXP> bodies,
                                                cpp11::r_vector<int> body_index,
                                                cpp11::r_vector<cpp11::r_string> product_tokens,
                                                cpp11::r_vector<SEXP> targets);
cpp11::r_vector<SEXP> ruleward_bing_rows_(cpp11::r_vector<SEXP> bodies,
                                          cpp11::r_vector<int> body_index,
                                          cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                          SEXP want_raw);
cpp11::r_vector<SEXP> ruleward_bing_few_rows_(cpp11::r_vector<SEXP> bodies,
                                              cpp11::r_vector<int> body_index,
                                              cpp11::r_vector<cpp11::r_string> agents,
                                              SEXP targets, SEXP want_raw);
cpp11::r_vector<SEXP> ruleward_bing_prepared_rows_(cpp11::r_vector<SEXP> bodies,
                                                   cpp11::r_vector<int> body_index,
                                                   cpp11::r_vector<cpp11::r_string> agents,
                                                   SEXP targets, SEXP want_raw, SEXP policies);
cpp11::r_vector<SEXP> ruleward_bing_explain_(cpp11::r_vector<unsigned char> body, SEXP agent,
                                             SEXP target);
cpp11::r_vector<SEXP> ruleward_bing_explain_rows_(cpp11::r_vector<SEXP> bodies,
                                                  cpp11::r_vector<int> body_index,
                                                  cpp11::r_vector<cpp11::r_string> agents,
                                                  SEXP targets);
cpp11::r_vector<SEXP> ruleward_bing_info_(cpp11::r_vector<unsigned char> body,
                                          cpp11::r_vector<cpp11::r_string> agent);
cpp11::sexp ruleward_bing_prepare_(cpp11::r_vector<unsigned char> body);
cpp11::r_vector<SEXP> ruleward_bing_prepared_explain_(SEXP prepared, SEXP agent, SEXP target);
cpp11::r_vector<SEXP> ruleward_bing_prepared_info_(SEXP prepared,
                                                   cpp11::r_vector<cpp11::r_string> agent);
cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_contract_info_();

// Explanation objects cut from the columns of the explain rows routines,
// one per row (explanations.cpp)
SEXP ruleward_explanations_(SEXP verdict, SEXP groups, SEXP rules, SEXP lines, SEXP line_index,
                            SEXP notes, SEXP extra);
// The explanations of many URLs as stubs of one shared result, where each
// stub is, and each distinct URL once (explanations.cpp)
SEXP ruleward_distinct_strings_(SEXP x);
SEXP ruleward_explanation_refs_(SEXP x);
SEXP ruleward_explanation_stubs_(SEXP result, SEXP n);

// Reading WARC streams pushed in from R a piece at a time (warc.cpp)
SEXP ruleward_warc_open_(SEXP max_bytes);
SEXP ruleward_warc_feed_(SEXP reader, SEXP bytes, SEXP final);
SEXP ruleward_warc_want_(SEXP reader, SEXP keys);
SEXP ruleward_warc_close_(SEXP reader);
// Record starts of a file, for reading it in ranges (warc_chunks.cpp)
SEXP ruleward_warc_chunk_starts_(SEXP path, SEXP step);

// keys.cpp: string keys numbered in a table that R holds.
SEXP ruleward_key_table_new_();

// records.cpp: the columns of a named list as one list a row.
SEXP ruleward_records_(SEXP columns, SEXP cls);

// rep_policy.cpp: one URL and one name against a compiled policy.
SEXP ruleward_rep_allowed_one_(SEXP policy, SEXP url, SEXP agent);
SEXP ruleward_key_table_match_(SEXP table, SEXP keys, SEXP add);

// verdict_table.cpp: the verdict table of one URL, one name and one body;
// the rows of several readings interleaved.
SEXP ruleward_verdicts_one_(SEXP robots, SEXP url, SEXP agent, SEXP readings);
SEXP ruleward_interleave_rows_(SEXP parts);

#endif
