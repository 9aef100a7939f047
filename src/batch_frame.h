// What the Yandex and Bing batch routines share: tables of columns built in
// one call, the fixed words of a result, and the skeleton of the two
// specified batch routines (checked_batch_, bing_eval_batch_): the row
// shape, every body parsed once before any row, per row the body index, the
// crawler name and the target, the three columns that describe a row's
// input, and the parse count after the columns.
#ifndef RULEWARD_BATCH_FRAME_H
#define RULEWARD_BATCH_FRAME_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cpp11/integers.hpp"
#include "cpp11/list.hpp"
#include "cpp11/sexp.hpp"
#include "cpp11/strings.hpp"
#include "r_strings.h"

namespace ruleward {

// A fresh R vector, kept protected for as long as the returned object lives.
cpp11::sexp Allocate(SEXPTYPE type, R_xlen_t n);

// A result under construction: named columns of one length, and after them
// any elements that are not columns. Everything stays protected until
// Finish() hands the named list back.
class Table {
 public:
  explicit Table(R_xlen_t rows) : rows_(rows) {}

  R_xlen_t rows() const { return rows_; }
  // A new column of the table's length; NULL elements for a list.
  SEXP Add(const char* name, SEXPTYPE type);
  // An element after the columns (such as a count of length 1).
  void AddElement(const char* name, SEXP value);
  // The named list, names marked UTF-8.
  cpp11::r_vector<SEXP> Finish() const;

 private:
  R_xlen_t rows_;
  std::vector<const char*> names_;
  std::vector<cpp11::sexp> values_;
};

// A finished table as a data frame of `rows` rows (compact row names), as
// the R layer makes its tables.
SEXP DataFrame(cpp11::r_vector<SEXP> columns, R_xlen_t rows);

// The fixed words of a result (statuses, sources, rule types), made once per
// call as UTF-8 strings; rows only point at them.
class Words {
 public:
  template <std::size_t N>
  explicit Words(const char* const (&text)[N]) : Words(text, N) {}
  SEXP operator[](int w) const { return STRING_ELT(words_, w); }

 private:
  Words(const char* const* text, std::size_t n);
  cpp11::sexp words_;
};

// The bytes of every body of `bodies`, in list order, each checked to be a
// raw vector ("expected a raw vector"), before any row is looked at.
std::vector<std::string_view> BodyBytes(cpp11::r_vector<SEXP> bodies);

// The 0-based body of row i: "body index out of range" unless body_index[i]
// is a position in a list of n_bodies bodies.
std::size_t RowBody(const cpp11::r_vector<int>& body_index, R_xlen_t i, std::size_t n_bodies);

// Row i of a list of raw targets ("expected a raw vector" otherwise).
std::string_view RowTarget(SEXP targets, R_xlen_t i);

// The skeleton of checked_batch_ and bing_eval_batch_. `Parsed` is what the
// engine makes of one body; the routine's own columns come first, added to
// table(); Finish() appends the three input columns and "n_parse_calls".
template <typename Parsed>
class BatchFrame {
 public:
  // Stops with `shape_message` unless agents and targets have one element
  // per row, then parses every body with parse(bytes).
  template <typename Parse>
  BatchFrame(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
             cpp11::r_vector<cpp11::r_string> agents, cpp11::r_vector<SEXP> targets,
             const char* shape_message, Parse parse)
      : body_index_(std::move(body_index)),
        agents_(std::move(agents)),
        targets_(std::move(targets)),
        table_(body_index_.size()) {
    const R_xlen_t n = body_index_.size();
    if (agents_.size() != n || targets_.size() != n) cpp11::stop(shape_message);
    const std::vector<std::string_view> bytes = BodyBytes(std::move(bodies));
    parsed_.reserve(bytes.size());
    for (std::string_view b : bytes) parsed_.push_back(Body{parse(b), r_count(b.size())});
  }

  R_xlen_t rows() const { return table_.rows(); }
  Table& table() { return table_; }

