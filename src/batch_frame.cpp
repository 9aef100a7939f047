/*
 * Converts between R values and the plain C++ data the engines work on: arguments are checked and
 * turned into byte views, and answers are written into R vectors. A rows call runs in a fixed
 * order: RowsInput checks its arguments, RowOrder groups the rows by body, and RowsColumns adds
 * its vectors to a Table and later writes rows through pointers into them. The Table protects
 * those vectors, so it must outlive the pointers. The views borrow the memory of the R arguments,
 * which must stay alive as long as the views are used.
 */
#include "batch_frame.h"

#include <cstring>
#include <string>

namespace ruleward {

// The call goes through cpp11::safe so that an R allocation error unwinds as a C++ exception and
// destructors run, instead of jumping over these frames.
cpp11::sexp Allocate(SEXPTYPE type, R_xlen_t n) { return cpp11::safe[Rf_allocVector](type, n); }

// The name is kept as a pointer, so its text must live until Finish(); the callers here pass
// literals. The returned vector is protected by values_ alone. Later calls may move the wrappers
// in values_ but not the R vectors, so data pointers already taken stay valid.
SEXP Table::Add(const char* name, SEXPTYPE type) {
  names_.push_back(name);
  values_.push_back(Allocate(type, rows_));
  return values_.back();
}

void Table::AddElement(const char* name, SEXP value) {
  names_.push_back(name);
  values_.emplace_back(value);
}

cpp11::r_vector<SEXP> Table::Finish() const {
  const R_xlen_t n = static_cast<R_xlen_t>(values_.size());
  // Both vectors are held in protecting objects because utf8_char may allocate inside the loop.
  // The elements are shared with the table, not copied.
  cpp11::sexp out = Allocate(VECSXP, n);
  cpp11::sexp names = Allocate(STRSXP, n);
  for (R_xlen_t c = 0; c < n; ++c) {
    SET_VECTOR_ELT(out, c, values_[static_cast<std::size_t>(c)]);
    SET_STRING_ELT(names, c, utf8_char(names_[static_cast<std::size_t>(c)]));
  }
  cpp11::safe[Rf_setAttrib](out, R_NamesSymbol, names);
  return cpp11::r_vector<SEXP>(static_cast<SEXP>(out));
}

// The attributes are set on the list itself, without a copy. The protection held by `columns` ends
// with the call, so the caller must return or protect the result before allocating again.
SEXP DataFrame(cpp11::r_vector<SEXP> columns, R_xlen_t rows) {
  const SEXP out = columns.data();
  cpp11::sexp row_names = Allocate(INTSXP, 2);
  // R's compact form of automatic row names is NA followed by the negated row count: 3 rows are
  // stored as NA, -3.
  INTEGER(row_names)[0] = NA_INTEGER;
  INTEGER(row_names)[1] = -static_cast<int>(rows);
  cpp11::safe[Rf_setAttrib](out, R_RowNamesSymbol, row_names);
  cpp11::safe[Rf_setAttrib](out, R_ClassSymbol, cpp11::safe[Rf_mkString]("data.frame"));
  return out;
}

Words::Words(const char* const* text, std::size_t n)
    : words_(Allocate(STRSXP, static_cast<R_xlen_t>(n))) {
  for (std::size_t w = 0; w < n; ++w) {
    SET_STRING_ELT(words_, static_cast<R_xlen_t>(w), utf8_char(text[w]));
  }
}

std::vector<std::string_view> BodyBytes(cpp11::r_vector<SEXP> bodies) {
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(bodies.size()));
  for (R_xlen_t b = 0; b < bodies.size(); ++b) {
    SEXP body = bodies[b];
    if (TYPEOF(body) != RAWSXP) cpp11::stop("expected a raw vector");
    out.push_back(raw_bytes(body));
  }
  return out;
}

std::size_t RowBody(const cpp11::r_vector<int>& body_index, R_xlen_t i, std::size_t n_bodies) {
  const int k = body_index[i];
  // The test for k < 1 comes before the cast, since a negative k would wrap to a huge size. With 3
  // bodies, an index of 3 gives 2, while 0 and 4 stop.
  if (k == NA_INTEGER || k < 1 || static_cast<std::size_t>(k) > n_bodies) {
    cpp11::stop("body index out of range");
  }
  return static_cast<std::size_t>(k - 1);
}

