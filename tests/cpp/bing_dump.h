// Test-only helpers for the Bing engine tests: exact-size input buffers and
// short canonical text dumps of what the parser saw.
#ifndef RULEWARD_TESTS_BING_DUMP_H
#define RULEWARD_TESTS_BING_DUMP_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bing/detail.h"

namespace bingtest {

// Copies bytes into an allocation of exactly their size, so that the address
// sanitizer catches a read one past the end of a view.
class Exact {
 public:
  explicit Exact(std::string_view bytes)
      : size_(bytes.size()), data_(new char[bytes.size() == 0 ? 1 : bytes.size()]) {
    if (size_ != 0) std::memcpy(data_.get(), bytes.data(), size_);
  }
  std::string_view view() const { return std::string_view(size_ == 0 ? nullptr : data_.get(), size_); }
  operator std::string_view() const { return view(); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

inline std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

// line:column@offset+length
inline std::string span(const rulewardbing::SourceSpan& s) {
  return std::to_string(s.line) + ":" + std::to_string(s.column) + "@" + std::to_string(s.offset) +
         "+" + std::to_string(s.length);
}

inline const char* name(rulewardbing::detail::RecordForm f) {
  static const char* names[] = {"blank", "directive", "missing_separator", "empty_field_name",
                                "non_ascii_field_name"};
  return names[static_cast<int>(f)];
}

inline const char* name(rulewardbing::detail::DirectiveKind k) {
  static const char* names[] = {"none", "user_agent", "allow", "disallow",
                                "sitemap", "crawl_delay", "unrecognized"};
  return names[static_cast<int>(k)];
}

inline const char* name(rulewardbing::DiagnosticCode c) {
  static const char* names[] = {
      "unrecognized_field", "missing_separator", "empty_field_name", "non_ascii_field_name",
      "empty_user_agent", "detached_access_rule", "empty_access_path", "access_path_without_slash",
      "empty_sitemap", "empty_crawl_delay", "invalid_crawl_delay", "crawl_delay_out_of_range",
      "body_limit_exceeded", "line_length_limit_exceeded", "record_limit_exceeded",
      "rule_limit_exceeded"};
  return names[static_cast<int>(c)];
}

inline const char* name(rulewardbing::ParseStatus s) {
  static const char* names[] = {"parsed", "body_limit_exceeded", "line_length_limit_exceeded",
                                "record_limit_exceeded", "rule_limit_exceeded"};
  return names[static_cast<int>(s)];
}

inline const char* name(rulewardbing::detail::AccessPathStatus s) {
  static const char* names[] = {"valid", "empty", "no_slash"};
  return names[static_cast<int>(s)];
}

// One record: "<form> <kind> name=.. value=.. n=<span> v=<span> i=<span>",
// plus " c=.." when the line has a comment.
inline std::string dump(const rulewardbing::detail::ClassifiedRecord& r) {
  std::string out = std::string(name(r.form)) + " " + name(r.kind) + " name=" + quoted(r.field_name()) +
                    " value=" + quoted(r.value()) + " n=" + span(r.name_span()) + " v=" +
                    span(r.value_span()) + " i=" + span(r.issue_span());
  if (r.comment().data() != nullptr) out += " c=" + quoted(r.comment());
  return out;
}

// Seeds, one per line: "seed <code> <span>".
inline std::string dump_seeds(const std::vector<rulewardbing::detail::DiagnosticSeed>& seeds) {
  std::string out;
  for (const auto& s : seeds) out += std::string("seed ") + name(s.code) + " " + span(s.span) + "\n";
  return out;
}

// Record indices (a vector, or a group's run) as their line numbers.
template <typename Indices>
std::string join_lines(const rulewardbing::detail::AccessGroupingIr& ir, const Indices& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(ir.records[records[i]].line_number);
  }
  return out;
}

// The whole parse, records named by line number:
//   <status>
//   group <index> agents=<lines> rules=<lines>
//   rule <line> g<group>|- <path status>
//   meta <line> <kind> g<group>|-
//   seed <code> <span>
inline std::string dump(const rulewardbing::detail::ParseToIrResult& p) {
  std::string out = std::string(name(p.status)) + "\n";
  if (p.ir) {
    const auto& ir = *p.ir;
    for (const auto& g : ir.groups) {
      out += "group " + std::to_string(g.index) + " agents=" + join_lines(ir, g.agent_records) +
             " rules=" + join_lines(ir, g.rule_records) + "\n";
    }
    for (const auto& r : ir.access_rules) {
      out += "rule " + std::to_string(ir.records[r.record_index].line_number) + " " +
             (r.has_group ? "g" + std::to_string(r.group_index) : std::string("-")) + " " +
             name(r.path_status) + "\n";
    }
    for (const auto& m : ir.metadata) {
      const auto& rec = ir.records[m.record_index];
      out += "meta " + std::to_string(rec.line_number) + " " + name(rec.kind) + " " +
             (m.has_group ? "g" + std::to_string(m.group_index) : std::string("-")) + "\n";
    }
  }
  return out + dump_seeds(p.seeds);
}

}  // namespace bingtest

#endif