  // One row's inputs, checked in the order both routines document: body
  // index, then target. The crawler name is R's UTF-8
  // translation of the element.
  struct Row {
    const Parsed& body;
    std::string_view agent;
    std::string_view target;
  };
  Row Next(R_xlen_t i) {
    if (i == 0) StartInputColumns();
    const Body& body = parsed_[RowBody(body_index_, i, parsed_.size())];
    const std::string_view agent = agent_names_.of(STRING_ELT(agents_.data(), i));
    const std::string_view target = RowTarget(targets_.data(), i);
    input_bytes_[i] = body.input_bytes;
    truncated_[i] = FALSE;  // both engines read every body whole
    SET_VECTOR_ELT(target_raw_, i, raw_vector(target));
    return Row{body.parsed, agent, target};
  }

  cpp11::r_vector<SEXP> Finish() {
    if (rows() == 0) StartInputColumns();
    cpp11::sexp count = Allocate(INTSXP, 1);
    INTEGER(count)[0] = static_cast<int>(parsed_.size());
    table_.AddElement("n_parse_calls", count);
    return table_.Finish();
  }

 private:
  struct Body {
    Parsed parsed;
    int input_bytes;  // NA when R's integer cannot hold the length
  };

  // The input columns follow the routine's own, which are all added by the
  // time the first row is read.
  void StartInputColumns() {
    input_bytes_ = INTEGER(table_.Add("matcher_input_bytes", INTSXP));
    truncated_ = LOGICAL(table_.Add("matcher_body_truncated", LGLSXP));
    target_raw_ = table_.Add("matcher_request_target_raw", VECSXP);
  }

  cpp11::r_vector<int> body_index_;
  cpp11::r_vector<cpp11::r_string> agents_;
  cpp11::r_vector<SEXP> targets_;
  std::vector<Body> parsed_;
  Table table_;
  Utf8Translation agent_names_;
  int* input_bytes_ = nullptr;
  int* truncated_ = nullptr;
  SEXP target_raw_ = R_NilValue;
};

// The arguments of the rows routines (yandex_rows_, bing_rows_), checked
// once, with clear messages, before anything is parsed:
//   bodies      a list of raw vectors;
//   body_index  integer, one per row, each a position in `bodies`;
//   agents      character, length 1 or one per row;
//   targets     character (NA reads as the empty target) or a list of raw
//               vectors, one per row;
//   want_raw    TRUE or FALSE: every column, with or without the raw
//               ones; or 0L (status, allowed and line alone), 1L, 2L.
// Names and targets are read as the bytes R holds (no translation).
class RowsInput {
 public:
  RowsInput(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
            cpp11::r_vector<cpp11::r_string> agents, SEXP targets, SEXP want_raw);

  R_xlen_t rows() const { return rows_; }
  bool want_raw() const { return want_raw_; }
  // Only the verdict is asked for: status, allowed and line.
  bool brief() const { return brief_; }
  std::size_t body_count() const { return bodies_.size(); }
  std::string_view Body(std::size_t k) const { return bodies_[k]; }
  // The 0-based body of row i.
  std::size_t BodyOf(R_xlen_t i) const { return static_cast<std::size_t>(index_[i]) - 1; }
  // The CHARSXP naming the agent of row i.
  SEXP AgentOf(R_xlen_t i) const { return STRING_ELT(agents_, one_agent_ ? 0 : i); }
  std::string_view TargetOf(R_xlen_t i) const;
  // The target of row i as a raw vector: the argument's own element when
  // targets came as raw vectors.
  SEXP TargetRaw(R_xlen_t i) const;

 private:
  R_xlen_t rows_;
  std::vector<std::string_view> bodies_;
  const int* index_;
  SEXP agents_;
  bool one_agent_;
  SEXP targets_;
  bool raw_targets_;
  bool want_raw_;
  bool brief_ = false;
};

// The order a rows routine answers its rows in: body by body (the rows of
// a body in their own order) when rows go back and forth between bodies,
// so that a body's prepared form stays in the caches while its rows are
// answered; as they come otherwise. Every answer is written at its row's
// own position, so the order changes nothing but the time.
class RowOrder {
 public:
  explicit RowOrder(const RowsInput& in);
  // The row answered j-th.
  R_xlen_t operator[](R_xlen_t j) const {
    return order_.empty() ? j : static_cast<R_xlen_t>(order_[static_cast<std::size_t>(j)]);
  }

