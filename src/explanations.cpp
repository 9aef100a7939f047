#include "explanations.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "entry.h"
#include "r_strings.h"

namespace ruleward {

ExplainRows::ExplainRows(R_xlen_t rows, bool rep)
    : rep_(rep),
      table_(rows),
      status_(table_.Add("status", STRSXP)),
      allowed_(LOGICAL(table_.Add("allowed", LGLSXP))),
      line_(INTEGER(table_.Add("line", INTSXP))),
      rule_(table_.Add("rule", STRSXP)),
      reason_(table_.Add("reason", STRSXP)) {
  if (rep_) path_ = table_.Add("path", STRSXP);
  // Most rows read one group and match a few rules.
  groups_.reserve(static_cast<std::size_t>(rows));
  matches_.reserve(static_cast<std::size_t>(rows) * 4);
}

cpp11::r_vector<SEXP> ExplainRows::Finish() {
  // Patterns and names repeat from row to row, each a view into a policy
  // or a body: one R string per view.
  ViewChars chars;
  auto char_of = [&](std::string_view v) {
    return chars.Get(v, [&](std::string_view b) { return rep_ ? body_char(b) : DisplayChar(b); });
  };

  Table groups(static_cast<R_xlen_t>(groups_.size()));
  int* const group_row = INTEGER(groups.Add("row", INTSXP));
  int* const group_line = INTEGER(groups.Add("line", INTSXP));
  SEXP const group_value = groups.Add("value", STRSXP);
  for (std::size_t j = 0; j < groups_.size(); ++j) {
    const GroupRow& g = groups_[j];
    group_row[j] = static_cast<int>(g.row + 1);
    group_line[j] = r_count(g.line);
    SET_STRING_ELT(group_value, static_cast<R_xlen_t>(j), char_of(g.value));
  }
  table_.AddElement("groups", groups.Finish());

  const R_xlen_t m = static_cast<R_xlen_t>(matches_.size());
  Table rules(m);
  int* const rule_row = INTEGER(rules.Add("row", INTSXP));
  int* const rule_line = INTEGER(rules.Add("line", INTSXP));
  SEXP const type = rules.Add("type", STRSXP);
  SEXP const pattern = rules.Add("pattern", STRSXP);
  SEXP const value = rep_ ? rules.Add("value", STRSXP) : R_NilValue;
  int* const length = INTEGER(rules.Add("length", INTSXP));
  int* const decides = LOGICAL(rules.Add("decides", LGLSXP));
  constexpr const char* kTypes[] = {"allow", "disallow"};
  const Words types(kTypes);
  for (R_xlen_t j = 0; j < m; ++j) {
    const MatchRow& r = matches_[static_cast<std::size_t>(j)];
    rule_row[j] = static_cast<int>(r.row + 1);
    rule_line[j] = r_count(r.line);
    SET_STRING_ELT(type, j, types[r.allow ? 0 : 1]);
    SET_STRING_ELT(pattern, j, char_of(r.pattern));
    if (rep_) SET_STRING_ELT(value, j, char_of(r.value));
    length[j] = r_count(r.length);
    decides[j] = r.decides ? TRUE : FALSE;
  }
  table_.AddElement("rules", rules.Finish());
  for (const Extra& e : extra_) table_.AddElement(e.name, e.value);
  return table_.Finish();
}

}  // namespace ruleward

