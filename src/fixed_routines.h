// The wrappers of the nine routines of the fixed reference interface
// (fixed_routines.cpp), for the registration table in init.cpp.
#ifndef RULEWARD_FIXED_ROUTINES_H
#define RULEWARD_FIXED_ROUTINES_H

#include <Rinternals.h>

extern "C" {
SEXP _ruleward_ruleward_allowed_text_(SEXP body, SEXP urls, SEXP user_agent);
SEXP _ruleward_ruleward_bing_contract_info_();
SEXP _ruleward_ruleward_bing_eval_batch_(SEXP bodies, SEXP body_index, SEXP product_tokens,
                                        SEXP targets);
SEXP _ruleward_ruleward_bing_extract_request_target_(SEXP url);
SEXP _ruleward_ruleward_checked_batch_(SEXP bodies, SEXP body_index, SEXP crawlers,
                                      SEXP targets);
SEXP _ruleward_ruleward_collect_directives_(SEXP body);
SEXP _ruleward_ruleward_extract_request_target_(SEXP url);
SEXP _ruleward_ruleward_matching_line_text_(SEXP body, SEXP urls, SEXP user_agent);
SEXP _ruleward_ruleward_validation_parse_(SEXP body);
}

#endif
