// Bodies as the readings see them:
//   distinct_bodies_  bodies told apart by their bytes: rows over many sites
//                     repeat a few bodies many times, and each distinct body
//                     is parsed once;
//   body_lines_       a body's lines as one reading cuts them.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bing/bing.h"
#include "entry.h"
#include "r_strings.h"
#include "rep/rep.h"
#include "yandex/yandex.h"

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

// The lines of a body as one reading cuts and numbers them (line n is
// element n), for showing the line that decided. NUL bytes, which no R
// string holds, are left out of the text.
cpp11::writable::strings ruleward_body_lines_(cpp11::r_vector<unsigned char> body,
                                             std::string reading) {
  const std::string_view bytes = ruleward::raw_bytes(body.data());
  std::vector<std::string_view> lines;
  if (reading == "rep") {
    lines = rulewardrep::SplitLines(bytes);
  } else if (reading == "yandex") {
    lines = rulewardyandex::SplitLines(bytes);
  } else if (reading == "bing") {
    lines = rulewardbing::split_lines(bytes);
  } else {
    cpp11::stop("`reading` must be \"rep\", \"yandex\" or \"bing\".");
  }
  cpp11::writable::strings out(static_cast<R_xlen_t>(lines.size()));
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.find('\0') != std::string_view::npos) {
      text.clear();
      for (char c : line) {
        if (c != '\0') text.push_back(c);
      }
      line = text;
    }
    SET_STRING_ELT(out.data(), static_cast<R_xlen_t>(i), ruleward::body_char(line));
  }
  return out;
}