namespace {

using ruleward::Allocate;

// Values that many objects of one result share (a name, a word, a table of
// rules that several URLs matched alike) are made once and marked shared, so
// that changing one object's copy copies it first.
SEXP Shared(SEXP x) {
  MARK_NOT_MUTABLE(x);
  return x;
}

// A pool of values by a key, up to a size: beyond it every value is made
// anew (keys of unique values, such as URLs, would only cost memory).
template <typename Key>
class Pool {
 public:
  SEXP Find(const Key& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  void Keep(const Key& key, SEXP value) {
    if (map_.size() < kLimit) map_.emplace(key, value);
  }

 private:
  static constexpr std::size_t kLimit = 1 << 16;
  std::unordered_map<Key, SEXP> map_;
};

bool ColumnKind(SEXP column) {
  const int type = TYPEOF(column);
  return type == STRSXP || type == INTSXP || type == LGLSXP || type == REALSXP;
}

std::uint64_t ElementBits(SEXP column, R_xlen_t i) {
  switch (TYPEOF(column)) {
    case STRSXP:
      return reinterpret_cast<std::uintptr_t>(STRING_ELT(column, i));
    case INTSXP:
      return static_cast<std::uint32_t>(INTEGER(column)[i]);
    case LGLSXP:
      return static_cast<std::uint32_t>(LOGICAL(column)[i]);
    default: {
      std::uint64_t bits;
      std::memcpy(&bits, &REAL(column)[i], sizeof bits);
      return bits;
    }
  }
}

// Elements b to e - 1 of a column as a new vector (unprotected: store it
// at once).
SEXP Slice(SEXP column, R_xlen_t b, R_xlen_t e) {
  SEXP out = Rf_allocVector(TYPEOF(column), e - b);
  switch (TYPEOF(column)) {
    case STRSXP:
      for (R_xlen_t j = b; j < e; ++j) SET_STRING_ELT(out, j - b, STRING_ELT(column, j));
      break;
    case INTSXP:
      if (e > b) std::memcpy(INTEGER(out), INTEGER(column) + b, sizeof(int) * (e - b));
      break;
    case LGLSXP:
      if (e > b) std::memcpy(LOGICAL(out), LOGICAL(column) + b, sizeof(int) * (e - b));
      break;
    default:
      if (e > b) std::memcpy(REAL(out), REAL(column) + b, sizeof(double) * (e - b));
      break;
  }
  return out;
}

// A data frame's row names, as .set_row_names(n) gives them (unprotected).
SEXP RowNames(R_xlen_t n) {
  if (n == 0) return Rf_allocVector(INTSXP, 0);
  SEXP out = Rf_allocVector(INTSXP, 2);
  INTEGER(out)[0] = NA_INTEGER;
  INTEGER(out)[1] = -static_cast<int>(n);
  return out;
}

// The list's names from element `from` on.
cpp11::sexp ColumnNames(SEXP list, R_xlen_t from, const char* arg) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) cpp11::stop("`%s` must have named columns.", arg);
  const R_xlen_t n = Rf_xlength(list) - from;
  cpp11::sexp out = Allocate(STRSXP, n);
  for (R_xlen_t c = 0; c < n; ++c) SET_STRING_ELT(out, c, STRING_ELT(names, c + from));
  return out;
}

// A list of columns into a data frame, in place.
void AsDataFrame(SEXP columns, SEXP names, SEXP data_frame, SEXP row_names) {
  Rf_setAttrib(columns, R_NamesSymbol, names);
  Rf_setAttrib(columns, R_ClassSymbol, data_frame);
  Rf_setAttrib(columns, R_RowNamesSymbol, row_names);
}

// A table whose first column numbers the row of the result each of its
// rows belongs to (in increasing order), cut into one data frame per row of
// the result from its other columns. Rows whose parts hold the same values
// share one data frame.
class RowTables {
 public:
  RowTables(SEXP table, R_xlen_t rows, const char* arg, SEXP data_frame)
      : table_(table), data_frame_(data_frame), begin_(static_cast<std::size_t>(rows) + 1, 0) {
    if (TYPEOF(table) != VECSXP || Rf_xlength(table) < 2 ||
        TYPEOF(VECTOR_ELT(table, 0)) != INTSXP) {
      cpp11::stop("`%s` must be a list of columns, the first the row numbers.", arg);
    }
    const R_xlen_t n = Rf_xlength(VECTOR_ELT(table, 0));
    for (R_xlen_t c = 1; c < Rf_xlength(table); ++c) {
      if (Rf_xlength(VECTOR_ELT(table, c)) != n || !ColumnKind(VECTOR_ELT(table, c))) {
        cpp11::stop("`%s` must have character, integer, logical or double columns of one length.",
                    arg);
      }
    }
    const int* row = INTEGER(VECTOR_ELT(table, 0));
    R_xlen_t j = 0;
    for (R_xlen_t r = 0; r < rows; ++r) {
      begin_[static_cast<std::size_t>(r)] = j;
      while (j < n && row[j] == r + 1) ++j;
    }
    begin_[static_cast<std::size_t>(rows)] = j;
    if (j != n) cpp11::stop("`%s` must number rows of the result in increasing order.", arg);
    names_ = ColumnNames(table, 1, arg);
    Shared(names_);
    empty_ = Make(0, 0);
    Shared(empty_);
  }

