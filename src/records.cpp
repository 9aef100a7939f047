// Columns turned into records: element i of every column of a named list
// becomes field i of record i, a list with the columns' names and a class.
// R code that makes thousands of small objects of one shape (the sites of
// an archive) computes their fields as columns, where R is quick, and
// leaves the one loop over objects to this routine.
#include <stdexcept>

#include "cpp11/protect.hpp"

#include "entry.h"

namespace {

// Element i of an atomic column as a vector of length one with the
// column's attributes (a date-time keeps its class and time zone).
SEXP ElementOf(SEXP column, R_xlen_t i) {
  SEXP out;
  switch (TYPEOF(column)) {
    case LGLSXP:
      out = PROTECT(cpp11::safe[Rf_ScalarLogical](LOGICAL(column)[i]));
      break;
    case INTSXP:
      out = PROTECT(cpp11::safe[Rf_ScalarInteger](INTEGER(column)[i]));
      break;
    case REALSXP:
      out = PROTECT(cpp11::safe[Rf_ScalarReal](REAL(column)[i]));
      break;
    case STRSXP:
      out = PROTECT(cpp11::safe[Rf_ScalarString](STRING_ELT(column, i)));
      break;
    default:
      throw std::invalid_argument("`columns` must hold lists and logical, integer, double or "
                                  "character vectors");
  }
  if (ATTRIB(column) != R_NilValue) cpp11::safe[DUPLICATE_ATTRIB](out, column);
  UNPROTECT(1);
  return out;
}

}  // namespace

SEXP ruleward_records_(SEXP columns, SEXP cls) {
  if (TYPEOF(columns) != VECSXP) throw std::invalid_argument("`columns` must be a list");
  if (TYPEOF(cls) != STRSXP) throw std::invalid_argument("`cls` must be a character vector");
  const R_xlen_t k = Rf_xlength(columns);
  SEXP names = Rf_getAttrib(columns, R_NamesSymbol);
  if (Rf_xlength(names) != k) throw std::invalid_argument("`columns` must be named");
  const R_xlen_t n = k ? Rf_xlength(VECTOR_ELT(columns, 0)) : 0;
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP column = VECTOR_ELT(columns, j);
    if (Rf_xlength(column) != n) throw std::invalid_argument("`columns` must be of one length");
    if (TYPEOF(column) == VECSXP && ATTRIB(column) != R_NilValue &&
        Rf_getAttrib(column, R_ClassSymbol) != R_NilValue) {
      throw std::invalid_argument("`columns` must hold plain lists");
    }
  }
  // Every record shares the one names vector and the one class vector:
  // neither is ever changed in place.
  MARK_NOT_MUTABLE(names);
  MARK_NOT_MUTABLE(cls);
  SEXP out = PROTECT(cpp11::safe[Rf_allocVector](VECSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP record = PROTECT(cpp11::safe[Rf_allocVector](VECSXP, k));
    for (R_xlen_t j = 0; j < k; ++j) {
      SEXP column = VECTOR_ELT(columns, j);
      SET_VECTOR_ELT(record, j,
                     TYPEOF(column) == VECSXP ? VECTOR_ELT(column, i) : ElementOf(column, i));
    }
    Rf_setAttrib(record, R_NamesSymbol, names);
    if (Rf_xlength(cls)) Rf_setAttrib(record, R_ClassSymbol, cls);
    SET_VECTOR_ELT(out, i, record);
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return out;
}
