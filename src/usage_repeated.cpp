// The columns of the usage rows that only repeat what a URL's rows share
// (the URL, its target, the crawler, the reading, the status): a URL has
// five or more rows, and writing those columns out in full cost as much as
// answering the URLs. Such a column is a character vector whose element i
// is base[index[i]]: R reads it element by element through the methods
// below, and it is written out in full (once, then kept) only when
// something asks for its memory. Without a serialized state of its own,
// saveRDS() and other processes get the plain vector, so reading it back
// needs nothing of this package.
#include "cpp11/protect.hpp"
#include "entry.h"

#include <R_ext/Altrep.h>
#include <R_ext/Print.h>
#include <R_ext/Rdynload.h>

namespace {

R_altrep_class_t repeated_class;

// data1 is the base; data2 a list of the index and the full vector (NULL
// until it is made).
SEXP Base(SEXP x) { return R_altrep_data1(x); }
SEXP Index(SEXP x) { return VECTOR_ELT(R_altrep_data2(x), 0); }
SEXP Full(SEXP x) { return VECTOR_ELT(R_altrep_data2(x), 1); }

R_xlen_t Length(SEXP x) { return XLENGTH(Index(x)); }

SEXP Expanded(SEXP x) {
  SEXP full = Full(x);
  if (full != R_NilValue) return full;
  const SEXP base = Base(x);
  const SEXP index = Index(x);
  const R_xlen_t n = XLENGTH(index);
  const int* const at = INTEGER(index);
  full = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(full, i, STRING_ELT(base, at[i]));
  SET_VECTOR_ELT(R_altrep_data2(x), 1, full);
  UNPROTECT(1);
  return full;
}

SEXP Elt(SEXP x, R_xlen_t i) {
  const SEXP full = Full(x);
  if (full != R_NilValue) return STRING_ELT(full, i);
  return STRING_ELT(Base(x), INTEGER(Index(x))[i]);
}

void SetElt(SEXP x, R_xlen_t i, SEXP value) { SET_STRING_ELT(Expanded(x), i, value); }

void* Dataptr(SEXP x, Rboolean) {
  return const_cast<SEXP*>(STRING_PTR_RO(Expanded(x)));
}

const void* DataptrOrNull(SEXP x) {
  const SEXP full = Full(x);
  return full == R_NilValue ? nullptr : STRING_PTR_RO(full);
}

Rboolean Inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" ruleward repeated strings: %lld of %lld (%s)\n", static_cast<long long>(Length(x)),
          static_cast<long long>(XLENGTH(Base(x))),
          Full(x) == R_NilValue ? "not written out" : "written out");
  return TRUE;
}

}  // namespace

void ruleward_register_repeated_strings(DllInfo* dll) {
  repeated_class = R_make_altstring_class("ruleward_repeated_strings", "ruleward", dll);
  R_set_altrep_Length_method(repeated_class, Length);
  R_set_altrep_Inspect_method(repeated_class, Inspect);
  R_set_altvec_Dataptr_method(repeated_class, Dataptr);
  R_set_altvec_Dataptr_or_null_method(repeated_class, DataptrOrNull);
  R_set_altstring_Elt_method(repeated_class, Elt);
  R_set_altstring_Set_elt_method(repeated_class, SetElt);
}

SEXP ruleward_repeated_strings_(SEXP base, SEXP index) {
  // Checked from the last argument to the first, as the wrappers convert.
  const char* const bad_index = "`index` must be an integer vector of 0-based positions in `base`.";
  if (TYPEOF(index) != INTSXP) cpp11::stop(bad_index);
  if (TYPEOF(base) != STRSXP) cpp11::stop("`base` must be a character vector.");
  const R_xlen_t n = XLENGTH(base);
  const int* const at = INTEGER(index);
  for (R_xlen_t i = 0, m = XLENGTH(index); i < m; ++i) {
    if (at[i] < 0 || at[i] >= n) cpp11::stop(bad_index);
  }
  // Both are read for as long as the column lives: nothing may change them
  // in place.
  MARK_NOT_MUTABLE(base);
  MARK_NOT_MUTABLE(index);
  const SEXP state = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(state, 0, index);
  const SEXP out = R_new_altrep(repeated_class, base, state);
  UNPROTECT(1);
  return out;
}
