// A survey's verdict per (body, crawler) from the answers for each of its
// probe paths: whether the crawler may fetch them all, some or none, which
// of them it may not fetch, the answer at "/" and the lines that blocked
// it. A survey asks millions of such cells, and working them out column by
// column in R copied every answer several times over; here each cell's
// answers are read once, in order.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpp11/list.hpp"
#include "cpp11/protect.hpp"
#include "entry.h"

namespace {

SEXP Word(const char* text) { return Rf_mkCharCE(text, CE_UTF8); }

// The element of a list named `name` when it has the type `type`; null
// otherwise (also when `list` is no list).
SEXP Column(SEXP list, const char* name, SEXPTYPE type) {
  if (TYPEOF(list) != VECSXP) return nullptr;
  const SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return nullptr;
  for (R_xlen_t i = 0; i < Rf_xlength(list); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) {
      const SEXP x = VECTOR_ELT(list, i);
      return TYPEOF(x) == type ? x : nullptr;
    }
  }
  return nullptr;
}

// A count given as one whole number (an integer, or a double that is one).
int Count(SEXP x, const char* arg) {
  if (Rf_xlength(x) == 1) {
    if (TYPEOF(x) == INTSXP && INTEGER(x)[0] != NA_INTEGER && INTEGER(x)[0] >= 0) {
      return INTEGER(x)[0];
    }
    if (TYPEOF(x) == REALSXP) {
      const double v = REAL(x)[0];
      if (v >= 0 && v <= 2147483647.0 && v == static_cast<double>(static_cast<int>(v))) {
        return static_cast<int>(v);
      }
    }
  }
  cpp11::stop("`%s` must be a count.", arg);
}

}  // namespace

cpp11::writable::list ruleward_survey_verdicts_(SEXP answers, SEXP n_paths_arg) {
  using namespace cpp11::literals;
  const SEXP status = Column(answers, "status", STRSXP);
  const SEXP allowed = Column(answers, "allowed", LGLSXP);
  const SEXP line = Column(answers, "line", INTSXP);
  const SEXP rule = Column(answers, "rule", STRSXP);
  const R_xlen_t rows = status == nullptr ? 0 : Rf_xlength(status);
  if (status == nullptr || allowed == nullptr || line == nullptr || rule == nullptr ||
      Rf_xlength(allowed) != rows || Rf_xlength(line) != rows || Rf_xlength(rule) != rows) {
    cpp11::stop("`answers` must be a list of the answer columns status, allowed, line and rule, "
                "of one length.");
  }
  const int n_paths = Count(n_paths_arg, "n_paths");
  if (n_paths < 1 || rows % n_paths != 0) {
    cpp11::stop("`n_paths` must divide the rows into whole cells.");
  }
  const R_xlen_t cells = rows / n_paths;
  const int* const ok = LOGICAL(allowed);
  const int* const at = INTEGER(line);

  cpp11::writable::strings access(cells), root_rule(cells), blocking(cells), cell_status(cells);
  cpp11::writable::integers pattern(cells), root_line(cells);
  SEXP const evaluated = PROTECT(Word("evaluated"));
  SEXP const all_allowed = PROTECT(Word("allowed"));
  SEXP const all_blocked = PROTECT(Word("blocked"));
  SEXP const some = PROTECT(Word("partly"));
  SEXP const nothing = PROTECT(Rf_mkChar(""));

  // Few cells differ in which paths they block: each set of blocked paths
  // is numbered the first time it is seen and listed once.
  std::unordered_map<std::string, int> known;
  std::vector<std::vector<int>> sets;
  std::string mask(static_cast<std::size_t>(n_paths), '0');
  std::vector<int> lines;
  std::string text;

  for (R_xlen_t c = 0; c < cells; ++c) {
    const R_xlen_t first = c * n_paths;
    // The cell's status is that of its first path not evaluated.
    R_xlen_t bad = -1;
    for (R_xlen_t k = first; k < first + n_paths; ++k) {
      if (STRING_ELT(status, k) != evaluated &&
          std::strcmp(CHAR(STRING_ELT(status, k)), "evaluated") != 0) {
        bad = k;
        break;
      }
    }
    if (bad >= 0) {
      SET_STRING_ELT(cell_status.data(), c, STRING_ELT(status, bad));
      SET_STRING_ELT(access.data(), c, NA_STRING);
      SET_STRING_ELT(root_rule.data(), c, NA_STRING);
      SET_STRING_ELT(blocking.data(), c, NA_STRING);
      pattern[c] = NA_INTEGER;
      root_line[c] = NA_INTEGER;
      continue;
    }
    SET_STRING_ELT(cell_status.data(), c, evaluated);
    int n_blocked = 0;
    lines.clear();
    for (int p = 0; p < n_paths; ++p) {
      const R_xlen_t k = first + p;
      const bool blocked = ok[k] == FALSE;
      mask[static_cast<std::size_t>(p)] = blocked ? '1' : '0';
      if (!blocked) continue;
      ++n_blocked;
      if (at[k] != NA_INTEGER && at[k] > 0) lines.push_back(at[k]);
    }
    SET_STRING_ELT(access.data(), c,
                   n_blocked == 0 ? all_allowed : n_blocked == n_paths ? all_blocked : some);
    auto seen = known.find(mask);
    if (seen == known.end()) {
      std::vector<int> set;
      for (int p = 0; p < n_paths; ++p) {
        if (mask[static_cast<std::size_t>(p)] == '1') set.push_back(p + 1);
      }
      sets.push_back(std::move(set));
      seen = known.emplace(mask, static_cast<int>(sets.size())).first;
    }
    pattern[c] = seen->second;
    root_line[c] = at[first] == 0 ? NA_INTEGER : at[first];
    SET_STRING_ELT(root_rule.data(), c, STRING_ELT(rule, first));
    // The distinct blocking lines, ascending: mostly one line blocks every
    // path, or none does.
    if (lines.empty()) {
      SET_STRING_ELT(blocking.data(), c, nothing);
      continue;
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    text.clear();
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (j) text.push_back(' ');
      text += std::to_string(lines[j]);
    }
    SET_STRING_ELT(blocking.data(), c, Rf_mkCharLen(text.data(), static_cast<int>(text.size())));
  }
  UNPROTECT(5);

  cpp11::writable::list patterns(static_cast<R_xlen_t>(sets.size()));
  for (std::size_t j = 0; j < sets.size(); ++j) {
    cpp11::writable::integers set(static_cast<R_xlen_t>(sets[j].size()));
    std::copy(sets[j].begin(), sets[j].end(), set.begin());
    patterns[static_cast<R_xlen_t>(j)] = set;
  }
  return cpp11::writable::list({"access"_nm = access, "pattern"_nm = pattern,
                                "patterns"_nm = patterns, "root_line"_nm = root_line,
                                "root_rule"_nm = root_rule, "blocking_lines"_nm = blocking,
                                "status"_nm = cell_status});
}

