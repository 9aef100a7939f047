// A table of string keys held by R as an external pointer: each key gets a
// number (1, 2, ...) the first time it is seen, and the same number after.
// The archive reader's R side keys its captures by target URI with it, so
// that URIs stay data: an R environment would make each one a symbol, which
// R keeps for the whole session (and refuses beyond 10,000 bytes).
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "cpp11/integers.hpp"

#include "entry.h"

namespace {

using KeyTable = std::unordered_map<std::string, int>;

SEXP KeyTableTag() {
  static SEXP tag = Rf_install("ruleward_key_table");
  return tag;
}

void FinalizeKeyTable(SEXP pointer) {
  delete static_cast<KeyTable*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

KeyTable& KeyTableOf(SEXP x) {
  if (TYPEOF(x) != EXTPTRSXP || R_ExternalPtrTag(x) != KeyTableTag() ||
      R_ExternalPtrAddr(x) == nullptr) {
    throw std::invalid_argument("expected a key table (from key_table_new_)");
  }
  return *static_cast<KeyTable*>(R_ExternalPtrAddr(x));
}

}  // namespace

SEXP ruleward_key_table_new_() {
  auto table = std::make_unique<KeyTable>();
  SEXP pointer = PROTECT(cpp11::safe[R_MakeExternalPtr](table.get(), KeyTableTag(), R_NilValue));
  table.release();
  R_RegisterCFinalizerEx(pointer, FinalizeKeyTable, TRUE);
  UNPROTECT(1);
  return pointer;
}

// The numbers of `keys` (a character vector, read byte for byte); with
// `add`, keys not yet in the table get the next numbers, in order,
// otherwise NA. An NA key is NA.
SEXP ruleward_key_table_match_(SEXP table, SEXP keys, SEXP add) {
  KeyTable& t = KeyTableOf(table);
  if (TYPEOF(keys) != STRSXP) throw std::invalid_argument("`keys` must be a character vector");
  if (TYPEOF(add) != LGLSXP || Rf_xlength(add) != 1 || LOGICAL(add)[0] == NA_LOGICAL) {
    throw std::invalid_argument("`add` must be TRUE or FALSE");
  }
  const bool adding = LOGICAL(add)[0] != 0;
  const R_xlen_t n = Rf_xlength(keys);
  cpp11::writable::integers out(n);
  std::string key;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP s = STRING_ELT(keys, i);
    if (s == NA_STRING) {
      out[i] = NA_INTEGER;
      continue;
    }
    key.assign(CHAR(s), static_cast<std::size_t>(LENGTH(s)));
    const auto found = t.find(key);
    if (found != t.end()) {
      out[i] = found->second;
    } else if (adding) {
      const int next = static_cast<int>(t.size()) + 1;
      t.emplace(key, next);
      out[i] = next;
    } else {
      out[i] = NA_INTEGER;
    }
  }
  return out;
}