  // The data frame of result row r, stored at `slot` of `object`.
  void Store(R_xlen_t r, SEXP object, R_xlen_t slot) {
    const R_xlen_t b = begin_[static_cast<std::size_t>(r)];
    const R_xlen_t e = begin_[static_cast<std::size_t>(r) + 1];
    if (b == e) {
      SET_VECTOR_ELT(object, slot, empty_);
      return;
    }
    key_.clear();
    for (R_xlen_t c = 1; c < Rf_xlength(table_); ++c) {
      const SEXP column = VECTOR_ELT(table_, c);
      for (R_xlen_t j = b; j < e; ++j) {
        const std::uint64_t bits = ElementBits(column, j);
        key_.append(reinterpret_cast<const char*>(&bits), sizeof bits);
      }
    }
    if (SEXP found = pool_.Find(key_)) {
      SET_VECTOR_ELT(object, slot, found);
      return;
    }
    SEXP made = Make(b, e);
    SET_VECTOR_ELT(object, slot, made);
    pool_.Keep(key_, Shared(made));
  }

 private:
  // Unprotected: store it at once.
  SEXP Make(R_xlen_t b, R_xlen_t e) {
    const R_xlen_t k = Rf_xlength(table_) - 1;
    SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
    for (R_xlen_t c = 0; c < k; ++c) SET_VECTOR_ELT(out, c, Slice(VECTOR_ELT(table_, c + 1), b, e));
    SEXP row_names = PROTECT(RowNames(e - b));
    AsDataFrame(out, names_, data_frame_, row_names);
    UNPROTECT(2);
    return out;
  }

  SEXP table_;
  SEXP data_frame_;
  std::vector<R_xlen_t> begin_;
  cpp11::sexp names_;
  cpp11::sexp empty_;
  std::string key_;
  Pool<std::string> pool_;
};

}  // namespace

