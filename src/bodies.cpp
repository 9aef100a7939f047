// Bodies told apart by their bytes: rows over many sites repeat a few
// bodies many times, and each distinct body is parsed once.
#include <string_view>
#include <unordered_map>

#include "entry.h"
#include "r_strings.h"

cpp11::writable::r_vector<int> ruleward_distinct_bodies_(cpp11::r_vector<SEXP> bodies) {
  const R_xlen_t n = bodies.size();
  for (R_xlen_t i = 0; i < n; ++i) {
    if (TYPEOF(bodies[i]) != RAWSXP) {
      cpp11::stop("`bodies[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                  Rf_type2char(TYPEOF(bodies[i])));
    }
  }
  cpp11::writable::r_vector<int> first(n);
  int* const out = INTEGER(first.data());
  // The same R object (a list made by indexing a list of sites) is the same
  // body without reading its bytes; other bodies are compared by content.
  std::unordered_map<SEXP, int> by_object;
  std::unordered_map<std::string_view, int> by_bytes;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP body = bodies[i];
    auto seen = by_object.find(body);
    if (seen != by_object.end()) {
      out[i] = seen->second;
      continue;
    }
    const int position = by_bytes.emplace(ruleward::raw_bytes(body), static_cast<int>(i + 1))
                             .first->second;
    by_object.emplace(body, position);
    out[i] = position;
  }
  return first;
}