// The published method's tally of probe answers per (body, crawler) cell:
// how many of its probes were allowed, how many disallowed, how many could
// not be evaluated, added to `counts` (the tally so far, or NULL), and the
// class they make: "none" while nothing is disallowed, "full" while nothing
// is allowed, "partial" otherwise, NA once a probe could not be evaluated.
cpp11::writable::list ruleward_survey_tally_(SEXP counts, SEXP answers, SEXP n_cells_arg) {
  using namespace cpp11::literals;
  const SEXP group = Column(answers, "group", INTSXP);
  const SEXP status = Column(answers, "status", STRSXP);
  const SEXP allowed = Column(answers, "allowed", LGLSXP);
  const R_xlen_t rows = group == nullptr ? 0 : Rf_xlength(group);
  if (group == nullptr || status == nullptr || allowed == nullptr ||
      Rf_xlength(status) != rows || Rf_xlength(allowed) != rows) {
    cpp11::stop("`answers` must be a list of the answer columns group, status and allowed, of "
                "one length.");
  }
  const int n_cells = Count(n_cells_arg, "n_cells");
  cpp11::writable::integers n_allowed(n_cells), n_blocked(n_cells), n_bad(n_cells);
  std::fill(n_allowed.begin(), n_allowed.end(), 0);
  std::fill(n_blocked.begin(), n_blocked.end(), 0);
  std::fill(n_bad.begin(), n_bad.end(), 0);
  if (counts != R_NilValue) {
    const SEXP a = Column(counts, "allowed", INTSXP), b = Column(counts, "blocked", INTSXP),
               c = Column(counts, "bad", INTSXP);
    if (a == nullptr || b == nullptr || c == nullptr || Rf_xlength(a) != n_cells ||
        Rf_xlength(b) != n_cells || Rf_xlength(c) != n_cells) {
      cpp11::stop("`counts` must be NULL or a tally of `n_cells` cells.");
    }
    std::copy(INTEGER(a), INTEGER(a) + n_cells, n_allowed.begin());
    std::copy(INTEGER(b), INTEGER(b) + n_cells, n_blocked.begin());
    std::copy(INTEGER(c), INTEGER(c) + n_cells, n_bad.begin());
  }
  const int* const cell = INTEGER(group);
  const int* const ok = LOGICAL(allowed);
  SEXP const evaluated = PROTECT(Word("evaluated"));
  for (R_xlen_t i = 0; i < rows; ++i) {
    const int g = cell[i];
    if (g == NA_INTEGER || g < 1 || g > n_cells) {
      cpp11::stop("`answers$group` must name cells from 1 to `n_cells`.");
    }
    SEXP const s = STRING_ELT(status, i);
    if (s != evaluated && std::strcmp(CHAR(s), "evaluated") != 0) {
      ++n_bad[g - 1];
    } else if (ok[i] == TRUE) {
      ++n_allowed[g - 1];
    } else if (ok[i] == FALSE) {
      ++n_blocked[g - 1];
    }
  }
  cpp11::writable::strings cls(n_cells);
  SEXP const none = PROTECT(Word("none"));
  SEXP const full = PROTECT(Word("full"));
  SEXP const partial = PROTECT(Word("partial"));
  for (int c = 0; c < n_cells; ++c) {
    SEXP const word = n_bad[c] > 0        ? NA_STRING
                      : n_blocked[c] == 0 ? none
                      : n_allowed[c] == 0 ? full
                                          : partial;
    SET_STRING_ELT(cls.data(), c, word);
  }
  UNPROTECT(4);
  return cpp11::writable::list({"allowed"_nm = n_allowed, "blocked"_nm = n_blocked,
                                "bad"_nm = n_bad, "class"_nm = cls});
}