std::string_view RowTarget(SEXP targets, R_xlen_t i) {
  SEXP target = VECTOR_ELT(targets, i);
  if (TYPEOF(target) != RAWSXP) cpp11::stop("expected a raw vector");
  return raw_bytes(target);
}

namespace {

const char* TypeName(SEXP x) { return Rf_type2char(TYPEOF(x)); }

}  // namespace

// Checks run in argument order and the first failure stops the call. The accessors repeat none of
// them, so every rule they depend on has to be enforced here.
RowsInput::RowsInput(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
                     cpp11::r_vector<cpp11::r_string> agents, SEXP targets, SEXP want_raw)
    : rows_(body_index.size()),
      index_(INTEGER(body_index.data())),
      agents_(agents.data()),
      one_agent_(agents.size() == 1),
      targets_(targets),
      raw_targets_(TYPEOF(targets) == VECSXP),
      want_raw_(false) {
  const R_xlen_t n = rows_;
  bodies_.reserve(static_cast<std::size_t>(bodies.size()));
  for (R_xlen_t b = 0; b < bodies.size(); ++b) {
    SEXP body = bodies[b];
    if (TYPEOF(body) != RAWSXP) {
      cpp11::stop("`bodies[[%d]]` must be a raw vector, not %s.", static_cast<int>(b + 1),
                  TypeName(body));
    }
    bodies_.push_back(raw_bytes(body));
  }
  for (R_xlen_t i = 0; i < n; ++i) {
    const int k = index_[i];
    // BodyOf() subtracts 1 and Body() indexes with the result, both unchecked, so no index outside
    // 1 to the body count may pass.
    if (k == NA_INTEGER || k < 1 || static_cast<std::size_t>(k) > bodies_.size()) {
      cpp11::stop("`body_index[%.0f]` must be a position in `bodies` (1 to %d), not %s.",
                  static_cast<double>(i + 1), static_cast<int>(bodies_.size()),
                  k == NA_INTEGER ? "NA" : std::to_string(k).c_str());
    }
  }
  if (agents.size() != 1 && agents.size() != n) {
    // A single row gets its own message, as the general one would read "length 1 or 1".
    if (n == 1) {
      cpp11::stop("`agents` must have length 1 (one per row), not %.0f.",
                  static_cast<double>(agents.size()));
    }
    cpp11::stop("`agents` must have length 1 or %.0f (one per row), not %.0f.",
                static_cast<double>(n), static_cast<double>(agents.size()));
  }
  if (TYPEOF(targets) != STRSXP && TYPEOF(targets) != VECSXP) {
    cpp11::stop("`targets` must be a character vector or a list of raw vectors, not %s.",
                TypeName(targets));
  }
  if (Rf_xlength(targets) != n) {
    cpp11::stop("`targets` must have %.0f elements (one per row), not %.0f.",
                static_cast<double>(n), static_cast<double>(Rf_xlength(targets)));
  }
  // TargetOf() and TargetRaw() pick their accessor from raw_targets_ alone, so each list element
  // must be known to be raw before a row is read.
  if (raw_targets_) {
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP t = VECTOR_ELT(targets, i);
      if (TYPEOF(t) != RAWSXP) {
        cpp11::stop("`targets[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                    TypeName(t));
      }
    }
  }
  // FALSE and TRUE ask for every column, TRUE with the raw ones; the
  // integers 0, 1 and 2 ask for the verdict alone, every column, and every
  // column with the raw ones.
  int detail = -1;
  // OBJECT() turns away values with a class, such as a factor, whose integer codes would otherwise
  // pass for 0L to 2L. NA also leaves detail at -1: the logical one is tested for, and the integer
  // one is negative.
  if (Rf_xlength(want_raw) == 1 && !OBJECT(want_raw)) {
    if (TYPEOF(want_raw) == LGLSXP && LOGICAL(want_raw)[0] != NA_LOGICAL) {
      detail = LOGICAL(want_raw)[0] != 0 ? 2 : 1;
    } else if (TYPEOF(want_raw) == INTSXP && INTEGER(want_raw)[0] >= 0 &&
               INTEGER(want_raw)[0] <= 2) {
      detail = INTEGER(want_raw)[0];
    }
  }
  if (detail < 0) cpp11::stop("`want_raw` must be TRUE or FALSE (or 0L, 1L or 2L).");
  want_raw_ = detail == 2;
  brief_ = detail == 0;
}