 private:
  std::vector<std::uint32_t> order_;  // empty: as they come
};

// The bytes of a CHARSXP as R holds them.
inline std::string_view CharBytes(SEXP s) {
  return std::string_view(CHAR(s), static_cast<std::size_t>(LENGTH(s)));
}

// Calls R_CheckUserInterrupt every 100,000 rows, through cpp11's unwind
// protection: an interrupt unwinds the native frames (destructors run)
// before R resumes it.
inline void CheckInterrupt(R_xlen_t i) {
  if (i % 100000 == 0 && i != 0) cpp11::safe[R_CheckUserInterrupt]();
}

// The explain and info routines: one name and one target, read as the bytes
// R holds. A name must be one string ("`agent` must be one string."); NA
// reads as the text NA. A target is one string (NA reads as the empty
// target) or a raw vector.
std::string_view OneAgent(SEXP agent);
std::string_view OneTarget(SEXP target);

// Length-1 results, protected. A word is text the package makes (marked
// UTF-8; null gives NA); a rule is bytes of a body (text_or_na).
cpp11::sexp OneWord(const char* word);
cpp11::sexp OneRule(const std::string_view* rule);
cpp11::sexp OneInteger(int value);
cpp11::sexp OneLogical(int value);

// Bytes of a body for display: as body_char makes them (UTF-8 or marked as
// bytes), NA when they hold a NUL, which no R string can.
SEXP DisplayChar(std::string_view bytes);

// An explanation as R values (yandex_explain_, bing_explain_): first the
// decision, each element of length 1 (status, allowed, line, rule,
// rule_raw, rule_type, source, reason), then the routine's own elements,
// then the details: the User-agent lines of the groups that applied
// (group, line, value), the rules that matched (line, type, pattern,
// length, decides) and the body's lines as the reading cuts them.
struct ExplainedDecision {
  const char* status;
  int allowed;                   // NA_LOGICAL when not evaluated
  int line;                      // NA_INTEGER without a deciding rule
  const std::string_view* rule;  // null without a deciding rule
  const char* rule_type;
  const char* source;  // null when not evaluated
  const char* reason;
};
struct ExplainedAgent {
  std::uint64_t group;
  std::uint64_t line;
  std::string_view value;
};
struct ExplainedRule {
  std::uint64_t line;
  bool allow;
  std::string_view pattern;
  std::uint64_t length;
  bool decides;
};
void AddDecision(Table& out, const ExplainedDecision& d);
void AddDetails(Table& out, const std::vector<ExplainedAgent>& agents,
                const std::vector<ExplainedRule>& rules,
                const std::vector<std::string_view>& lines);

// The columns every rows routine returns, in this order: status, allowed,
// line, rule, rule_type, source; then the routine's own columns; then, on
// request, rule_raw and target_raw.
class RowsColumns {
 public:
  RowsColumns(Table& table, const RowsInput& in);
  // After the routine's own columns.
  void AddRawColumns();

  // A row that was not evaluated: only its status says why, and no rule
  // decided it (rule_type says none, as for an evaluated row without one).
  void Unevaluated(R_xlen_t i, SEXP status, SEXP none) {
    SET_STRING_ELT(status_, i, status);
    allowed_[i] = NA_LOGICAL;
    line_[i] = NA_INTEGER;
    if (rule_ != R_NilValue) {
      SET_STRING_ELT(rule_, i, NA_STRING);
      SET_STRING_ELT(rule_type_, i, none);
      SET_STRING_ELT(source_, i, NA_STRING);
    }
    Target(i);
  }
  // An evaluated row, without a deciding rule yet (rule_type says none);
  // with `by_rule`, Rule() follows and writes the rule's columns.
  void Evaluated(R_xlen_t i, SEXP status, bool allowed, SEXP source, SEXP none,
                 bool by_rule = false) {
    SET_STRING_ELT(status_, i, status);
    allowed_[i] = allowed ? TRUE : FALSE;
    if (!by_rule) line_[i] = NA_INTEGER;
    if (rule_ != R_NilValue) {
      if (!by_rule) {
        SET_STRING_ELT(rule_, i, NA_STRING);
        SET_STRING_ELT(rule_type_, i, none);
      }
      SET_STRING_ELT(source_, i, source);
    }
    Target(i);
  }
  // The deciding rule of an evaluated row; `text` and `raw` are made only
  // when their columns are asked for.
  template <typename Text, typename Raw>
  void Rule(R_xlen_t i, std::uint64_t line, Text text, SEXP type, Raw raw) {
    line_[i] = r_count(line);
    if (rule_ == R_NilValue) return;
    SET_STRING_ELT(rule_, i, text());
    SET_STRING_ELT(rule_type_, i, type);
    if (rule_raw_ != R_NilValue) SET_VECTOR_ELT(rule_raw_, i, raw());
  }

