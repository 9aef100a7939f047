// allowed_text_ and matching_line_text_: REP verdicts for many URLs under
// one body and one crawler name. One matcher serves every URL.
#include <string>

#include "entry.h"
#include "rep/rep.h"

namespace {

// Evaluates every URL in turn and hands the matcher to `store` after each.
template <typename Store>
void EvaluateUrls(const std::string& body, const cpp11::r_vector<cpp11::r_string>& urls,
                  const std::string& user_agent, Store store) {
  rulewardrep::AccessMatcher matcher;
  const R_xlen_t n = urls.size();
  for (R_xlen_t i = 0; i < n; ++i) {
    const std::string url = cpp11::r_string(urls[i]);
    const bool allowed = matcher.AllowedForAgent(body, user_agent, url);
    store(i, allowed, matcher);
  }
}

}  // namespace

cpp11::writable::r_vector<cpp11::r_bool> ruleward_allowed_text_(
    std::string body, cpp11::r_vector<cpp11::r_string> urls, std::string user_agent) {
  cpp11::writable::r_vector<cpp11::r_bool> out(urls.size());
  EvaluateUrls(body, urls, user_agent,
               [&](R_xlen_t i, bool allowed, const rulewardrep::AccessMatcher&) {
                 out[i] = allowed;
               });
  return out;
}

cpp11::writable::r_vector<int> ruleward_matching_line_text_(
    std::string body, cpp11::r_vector<cpp11::r_string> urls, std::string user_agent) {
  cpp11::writable::r_vector<int> out(urls.size());
  EvaluateUrls(body, urls, user_agent,
               [&](R_xlen_t i, bool, const rulewardrep::AccessMatcher& matcher) {
                 out[i] = matcher.matching_line();
               });
  return out;
}