SEXP ruleward_explanations_(SEXP verdict, SEXP groups, SEXP rules, SEXP lines, SEXP line_index,
                            SEXP notes, SEXP extra) {
  // Checked from the last argument to the first, as the wrappers convert.
  if (TYPEOF(extra) != VECSXP) cpp11::stop("`extra` must be a list.");
  if (TYPEOF(notes) != STRSXP) cpp11::stop("`notes` must be a character vector.");
  if (TYPEOF(line_index) != INTSXP) cpp11::stop("`line_index` must be an integer vector.");
  if (TYPEOF(lines) != VECSXP) cpp11::stop("`lines` must be a list.");
  if (TYPEOF(verdict) != VECSXP || Rf_xlength(verdict) == 0) {
    cpp11::stop("`verdict` must be a list of columns.");
  }
  const R_xlen_t n = Rf_xlength(VECTOR_ELT(verdict, 0));
  const R_xlen_t n_columns = Rf_xlength(verdict);
  for (R_xlen_t c = 0; c < n_columns; ++c) {
    if (Rf_xlength(VECTOR_ELT(verdict, c)) != n || !ColumnKind(VECTOR_ELT(verdict, c))) {
      cpp11::stop("`verdict` must have character, integer, logical or double columns of one length.");
    }
  }
  if (Rf_xlength(notes) != n) cpp11::stop("`notes` must have one element per row.");
  if (Rf_xlength(line_index) != n) cpp11::stop("`line_index` must have one element per row.");
  for (R_xlen_t k = 0; k < Rf_xlength(lines); ++k) {
    if (TYPEOF(VECTOR_ELT(lines, k)) != STRSXP && VECTOR_ELT(lines, k) != R_NilValue) {
      cpp11::stop("`lines` must be a list of character vectors.");
    }
  }
  const int* at = INTEGER(line_index);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (at[i] == NA_INTEGER || at[i] < 1 || at[i] > Rf_xlength(lines)) {
      cpp11::stop("`line_index` must hold positions in `lines`.");
    }
  }
  const R_xlen_t n_extra = Rf_xlength(extra);
  SEXP extra_names = Rf_getAttrib(extra, R_NamesSymbol);
  if (n_extra > 0 && TYPEOF(extra_names) != STRSXP) cpp11::stop("`extra` must be named.");
  for (R_xlen_t x = 0; x < n_extra; ++x) {
    const SEXP e = VECTOR_ELT(extra, x);
    if ((TYPEOF(e) != VECSXP && !ColumnKind(e)) || Rf_xlength(e) != n) {
      cpp11::stop("`extra` must hold lists or vectors with one element per row.");
    }
  }

  cpp11::sexp data_frame = Allocate(STRSXP, 1);
  SET_STRING_ELT(data_frame, 0, ruleward::utf8_char("data.frame"));
  Shared(data_frame);
  cpp11::sexp explanation = Allocate(STRSXP, 1);
  SET_STRING_ELT(explanation, 0, ruleward::utf8_char("robots_explanation"));
  Shared(explanation);
  constexpr const char* kParts[] = {"verdict", "groups", "rules", "lines", "notes"};
  const R_xlen_t n_parts = 5 + n_extra;
  cpp11::sexp part_names = Allocate(STRSXP, n_parts);
  for (R_xlen_t p = 0; p < 5; ++p) SET_STRING_ELT(part_names, p, ruleward::utf8_char(kParts[p]));
  for (R_xlen_t x = 0; x < n_extra; ++x) {
    SET_STRING_ELT(part_names, 5 + x, STRING_ELT(extra_names, x));
  }
  Shared(part_names);
  cpp11::sexp verdict_names = ColumnNames(verdict, 0, "verdict");
  Shared(verdict_names);
  cpp11::sexp one_row = Shared(RowNames(1));
  cpp11::sexp no_notes = Allocate(STRSXP, 0);
  Shared(no_notes);
  for (R_xlen_t k = 0; k < Rf_xlength(lines); ++k) Shared(VECTOR_ELT(lines, k));

  RowTables group_tables(groups, n, "groups", data_frame);
  RowTables rule_tables(rules, n, "rules", data_frame);
  // Per verdict column and per extra vector, its values seen so far: rows
  // of one crawler repeat most of their words.
  std::vector<Pool<std::uint64_t>> pools(static_cast<std::size_t>(n_columns + n_extra));
  // Element i of a column as a vector of its own, stored at `slot` of
  // `into`: one made before when it holds the same value.
  auto store_scalar = [&](SEXP column, R_xlen_t i, SEXP into, R_xlen_t slot,
                          Pool<std::uint64_t>& pool) {
    const std::uint64_t bits = ElementBits(column, i);
    SEXP s = pool.Find(bits);
    if (s != nullptr) {
      SET_VECTOR_ELT(into, slot, s);
      return;
    }
    s = Slice(column, i, i + 1);
    SET_VECTOR_ELT(into, slot, s);
    pool.Keep(bits, Shared(s));
  };
  cpp11::sexp out = Allocate(VECSXP, n);

  // Everything below allocates through R alone; an interrupt or a failed
  // allocation comes back as an exception, so the containers above are
  // freed on the way out.
  cpp11::unwind_protect([&] {
    for (R_xlen_t i = 0; i < n; ++i) {
      if (i % 100000 == 99999) R_CheckUserInterrupt();
      SEXP object = Rf_allocVector(VECSXP, n_parts);
      SET_VECTOR_ELT(out, i, object);
      SEXP v = Rf_allocVector(VECSXP, n_columns);
      SET_VECTOR_ELT(object, 0, v);
      for (R_xlen_t c = 0; c < n_columns; ++c) {
        store_scalar(VECTOR_ELT(verdict, c), i, v, c, pools[static_cast<std::size_t>(c)]);
      }
      AsDataFrame(v, verdict_names, data_frame, one_row);
      group_tables.Store(i, object, 1);
      rule_tables.Store(i, object, 2);
      SET_VECTOR_ELT(object, 3, VECTOR_ELT(lines, at[i] - 1));
      const SEXP note = STRING_ELT(notes, i);
      if (note == NA_STRING) {
        SET_VECTOR_ELT(object, 4, no_notes);
      } else {
        SEXP one = Rf_allocVector(STRSXP, 1);
        SET_VECTOR_ELT(object, 4, one);
        SET_STRING_ELT(one, 0, note);
      }
      for (R_xlen_t x = 0; x < n_extra; ++x) {
        const SEXP e = VECTOR_ELT(extra, x);
        if (TYPEOF(e) == VECSXP) {
          SET_VECTOR_ELT(object, 5 + x, VECTOR_ELT(e, i));
        } else {
          store_scalar(e, i, object, 5 + x, pools[static_cast<std::size_t>(n_columns + x)]);
        }
      }
      Rf_setAttrib(object, R_NamesSymbol, part_names);
      Rf_setAttrib(object, R_ClassSymbol, explanation);
    }
  });
  return out;
}