RowOrder::RowOrder(const RowsInput& in) {
  const R_xlen_t n = in.rows();
  const std::size_t bodies = in.body_count();
  // With fewer than two bodies there is nothing to group, and row numbers are stored in 32 bits.
  // Returning with order_ empty means the rows are taken as they come.
  if (bodies < 2 || n > static_cast<R_xlen_t>(UINT32_MAX)) return;
  // A counting sort by body, skipped when the rows already come body by
  // body in order.
  std::vector<std::uint32_t> start(bodies + 1, 0);
  bool in_order = true;
  std::size_t last = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const std::size_t b = in.BodyOf(i);
    in_order = in_order && b >= last;
    last = b;
    // Counting one slot to the right makes the running sum leave in start[b] the first position of
    // body b, not its end.
    ++start[b + 1];
  }
  if (in_order) return;
  for (std::size_t b = 0; b < bodies; ++b) start[b + 1] += start[b];
  order_.resize(static_cast<std::size_t>(n));
  // Each placement advances its body's start, and rows are visited in ascending order, so rows of
  // one body keep their order. For 0-based bodies 1, 0, 1, 0 the counts 0, 2, 2 sum to 0, 2, 4,
  // and order_ becomes 1, 3, 0, 2.
  for (R_xlen_t i = 0; i < n; ++i) order_[start[in.BodyOf(i)]++] = static_cast<std::uint32_t>(i);
}

std::string_view RowsInput::TargetOf(R_xlen_t i) const {
  if (raw_targets_) return raw_bytes(VECTOR_ELT(targets_, i));
  SEXP s = STRING_ELT(targets_, i);
  // An NA target is read as the empty target, which no engine accepts.
  return s == NA_STRING ? std::string_view() : CharBytes(s);
}

SEXP RowsInput::TargetRaw(R_xlen_t i) const {
  if (raw_targets_) return VECTOR_ELT(targets_, i);
  // Strings are converted anew on each call, from the same bytes TargetOf() gives for matching, so
  // an NA target is converted from the empty view.
  return raw_vector(TargetOf(i));
}

std::string_view OneAgent(SEXP agent) {
  if (TYPEOF(agent) != STRSXP || Rf_xlength(agent) != 1) cpp11::stop("`agent` must be one string.");
  // Unlike OneTarget(), this makes no NA test: NA_STRING itself holds the two characters N and A,
  // and those are what is read.
  return CharBytes(STRING_ELT(agent, 0));
}

std::string_view OneTarget(SEXP target) {
  if (TYPEOF(target) == RAWSXP) return raw_bytes(target);
  if (TYPEOF(target) != STRSXP || Rf_xlength(target) != 1) {
    cpp11::stop("`target` must be one string or a raw vector.");
  }
  SEXP s = STRING_ELT(target, 0);
  return s == NA_STRING ? std::string_view() : CharBytes(s);
}

// The vector comes first: a string made before it could be collected
// while it is allocated.
cpp11::sexp OneWord(const char* word) {
  cpp11::sexp out = Allocate(STRSXP, 1);
  SET_STRING_ELT(out, 0, word == nullptr ? NA_STRING : utf8_char(word));
  return out;
}

cpp11::sexp OneRule(const std::string_view* rule) {
  cpp11::sexp out = Allocate(STRSXP, 1);
  SET_STRING_ELT(out, 0, rule == nullptr ? NA_STRING : text_or_na(*rule));
  return out;
}

cpp11::sexp OneInteger(int value) {
  cpp11::sexp out = Allocate(INTSXP, 1);
  INTEGER(out)[0] = value;
  return out;
}

// Takes an int rather than a bool so that NA_LOGICAL can pass through.
cpp11::sexp OneLogical(int value) {
  cpp11::sexp out = Allocate(LGLSXP, 1);
  LOGICAL(out)[0] = value;
  return out;
}

SEXP DisplayChar(std::string_view bytes) {
  // An empty view may carry a null pointer, which memchr must not be given even for zero bytes.
  if (!bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) return NA_STRING;
  return body_char(bytes);
}

