// collect_directives_: every directive of a body as the REP parser reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "entry.h"
#include "r_strings.h"
#include "rep/rep.h"

namespace {

// Lists a body's directives as an R list of three parallel columns. The parser calls back into
// DirectiveCollector once per directive it reports, and Add appends one entry to each of three
// vectors, so index i means the same directive in all of them. ruleward_collect_directives_ then
// copies the vectors into R vectors once parsing is over.
class DirectiveCollector : public rulewardrep::ParseHandler {
 public:
  std::vector<int32_t> lines;
  std::vector<std::string> types;
  std::vector<std::string> values;

  void OnStart() override {}
  void OnEnd() override {}
  void OnUserAgent(int line_num, std::string_view value) override {
    Add(line_num, "user-agent", value);
  }
  void OnAllow(int line_num, std::string_view value) override { Add(line_num, "allow", value); }
  void OnDisallow(int line_num, std::string_view value) override {
    Add(line_num, "disallow", value);
  }
  void OnSitemap(int line_num, std::string_view value) override { Add(line_num, "sitemap", value); }
  // The key itself is not part of the listing.
  void OnUnknownKey(int line_num, std::string_view /*action*/, std::string_view value) override {
    Add(line_num, "unknown", value);
  }

 private:
  // The parser's views die with the call, so the value is copied.
  void Add(int line_num, const char* type, std::string_view value) {
    // The three pushes belong together: a callback with 3, "disallow" and "/x" adds one entry to
    // each vector, and the copy loop relies on their equal lengths.
    lines.push_back(line_num);
    types.emplace_back(type);
    values.emplace_back(value);
  }
};

}  // namespace

cpp11::r_vector<SEXP> ruleward_collect_directives_(std::string body) {
  using namespace cpp11::literals;
  DirectiveCollector collector;
  rulewardrep::ParseRobotsBody(body, &collector);

  // Zero directives give three empty columns, still under the same names.
  const R_xlen_t n = static_cast<R_xlen_t>(collector.lines.size());
  cpp11::writable::integers line(n);
  cpp11::writable::strings type(n);
  cpp11::writable::strings value(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    line[i] = collector.lines[i];
    // Each new R string is stored in its protected column at once, so a later allocation cannot
    // collect it.
    SET_STRING_ELT(type.data(), i, ruleward::utf8_char(collector.types[i]));
    SET_STRING_ELT(value.data(), i, ruleward::body_char(collector.values[i]));
  }
  return cpp11::writable::list({"line"_nm = line, "type"_nm = type, "value"_nm = value});
}