SEXP ruleward_distinct_strings_(SEXP x) {
  if (TYPEOF(x) != STRSXP) cpp11::stop("`x` must be a character vector.");
  const R_xlen_t n = Rf_xlength(x);
  cpp11::sexp out = Allocate(INTSXP, n);
  int* const first = INTEGER(out);
  // R keeps one string object per bytes and declared encoding, so the same
  // object is the same string; two objects are two strings even where R
  // would translate one into the other, since no reading translates.
  std::unordered_map<SEXP, int> seen;
  for (R_xlen_t i = 0; i < n; ++i) {
    first[i] = seen.emplace(STRING_ELT(x, i), static_cast<int>(i + 1)).first->second;
  }
  return out;
}

SEXP ruleward_explanation_stubs_(SEXP result, SEXP n) {
  if (TYPEOF(n) != INTSXP || Rf_xlength(n) != 1 || INTEGER(n)[0] == NA_INTEGER ||
      INTEGER(n)[0] < 0) {
    cpp11::stop("`n` must be a count.");
  }
  if (TYPEOF(result) != ENVSXP) cpp11::stop("`result` must be an environment.");
  const R_xlen_t count = INTEGER(n)[0];
  cpp11::sexp explanation = Allocate(STRSXP, 1);
  SET_STRING_ELT(explanation, 0, ruleward::utf8_char("robots_explanation"));
  Shared(explanation);
  cpp11::sexp out = Allocate(VECSXP, count);
  // Each stub holds the shared result and its own position in it: what it
  // needs to be cut, saved or sent to another process on its own.
  cpp11::unwind_protect([&] {
    for (R_xlen_t j = 0; j < count; ++j) {
      if (j % 100000 == 99999) R_CheckUserInterrupt();
      SEXP stub = Rf_allocVector(VECSXP, 2);
      SET_VECTOR_ELT(out, j, stub);
      SET_VECTOR_ELT(stub, 0, result);
      SET_VECTOR_ELT(stub, 1, Rf_ScalarInteger(static_cast<int>(j + 1)));
      Rf_setAttrib(stub, R_ClassSymbol, explanation);
    }
  });
  return out;
}

SEXP ruleward_explanation_refs_(SEXP x) {
  if (TYPEOF(x) != VECSXP) cpp11::stop("`x` must be a list.");
  const R_xlen_t n = Rf_xlength(x);
  cpp11::sexp which = Allocate(INTSXP, n);
  cpp11::sexp at = Allocate(INTSXP, n);
  int* const result_of = INTEGER(which);
  int* const position = INTEGER(at);
  // The results in the order first met; an element that is no stub (an
  // explanation made whole, or anything else) is 0.
  std::vector<SEXP> results;
  std::unordered_map<SEXP, int> known;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP e = VECTOR_ELT(x, i);
    result_of[i] = 0;
    position[i] = NA_INTEGER;
    if (TYPEOF(e) != VECSXP || Rf_xlength(e) != 2 || TYPEOF(VECTOR_ELT(e, 0)) != ENVSXP ||
        TYPEOF(VECTOR_ELT(e, 1)) != INTSXP || Rf_xlength(VECTOR_ELT(e, 1)) != 1) {
      continue;
    }
    const SEXP result = VECTOR_ELT(e, 0);
    auto it = known.emplace(result, static_cast<int>(results.size() + 1)).first;
    if (it->second == static_cast<int>(results.size() + 1)) results.push_back(result);
    result_of[i] = it->second;
    position[i] = INTEGER(VECTOR_ELT(e, 1))[0];
  }
  cpp11::sexp envs = Allocate(VECSXP, static_cast<R_xlen_t>(results.size()));
  for (std::size_t k = 0; k < results.size(); ++k) {
    SET_VECTOR_ELT(envs, static_cast<R_xlen_t>(k), results[k]);
  }
  cpp11::sexp out = Allocate(VECSXP, 3);
  SET_VECTOR_ELT(out, 0, envs);
  SET_VECTOR_ELT(out, 1, which);
  SET_VECTOR_ELT(out, 2, at);
  cpp11::sexp names = Allocate(STRSXP, 3);
  SET_STRING_ELT(names, 0, ruleward::utf8_char("results"));
  SET_STRING_ELT(names, 1, ruleward::utf8_char("which"));
  SET_STRING_ELT(names, 2, ruleward::utf8_char("at"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  return out;
}