// Each temporary made by a helper lives until its AddElement() call returns, by which time the
// table holds its own protection.
void AddDecision(Table& out, const ExplainedDecision& d) {
  out.AddElement("status", OneWord(d.status));
  out.AddElement("allowed", OneLogical(d.allowed));
  out.AddElement("line", OneInteger(d.line));
  out.AddElement("rule", OneRule(d.rule));
  cpp11::sexp rule_raw = Allocate(VECSXP, 1);
  // Without a deciding rule the list element stays NULL, which keeps that case apart from a rule
  // whose text is empty.
  if (d.rule != nullptr) SET_VECTOR_ELT(rule_raw, 0, raw_vector(*d.rule));
  out.AddElement("rule_raw", rule_raw);
  out.AddElement("rule_type", OneWord(d.rule_type));
  out.AddElement("decided_by", OneWord(d.source));
  out.AddElement("reason", OneWord(d.reason));
}

void AddDetails(Table& out, const std::vector<ExplainedAgent>& agents,
                const std::vector<ExplainedRule>& rules,
                const std::vector<std::string_view>& lines) {
  // The groups and the rules are each built in a table of their own and nested as plain named
  // lists, with no data frame class or row names. Both tables stay in scope while their columns
  // are filled through the pointers.
  Table groups(static_cast<R_xlen_t>(agents.size()));
  int* const group = INTEGER(groups.Add("group", INTSXP));
  int* const agent_line = INTEGER(groups.Add("line", INTSXP));
  SEXP const value = groups.Add("value", STRSXP);
  for (std::size_t i = 0; i < agents.size(); ++i) {
    group[i] = r_count(agents[i].group);
    agent_line[i] = r_count(agents[i].line);
    SET_STRING_ELT(value, static_cast<R_xlen_t>(i), DisplayChar(agents[i].value));
  }
  out.AddElement("groups", groups.Finish());

  Table matched(static_cast<R_xlen_t>(rules.size()));
  int* const rule_line = INTEGER(matched.Add("line", INTSXP));
  SEXP const type = matched.Add("type", STRSXP);
  SEXP const pattern = matched.Add("pattern", STRSXP);
  int* const length = INTEGER(matched.Add("length", INTSXP));
  int* const decides = LOGICAL(matched.Add("decides", LGLSXP));
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const R_xlen_t r = static_cast<R_xlen_t>(i);
    rule_line[i] = r_count(rules[i].line);
    SET_STRING_ELT(type, r, utf8_char(rules[i].allow ? "allow" : "disallow"));
    SET_STRING_ELT(pattern, r, DisplayChar(rules[i].pattern));
    length[i] = r_count(rules[i].length);
    decides[i] = rules[i].decides ? TRUE : FALSE;
  }
  out.AddElement("rules", matched.Finish());

  // With no lines this is a zero-length character vector, not NULL.
  cpp11::sexp text = Allocate(STRSXP, static_cast<R_xlen_t>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SET_STRING_ELT(text, static_cast<R_xlen_t>(i), DisplayChar(lines[i]));
  }
  out.AddElement("lines", text);
}

// Members are initialised in the order the class declares them, so moving status_, allowed_ or
// line_ there would reorder the columns of the result.
RowsColumns::RowsColumns(Table& table, const RowsInput& in)
    : table_(table),
      in_(in),
      status_(table.Add("status", STRSXP)),
      allowed_(LOGICAL(table.Add("allowed", LGLSXP))),
      line_(INTEGER(table.Add("line", INTSXP))) {
  // The rule columns stay R_NilValue in a brief call; the row writers test rule_ for that and skip
  // all three.
  if (in.brief()) return;
  rule_ = table.Add("rule", STRSXP);
  rule_type_ = table.Add("rule_type", STRSXP);
  source_ = table.Add("decided_by", STRSXP);
}

// Must run before the first row is written: Rule() and Target() skip a raw column that does not
// exist yet, and its earlier rows would stay NULL. A brief call never has want_raw() set, so raw
// columns do not appear without the rule columns.
void RowsColumns::AddRawColumns() {
  if (!in_.want_raw()) return;
  rule_raw_ = table_.Add("rule_raw", VECSXP);
  target_raw_ = table_.Add("target_raw", VECSXP);
}

}  // namespace ruleward
