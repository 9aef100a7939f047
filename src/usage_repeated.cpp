// The columns of the usage rows that only repeat a few words: what a URL's
// rows share (the URL, its target, the crawler, the reading, the status)
// and the words of the distinct answers (vocabulary, label, preference,
// rule). A URL has five or more rows, and writing those columns out in full
// cost more than answering the URLs. Such a column is a character vector
// whose element i is base[index[i]]: R reads it element by element, or a
// subset at a time, through the methods below, and it is written out in
// full (once, then kept) only when something asks for its memory. Without a serialized state of its own,
// saveRDS() and other processes get the plain vector, so reading it back
// needs nothing of this package.
#include "cpp11/protect.hpp"
#include "entry.h"

#include <R_ext/Altrep.h>
#include <R_ext/Print.h>
#include <R_ext/Rdynload.h>

namespace {

R_altrep_class_t repeated_class;

// data1 is the base and data2 the index; once written out in full, data1
// is the full vector and data2 NULL.
bool Written(SEXP x) { return R_altrep_data2(x) == R_NilValue; }

R_xlen_t Length(SEXP x) {
  const SEXP index = R_altrep_data2(x);
  return XLENGTH(index == R_NilValue ? R_altrep_data1(x) : index);
}

SEXP Expanded(SEXP x) {
  if (Written(x)) return R_altrep_data1(x);
  const SEXP index = R_altrep_data2(x);
  const R_xlen_t n = XLENGTH(index);
  const int* const at = INTEGER(index);
  const SEXP* const base = STRING_PTR_RO(R_altrep_data1(x));
  const SEXP full = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(full, i, base[at[i]]);
  R_set_altrep_data1(x, full);
  R_set_altrep_data2(x, R_NilValue);
  UNPROTECT(1);
  return full;
}

SEXP Elt(SEXP x, R_xlen_t i) {
  const SEXP index = R_altrep_data2(x);
  return STRING_ELT(R_altrep_data1(x), index == R_NilValue ? i : INTEGER(index)[i]);
}

void SetElt(SEXP x, R_xlen_t i, SEXP value) { SET_STRING_ELT(Expanded(x), i, value); }

// x[indx] for R's 1-based positions, as a plain vector, without a call per
// element but the one that stores it; NA and positions past the end give
// NA. A position below 1 (R has turned negative and zero ones into
// positive ones by now) is left to R.
SEXP ExtractSubset(SEXP x, SEXP indx, SEXP) {
  if (TYPEOF(indx) != INTSXP && TYPEOF(indx) != REALSXP) return nullptr;
  const R_xlen_t n = Length(x);
  const R_xlen_t m = XLENGTH(indx);
  const int* const at = Written(x) ? nullptr : INTEGER(R_altrep_data2(x));
  const SEXP* const base = STRING_PTR_RO(R_altrep_data1(x));
  const int* const ip = TYPEOF(indx) == INTSXP ? INTEGER(indx) : nullptr;
  const double* const rp = ip == nullptr ? REAL(indx) : nullptr;
  const SEXP out = PROTECT(Rf_allocVector(STRSXP, m));
  for (R_xlen_t k = 0; k < m; ++k) {
    double p;  // NaN for NA
    if (ip != nullptr) {
      p = ip[k] == NA_INTEGER ? R_NaN : ip[k];
    } else {
      p = rp[k];
    }
    if (p < 1) {
      UNPROTECT(1);
      return nullptr;
    }
    if (ISNAN(p) || p >= static_cast<double>(n) + 1) {
      SET_STRING_ELT(out, k, NA_STRING);
      continue;
    }
    const auto i = static_cast<R_xlen_t>(p) - 1;
    SET_STRING_ELT(out, k, base[at == nullptr ? i : at[i]]);
  }
  UNPROTECT(1);
  return out;
}

void* Dataptr(SEXP x, Rboolean) {
  return const_cast<SEXP*>(STRING_PTR_RO(Expanded(x)));
}

const void* DataptrOrNull(SEXP x) {
  return Written(x) ? STRING_PTR_RO(R_altrep_data1(x)) : nullptr;
}

Rboolean Inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" ruleward repeated strings: %lld of %lld (%s)\n", static_cast<long long>(Length(x)),
          static_cast<long long>(XLENGTH(R_altrep_data1(x))),
          Written(x) ? "written out" : "not written out");
  return TRUE;
}

}  // namespace

