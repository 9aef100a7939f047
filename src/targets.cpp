// extract_request_target_ and bing_extract_request_target_: the path and
// query of an absolute URL, NA when the text has no "://". The two routines
// give the same answer for every input; one function serves both.
#include <string>

#include "entry.h"
#include "r_strings.h"

namespace {

cpp11::writable::r_vector<cpp11::r_string> RequestTarget(const std::string& url) {
  cpp11::writable::strings out(1);
  // The fragment goes first, so a "#" anywhere (even before the scheme) cuts.
  const std::string_view text = std::string_view(url).substr(0, url.find('#'));
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) {
    SET_STRING_ELT(out.data(), 0, NA_STRING);
    return out;
  }
  // The authority is not interpreted: it ends at the first "/" or "?".
  const std::size_t rest = text.find_first_of("/?", scheme_end + 3);
  std::string target;
  if (rest == std::string_view::npos) {
    target = "/";
  } else {
    if (text[rest] == '?') target = "/";
    target.append(text.substr(rest));
  }
  SET_STRING_ELT(out.data(), 0, ruleward::utf8_char(target));
  return out;
}

}  // namespace

cpp11::writable::r_vector<cpp11::r_string> ruleward_extract_request_target_(std::string url) {
  return RequestTarget(url);
}

cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_extract_request_target_(std::string url) {
  return RequestTarget(url);
}
