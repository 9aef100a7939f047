// The nine routines of the fixed reference interface, and only they: their
// names, arities, argument kinds, messages and results do not change. Each
// wrapper converts its arguments from the last to the first, one statement
// each, so that the error for several wrong arguments is the one for the
// last of them; the routines themselves are in the files of their groups.
#include <utility>

#include "entry.h"
#include "fixed_routines.h"
#include "guarded.h"

using ruleward_wrappers::as_text;
using ruleward_wrappers::guarded;

extern "C" {

SEXP _ruleward_ruleward_allowed_text_(SEXP body, SEXP urls, SEXP user_agent) {
  return guarded([&]() -> SEXP {
    std::string user_agent_ = as_text(user_agent);
    cpp11::r_vector<cpp11::r_string> urls_(urls);
    std::string body_ = as_text(body);
    return cpp11::as_sexp(
        ruleward_allowed_text_(std::move(body_), std::move(urls_), std::move(user_agent_)));
  });
}

SEXP _ruleward_ruleward_bing_contract_info_() {
  return guarded([&]() -> SEXP { return cpp11::as_sexp(ruleward_bing_contract_info_()); });
}

SEXP _ruleward_ruleward_bing_eval_batch_(SEXP bodies, SEXP body_index, SEXP product_tokens,
                                        SEXP targets) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<SEXP> targets_(targets);
    cpp11::r_vector<cpp11::r_string> product_tokens_(product_tokens);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_bing_eval_batch_(std::move(bodies_), std::move(body_index_),
                                                    std::move(product_tokens_),
                                                    std::move(targets_)));
  });
}

SEXP _ruleward_ruleward_bing_extract_request_target_(SEXP url) {
  return guarded([&]() -> SEXP {
    std::string url_ = as_text(url);
    return cpp11::as_sexp(ruleward_bing_extract_request_target_(std::move(url_)));
  });
}

SEXP _ruleward_ruleward_checked_batch_(SEXP bodies, SEXP body_index, SEXP crawlers,
                                      SEXP targets) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<SEXP> targets_(targets);
    cpp11::r_vector<cpp11::r_string> crawlers_(crawlers);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_checked_batch_(std::move(bodies_), std::move(body_index_),
                                                  std::move(crawlers_), std::move(targets_)));
  });
}

SEXP _ruleward_ruleward_collect_directives_(SEXP body) {
  return guarded([&]() -> SEXP {
    std::string body_ = as_text(body);
    return cpp11::as_sexp(ruleward_collect_directives_(std::move(body_)));
  });
}

SEXP _ruleward_ruleward_extract_request_target_(SEXP url) {
  return guarded([&]() -> SEXP {
    std::string url_ = as_text(url);
    return cpp11::as_sexp(ruleward_extract_request_target_(std::move(url_)));
  });
}

SEXP _ruleward_ruleward_matching_line_text_(SEXP body, SEXP urls, SEXP user_agent) {
  return guarded([&]() -> SEXP {
    std::string user_agent_ = as_text(user_agent);
    cpp11::r_vector<cpp11::r_string> urls_(urls);
    std::string body_ = as_text(body);
    return cpp11::as_sexp(
        ruleward_matching_line_text_(std::move(body_), std::move(urls_), std::move(user_agent_)));
  });
}

SEXP _ruleward_ruleward_validation_parse_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_validation_parse_(std::move(body_)));
  });
}

}  // extern "C"
