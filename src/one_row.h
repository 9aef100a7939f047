// One URL asked of one body for one crawler, as a crawler asks about each
// URL it meets: each reading's answer for a single row, in the words its
// rows routine writes, and the prepared bodies kept between calls so that
// asking again costs the question alone.
#ifndef RULEWARD_ONE_ROW_H
#define RULEWARD_ONE_ROW_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpp11/sexp.hpp"

namespace ruleward {

// A row as the rows routines write it, before it becomes R values. The words
// are static text; `rule` views the prepared body it came from and is valid
// until that reading's next one-row call.
struct OneAnswer {
  const char* status = nullptr;
  int allowed = 0;           // TRUE, FALSE or NA_LOGICAL
  int line = 0;              // NA_INTEGER without a deciding rule
  bool has_rule = false;
  std::string_view rule;
  const char* rule_type = nullptr;     // "allow", "disallow" or "none"
  const char* decided_by = nullptr;    // null: NA
  const char* parse_status = nullptr;  // the Bing reading's own column; null elsewhere

  // As RowsColumns writes rows: one that was not evaluated (only its status
  // says why, and no rule decided it), one evaluated without a deciding
  // rule yet, and the deciding rule of an evaluated one.
  static OneAnswer Unevaluated(const char* status, const char* none) {
    OneAnswer a;
    a.status = status;
    a.allowed = NA_LOGICAL;
    a.line = NA_INTEGER;
    a.rule_type = none;
    return a;
  }
  static OneAnswer Evaluated(const char* status, bool allowed, const char* source,
                             const char* none) {
    OneAnswer a = Unevaluated(status, none);
    a.allowed = allowed ? TRUE : FALSE;
    a.decided_by = source;
    return a;
  }
  void Rule(int rule_line, std::string_view text, const char* type) {
    line = rule_line;
    has_rule = true;
    rule = text;
    rule_type = type;
  }
};

// Each reading's answer, with one signature for the readings' table
// (readings.h). The REP reading reads the whole URL and, when `policy` is a
// live compiled policy of the package, answers from it instead of from
// `body`; the others read the request target.
using OneRowOp = OneAnswer (*)(SEXP policy, std::string_view body, std::string_view agent,
                               std::string_view url, std::string_view target);
OneAnswer RepOneRow(SEXP policy, std::string_view body, std::string_view agent,
                    std::string_view url, std::string_view target);
OneAnswer YandexOneRow(SEXP policy, std::string_view body, std::string_view agent,
                       std::string_view url, std::string_view target);
OneAnswer BingOneRow(SEXP policy, std::string_view body, std::string_view agent,
                     std::string_view url, std::string_view target);

// The prepared forms of the last few bodies asked about, each with its
// forms for the last few crawler names: a crawler asking about URL after
// URL of one site finds them ready. Bodies are told apart by their bytes,
// never by where R holds them. Memory stays bounded: a body over kMaxBytes
// is prepared for its call alone, and the oldest body or name makes way.
template <typename Parsed, typename Prepared>
class RecentBodies {
 public:
  static constexpr std::size_t kBodies = 4;
  static constexpr std::size_t kNames = 8;
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

  // parse(body) -> Parsed; prepare(const Parsed&, agent) -> Prepared.
  template <typename Parse, typename Prepare>
  const Prepared& Get(std::string_view body, std::string_view agent, Parse parse,
                      Prepare prepare) {
    Slot* slot = nullptr;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i]->body == body) {
        if (i != 0) std::rotate(slots_.begin(), slots_.begin() + i, slots_.begin() + i + 1);
        slot = slots_.front().get();
        break;
      }
    }
    if (slot == nullptr) {
      auto made = std::make_unique<Slot>(Slot{std::string(body), parse(body), {}});
      if (body.size() > kMaxBytes) {
        once_ = std::move(made);
        slot = once_.get();
      } else {
        if (slots_.size() == kBodies) slots_.pop_back();
        slots_.insert(slots_.begin(), std::move(made));
        slot = slots_.front().get();
        once_.reset();
      }
    }
    auto& names = slot->names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].first == agent) {
        if (i != 0) std::rotate(names.begin(), names.begin() + i, names.begin() + i + 1);
        return names.front().second;
      }
    }
    if (names.size() == kNames) names.pop_back();
    names.insert(names.begin(), {std::string(agent), prepare(slot->parsed, agent)});
    return names.front().second;
  }

 private:
  struct Slot {
    std::string body;
    Parsed parsed;
    std::vector<std::pair<std::string, Prepared>> names;
  };
  std::vector<std::unique_ptr<Slot>> slots_;  // the most recent first
  std::unique_ptr<Slot> once_;                // a body too large to keep
};

}  // namespace ruleward

#endif
