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

}  // namespace

cpp11::writable::list ruleward_survey_verdicts_(SEXP status, SEXP allowed, SEXP line, SEXP rule,
                                                int n_paths) {
  using namespace cpp11::literals;
  if (TYPEOF(status) != STRSXP || TYPEOF(rule) != STRSXP) {
    cpp11::stop("`status` and `rule` must be character vectors.");
  }
  if (TYPEOF(allowed) != LGLSXP) cpp11::stop("`allowed` must be a logical vector.");
  if (TYPEOF(line) != INTSXP) cpp11::stop("`line` must be an integer vector.");
  const R_xlen_t rows = Rf_xlength(status);
  if (Rf_xlength(allowed) != rows || Rf_xlength(line) != rows || Rf_xlength(rule) != rows) {
    cpp11::stop("`status`, `allowed`, `line` and `rule` must have one element per row.");
  }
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
cpp11::writable::list ruleward_survey_tally_(SEXP counts, SEXP group, SEXP status, SEXP allowed,
                                             int n_cells) {
  using namespace cpp11::literals;
  if (TYPEOF(group) != INTSXP) cpp11::stop("`group` must be an integer vector.");
  if (TYPEOF(status) != STRSXP) cpp11::stop("`status` must be a character vector.");
  if (TYPEOF(allowed) != LGLSXP) cpp11::stop("`allowed` must be a logical vector.");
  const R_xlen_t rows = Rf_xlength(group);
  if (Rf_xlength(status) != rows || Rf_xlength(allowed) != rows) {
    cpp11::stop("`group`, `status` and `allowed` must have one element per row.");
  }
  if (n_cells < 0) cpp11::stop("`n_cells` must not be negative.");
  cpp11::writable::integers n_allowed(n_cells), n_blocked(n_cells), n_bad(n_cells);
  std::fill(n_allowed.begin(), n_allowed.end(), 0);
  std::fill(n_blocked.begin(), n_blocked.end(), 0);
  std::fill(n_bad.begin(), n_bad.end(), 0);
  if (counts != R_NilValue) {
    const cpp11::list given(counts);
    const cpp11::integers a(given["allowed"]), b(given["blocked"]), c(given["bad"]);
    if (a.size() != n_cells || b.size() != n_cells || c.size() != n_cells) {
      cpp11::stop("`counts` must hold one count per cell.");
    }
    std::copy(a.begin(), a.end(), n_allowed.begin());
    std::copy(b.begin(), b.end(), n_blocked.begin());
    std::copy(c.begin(), c.end(), n_bad.begin());
  }
  const int* const cell = INTEGER(group);
  const int* const ok = LOGICAL(allowed);
  SEXP const evaluated = PROTECT(Word("evaluated"));
  for (R_xlen_t i = 0; i < rows; ++i) {
    const int g = cell[i];
    if (g == NA_INTEGER || g < 1 || g > n_cells) cpp11::stop("`group` must name cells.");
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
