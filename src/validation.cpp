// validation_parse_: a line-by-line account of how the REP parser reads a
// body given as bytes, with the seven flags of every line.
#include <cstdint>
#include <map>
#include <string>

#include "entry.h"
#include "r_strings.h"
#include "rep/rep.h"

namespace {

struct ValidationRow {
  int32_t line = 0;
  std::string type = "none";
  std::string action;
  std::string value;
  rulewardrep::ParseHandler::LineMetadata flags;
};

class ValidationCollector : public rulewardrep::ParseHandler {
 public:
  const std::map<int32_t, ValidationRow>& rows() const { return rows_; }

  void OnStart() override { rows_.clear(); }
  void OnEnd() override {}
  void OnUserAgent(int line_num, std::string_view value) override {
    Directive(line_num, "user-agent", "user-agent", value);
  }
  void OnAllow(int line_num, std::string_view value) override {
    Directive(line_num, "allow", "allow", value);
  }
  void OnDisallow(int line_num, std::string_view value) override {
    Directive(line_num, "disallow", "disallow", value);
  }
  void OnSitemap(int line_num, std::string_view value) override {
    Directive(line_num, "sitemap", "sitemap", value);
  }
  // Only an unknown key is reported as written.
  void OnUnknownKey(int line_num, std::string_view action, std::string_view value) override {
    Directive(line_num, "unknown", action, value);
  }
  void OnLineMetadata(int line_num, const LineMetadata& metadata) override {
    Row(line_num).flags = metadata;
  }

 private:
  ValidationRow& Row(int line_num) {
    ValidationRow& row = rows_[line_num];
    row.line = line_num;
    return row;
  }
  void Directive(int line_num, std::string_view type, std::string_view action,
                 std::string_view value) {
    ValidationRow& row = Row(line_num);
    row.type.assign(type);
    row.action.assign(action);
    row.value.assign(value);
  }

  std::map<int32_t, ValidationRow> rows_;
};

}  // namespace

cpp11::r_vector<SEXP> ruleward_validation_parse_(cpp11::r_vector<unsigned char> body) {
  using namespace cpp11::literals;
  // Every byte goes to the parser as it is, NUL bytes included.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(body.size()));
  for (unsigned char b : body) bytes.push_back(static_cast<char>(b));

  ValidationCollector collector;
  rulewardrep::ParseRobotsBody(bytes, &collector);

  const R_xlen_t n = static_cast<R_xlen_t>(collector.rows().size());
  cpp11::writable::integers line(n);
  cpp11::writable::strings type(n), action(n), value(n);
  cpp11::writable::logicals is_empty(n), has_comment(n), is_comment(n), has_directive(n),
      is_typo(n), line_too_long(n), missing_colon(n);
  R_xlen_t i = 0;
  for (const auto& entry : collector.rows()) {
    const ValidationRow& row = entry.second;
    line[i] = row.line;
    SET_STRING_ELT(type.data(), i, ruleward::utf8_char(row.type));
    SET_STRING_ELT(action.data(), i, ruleward::body_char(row.action));
    SET_STRING_ELT(value.data(), i, ruleward::body_char(row.value));
    is_empty[i] = row.flags.is_empty;
    has_comment[i] = row.flags.has_comment;
    is_comment[i] = row.flags.is_comment;
    has_directive[i] = row.flags.has_directive;
    is_typo[i] = row.flags.is_typo;
    line_too_long[i] = row.flags.line_too_long;
    missing_colon[i] = row.flags.missing_colon;
    ++i;
  }
  return cpp11::writable::list({"line"_nm = line, "type"_nm = type, "action"_nm = action,
                                "value"_nm = value, "is_empty"_nm = is_empty,
                                "has_comment"_nm = has_comment, "is_comment"_nm = is_comment,
                                "has_directive"_nm = has_directive, "is_typo"_nm = is_typo,
                                "line_too_long"_nm = line_too_long,
                                "missing_colon"_nm = missing_colon});
}
