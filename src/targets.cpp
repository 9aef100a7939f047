// Request targets: the path and query of an absolute URL.
//   extract_request_target_, bing_extract_request_target_  one URL as text
//                   (the two give the same answer for every input);
//   request_targets_  many URLs, strings or raw vectors, byte for byte.
// One function cuts the target for all of them.
#include <string>
#include <string_view>

#include "entry.h"
#include "r_strings.h"

namespace {

// The fragment goes first, so a "#" anywhere (even before the scheme) cuts;
// then the text must hold "://", and the authority after it (not
// interpreted) ends at the first "/" or "?". A target that starts with the
// query gets a "/" before it. False when there is no "://".
bool CutTarget(std::string_view url, std::string_view* target, bool* slash_first) {
  const std::string_view text = url.substr(0, url.find('#'));
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::size_t rest = text.find_first_of("/?", scheme_end + 3);
  if (rest == std::string_view::npos) {
    *target = std::string_view();
    *slash_first = true;
  } else {
    *target = text.substr(rest);
    *slash_first = text[rest] == '?';
  }
  return true;
}

std::string Joined(std::string_view target, bool slash_first) {
  std::string out = slash_first ? "/" : "";
  out.append(target.data(), target.size());
  return out;
}

cpp11::writable::r_vector<cpp11::r_string> RequestTarget(const std::string& url) {
  cpp11::writable::strings out(1);
  std::string_view target;
  bool slash_first = false;
  if (!CutTarget(url, &target, &slash_first)) {
    SET_STRING_ELT(out.data(), 0, NA_STRING);
    return out;
  }
  SET_STRING_ELT(out.data(), 0, ruleward::utf8_char(Joined(target, slash_first)));
  return out;
}

bool StartsWithSlash(std::string_view s) { return !s.empty() && s.front() == '/'; }

}  // namespace

cpp11::writable::r_vector<cpp11::r_string> ruleward_extract_request_target_(std::string url) {
  return RequestTarget(url);
}

cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_extract_request_target_(std::string url) {
  return RequestTarget(url);
}

SEXP ruleward_request_targets_(SEXP urls, SEXP keep_paths) {
  if (TYPEOF(keep_paths) != LGLSXP || Rf_xlength(keep_paths) != 1 ||
      LOGICAL(keep_paths)[0] == NA_LOGICAL) {
    cpp11::stop("`keep_paths` must be TRUE or FALSE.");
  }
  const bool keep = LOGICAL(keep_paths)[0] != 0;
  const R_xlen_t n = Rf_xlength(urls);
  std::string_view target;
  bool slash_first = false;
  if (TYPEOF(urls) == STRSXP) {
    // Text in, text out, with the URL's own declared encoding.
    cpp11::writable::strings out(n);
    for (R_xlen_t i = 0; i < n; ++i) {
      const SEXP s = STRING_ELT(urls, i);
      if (s == NA_STRING) {
        SET_STRING_ELT(out.data(), i, NA_STRING);
        continue;
      }
      const std::string_view url(CHAR(s), static_cast<std::size_t>(LENGTH(s)));
      if (keep && StartsWithSlash(url)) {
        SET_STRING_ELT(out.data(), i, s);
      } else if (!CutTarget(url, &target, &slash_first)) {
        SET_STRING_ELT(out.data(), i, NA_STRING);
      } else if (!slash_first) {
        SET_STRING_ELT(out.data(), i,
                       cpp11::safe[Rf_mkCharLenCE](target.data(), static_cast<int>(target.size()),
                                                   Rf_getCharCE(s)));
      } else {
        const std::string joined = Joined(target, slash_first);
        SET_STRING_ELT(out.data(), i,
                       cpp11::safe[Rf_mkCharLenCE](joined.data(), static_cast<int>(joined.size()),
                                                   Rf_getCharCE(s)));
      }
    }
    return out;
  }
  if (TYPEOF(urls) != VECSXP) {
    cpp11::stop("`urls` must be a character vector or a list of raw vectors, not %s.",
                Rf_type2char(TYPEOF(urls)));
  }
  // Bytes in, bytes out; NULL where there is no target.
  cpp11::writable::list out(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP u = VECTOR_ELT(urls, i);
    if (TYPEOF(u) != RAWSXP) {
      cpp11::stop("`urls[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                  Rf_type2char(TYPEOF(u)));
    }
    const std::string_view url = ruleward::raw_bytes(u);
    if (keep && StartsWithSlash(url)) {
      SET_VECTOR_ELT(out.data(), i, u);
    } else if (CutTarget(url, &target, &slash_first)) {
      SET_VECTOR_ELT(out.data(), i, ruleward::raw_vector(Joined(target, slash_first)));
    }
  }
  return out;
}
