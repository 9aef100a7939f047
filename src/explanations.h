// Explanations of many rows in one call: what each reading's explain rows
// routine collects (a verdict per row, the User-agent lines of the groups
// each row read and the rules of theirs that matched, both with the row's
// number), and the routine that cuts such columns into one explanation
// object per row.
#ifndef RULEWARD_EXPLANATIONS_H
#define RULEWARD_EXPLANATIONS_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "batch_frame.h"

namespace ruleward {

// R strings by the view of bytes they were made from: views into one
// policy or body repeat from row to row (a pattern, a group's name), and
// each is made once. A string is kept alive by the column it is first
// written to.
class ViewChars {
 public:
  template <typename Make>
  SEXP Get(std::string_view v, Make make) {
    if (used_ * 2 >= slots_.size()) Grow();
    std::size_t at = Hash(v) & (slots_.size() - 1);
    while (slots_[at].value != nullptr) {
      if (slots_[at].data == v.data() && slots_[at].size == v.size()) return slots_[at].value;
      at = (at + 1) & (slots_.size() - 1);
    }
    const SEXP made = make(v);
    slots_[at] = {v.data(), v.size(), made};
    ++used_;
    return made;
  }

 private:
  struct Slot {
    const char* data = nullptr;
    std::size_t size = 0;
    SEXP value = nullptr;
  };
  static std::size_t Hash(std::string_view v) {
    const auto p = reinterpret_cast<std::uintptr_t>(v.data());
    return static_cast<std::size_t>(((p >> 3) ^ (v.size() << 40)) * 0x9E3779B97F4A7C15ull >> 20);
  }
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 256 : slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& s : old) {
      if (s.value == nullptr) continue;
      std::size_t at = Hash(std::string_view(s.data, s.size)) & (slots_.size() - 1);
      while (slots_[at].value != nullptr) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = s;
      ++used_;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The columns of an explain rows routine:
//   status, allowed, line, rule, reason  one element per row;
//   path (REP only)                      what the patterns were matched against;
//   groups                               row, line, value;
//   rules                                row, line, type, pattern, value (REP
//                                        only), length, decides.
// Group values and patterns are views that must outlive Finish() (into a
// policy or a body); they are made into R strings once per view. The REP
// reading shows a body's bytes as they are; the others give NA for bytes
// with a NUL, as their one-URL explanations do.
class ExplainRows {
 public:
  ExplainRows(R_xlen_t rows, bool rep);

  // Strings already made: fixed words, or a CHARSXP made for this row.
  void Decision(R_xlen_t i, SEXP status, int allowed, int line, SEXP rule, SEXP reason) {
    SET_STRING_ELT(status_, i, status);
    allowed_[i] = allowed;
    line_[i] = line;
    SET_STRING_ELT(rule_, i, rule);
    SET_STRING_ELT(reason_, i, reason);
  }
  void Path(R_xlen_t i, SEXP path) { SET_STRING_ELT(path_, i, path); }
  void Group(R_xlen_t i, std::uint64_t line, std::string_view value) {
    groups_.push_back({i, line, value});
  }
  void Match(R_xlen_t i, std::uint64_t line, bool allow, std::string_view pattern,
             std::string_view value, std::uint64_t length, bool decides) {
    matches_.push_back({i, line, allow, pattern, value, length, decides});
  }
  // An element after the columns (such as each body's lines).
  void AddElement(const char* name, SEXP value) { extra_.push_back({name, value}); }

  cpp11::r_vector<SEXP> Finish();

 private:
  struct GroupRow {
    R_xlen_t row;
    std::uint64_t line;
    std::string_view value;
  };
  struct MatchRow {
    R_xlen_t row;
    std::uint64_t line;
    bool allow;
    std::string_view pattern;
    std::string_view value;
    std::uint64_t length;
    bool decides;
  };

  bool rep_;
  Table table_;
  SEXP status_;
  int* allowed_;
  int* line_;
  SEXP rule_;
  SEXP reason_;
  SEXP path_ = R_NilValue;
  std::vector<GroupRow> groups_;
  std::vector<MatchRow> matches_;
  struct Extra {
    const char* name;
    cpp11::sexp value;
  };
  std::vector<Extra> extra_;
};

}  // namespace ruleward

#endif