 private:
  void Target(R_xlen_t i) {
    if (target_raw_ != R_NilValue) SET_VECTOR_ELT(target_raw_, i, in_.TargetRaw(i));
  }

  // In the order of the columns: the constructor adds them in this order.
  Table& table_;
  const RowsInput& in_;
  SEXP status_;
  int* allowed_;
  int* line_;
  SEXP rule_ = R_NilValue;
  SEXP rule_type_ = R_NilValue;
  SEXP source_ = R_NilValue;
  SEXP rule_raw_ = R_NilValue;
  SEXP target_raw_ = R_NilValue;
};

// One (body, agent) pair of a rows call: the engine's evaluator prepared for
// it, and the R strings and raw vectors of its rules, made the first time a
// rule decides a row and then shared by every row it decides. They are
// kept alive by the result columns that hold them.
template <typename Prepared>
struct PreparedEntry {
  PreparedEntry(Prepared p, std::size_t rules)
      : prepared(std::move(p)), rule_text(rules, nullptr), rule_raw(rules, nullptr) {}

  SEXP Text(std::uint32_t rule, std::string_view bytes) {
    SEXP& s = rule_text[rule];
    if (s == nullptr) s = text_or_na(bytes);
    return s;
  }
  SEXP Raw(std::uint32_t rule, std::string_view bytes) {
    SEXP& s = rule_raw[rule];
    if (s == nullptr) s = raw_vector(bytes);
    return s;
  }

  Prepared prepared;
  std::vector<SEXP> rule_text;
  std::vector<SEXP> rule_raw;
};

// The prepared evaluators of a rows call, one per distinct (body, agent
// CHARSXP) pair, made on first use; consecutive rows asking the same pair
// find it without a look-up. Two CHARSXPs with the same bytes get two
// entries with the same answers.
//
// Making an entry may parse a body (a large one takes milliseconds): rows
// over 100,000 bodies can take minutes before the row count reaches
// CheckInterrupt's first check, so an interrupt is also looked for every 16
// new entries, a cost that no parse notices.
template <typename Entry>
class EntryCache {
 public:
  template <typename Make>
  Entry& Get(std::size_t body, SEXP agent, Make make) {
    if (last_ != nullptr && body == last_body_ && agent == last_agent_) return *last_;
    // Rows that go from site to site ask each body with the same name: the
    // body's last entry is found by position, without hashing.
    if (body < by_body_.size() && by_body_[body].agent == agent && by_body_[body].entry != nullptr) {
      last_body_ = body;
      last_agent_ = agent;
      last_ = by_body_[body].entry;
      return *last_;
    }
    const Key key{body, agent};
    auto found = index_.find(key);
    if (found == index_.end()) {
      if (entries_.size() % 16 == 15) cpp11::safe[R_CheckUserInterrupt]();
      entries_.push_back(std::make_unique<Entry>(make(body, agent)));
      found = index_.emplace(key, entries_.back().get()).first;
    }
    last_body_ = body;
    last_agent_ = agent;
    last_ = found->second;
    if (body < kByBody) {
      if (by_body_.size() <= body) by_body_.resize(body + 1);
      by_body_[body] = Last{agent, last_};
    }
    return *last_;
  }

 private:
  struct Key {
    std::size_t body;
    SEXP agent;
    bool operator==(const Key& o) const { return body == o.body && agent == o.agent; }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.agent) ^ (k.body * 0x9E3779B97F4A7C15ull);
    }
  };
  struct Last {
    SEXP agent = nullptr;
    Entry* entry = nullptr;
  };
  // Bodies beyond the first kByBody are found through the index alone.
  static constexpr std::size_t kByBody = 1u << 16;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<Key, Entry*, Hash> index_;
  std::vector<Last> by_body_;
  std::size_t last_body_ = 0;
  SEXP last_agent_ = nullptr;
  Entry* last_ = nullptr;
};

}  // namespace ruleward

#endif