void ruleward_register_repeated_strings(DllInfo* dll) {
  repeated_class = R_make_altstring_class("ruleward_repeated_strings", "ruleward", dll);
  R_set_altrep_Length_method(repeated_class, Length);
  R_set_altrep_Inspect_method(repeated_class, Inspect);
  R_set_altvec_Dataptr_method(repeated_class, Dataptr);
  R_set_altvec_Dataptr_or_null_method(repeated_class, DataptrOrNull);
  R_set_altvec_Extract_subset_method(repeated_class, ExtractSubset);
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
  return R_new_altrep(repeated_class, base, index);
}

// Whether every code (raw or integer, 1-based) names one of `n` values: a
// survey's main process asks this of every text column a worker returns,
// and doing it in R made copies of the codes the size of the column.
SEXP ruleward_codes_fit_(SEXP code, SEXP n) {
  const bool count = (TYPEOF(n) == INTSXP || TYPEOF(n) == REALSXP) && XLENGTH(n) == 1 &&
                     !ISNAN(Rf_asReal(n)) && Rf_asReal(n) >= 0;
  if (!count) cpp11::stop("`n` must be a count.");
  if (TYPEOF(code) != RAWSXP && TYPEOF(code) != INTSXP) {
    cpp11::stop("`code` must be a raw or integer vector.");
  }
  const double limit = Rf_asReal(n);
  const R_xlen_t m = XLENGTH(code);
  bool fit = true;
  if (TYPEOF(code) == RAWSXP) {
    const Rbyte* const at = RAW_RO(code);
    for (R_xlen_t i = 0; i < m && fit; ++i) fit = at[i] != 0 && at[i] <= limit;
  } else {
    // NA_INTEGER is below 1, so it does not fit either.
    const int* const at = INTEGER_RO(code);
    for (R_xlen_t i = 0; i < m && fit; ++i) fit = at[i] >= 1 && at[i] <= limit;
  }
  return Rf_ScalarLogical(fit);
}

// The codes of several pieces of one column as 0-based positions in the
// values of all of them: piece k's code c (1-based in its own values) is
// at[offsets[k] + c - 1]. One pass and one vector the size of the column,
// where doing it in R made three.
SEXP ruleward_codes_join_(SEXP codes, SEXP at, SEXP offsets) {
  const char* const bad_offsets = "`offsets` must be an integer vector with one start in `at` per piece.";
  const char* const bad_at = "`at` must be an integer vector of 0-based positions.";
  const char* const bad_codes = "`codes` must be a list of raw or integer codes, one per piece.";
  if (TYPEOF(offsets) != INTSXP) cpp11::stop(bad_offsets);
  if (TYPEOF(at) != INTSXP) cpp11::stop(bad_at);
  if (TYPEOF(codes) != VECSXP || XLENGTH(codes) != XLENGTH(offsets)) cpp11::stop(bad_codes);
  const R_xlen_t pieces = XLENGTH(codes);
  const R_xlen_t n_at = XLENGTH(at);
  const int* const start = INTEGER_RO(offsets);
  const int* const pos = INTEGER_RO(at);
  R_xlen_t total = 0;
  for (R_xlen_t k = 0; k < pieces; ++k) {
    const SEXP code = VECTOR_ELT(codes, k);
    if (TYPEOF(code) != RAWSXP && TYPEOF(code) != INTSXP) cpp11::stop(bad_codes);
    const R_xlen_t end = k + 1 < pieces ? start[k + 1] : n_at;
    if (start[k] == NA_INTEGER || start[k] < 0 || end < start[k] || end > n_at) {
      cpp11::stop(bad_offsets);
    }
    total += XLENGTH(code);
  }
  const SEXP out = PROTECT(Rf_allocVector(INTSXP, total));
  int* dst = INTEGER(out);
  for (R_xlen_t k = 0; k < pieces; ++k) {
    const SEXP code = VECTOR_ELT(codes, k);
    const R_xlen_t base = start[k];
    const R_xlen_t size = (k + 1 < pieces ? start[k + 1] : n_at) - base;
    const R_xlen_t m = XLENGTH(code);
    bool fit = true;
    if (TYPEOF(code) == RAWSXP) {
      const Rbyte* const c = RAW_RO(code);
      for (R_xlen_t i = 0; i < m && fit; ++i) {
        fit = c[i] >= 1 && c[i] <= size;
        if (fit) dst[i] = pos[base + c[i] - 1];
      }
    } else {
      const int* const c = INTEGER_RO(code);
      for (R_xlen_t i = 0; i < m && fit; ++i) {
        fit = c[i] >= 1 && c[i] <= size;
        if (fit) dst[i] = pos[base + c[i] - 1];
      }
    }
    if (!fit) {
      UNPROTECT(1);
      cpp11::stop("`codes` must each name one of their piece's values.");
    }
    dst += m;
  }
  UNPROTECT(1);
  return out;
}
