// Request targets: the path and query of a URL.
//   extract_request_target_, bing_extract_request_target_  one absolute URL
//                   as text (the two give the same answer for every input;
//                   NA without "://");
//   request_targets_  many URL inputs, strings or raw vectors, byte for byte,
//                   read by the package's one rule for URL inputs;
//   url_guesses_    which of them that rule has to guess about;
//   url_origins_    the origin of each URL;
//   url_sites_      the position of each URL's origin among given origins, in
//                   the same pass (0 for a URL without one, NA for one that
//                   none matches), without making a string per URL.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cpp11/doubles.hpp"
#include "entry.h"
#include "r_strings.h"
#include "rep/rep.h"
#include "targets.h"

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

// The one rule for URL inputs is how the REP matcher reads a URL
// (rulewardrep::MatchPathInto), so that the three readings answer the same
// question for every input:
//   "scheme://authority/path?query#fragment"  the authority runs to the
//       first "/", "?" or ";" after "://";
//   "//authority/path"  a URL without its scheme (RFC 3986's network-path
//       reference), read the same way;
//   "/path?query"  a path: the target itself;
//   anything else  "authority/path", a guess (url_guesses_ names these).
// The target runs from there to the first "#"; one that starts with "?" or
// ";" gets a "/" before it, and an input without a path gets "/".

// Inputs the rule has to guess about: neither a path (a leading "/") nor a
// URL with a scheme ("letters://").
bool IsGuess(std::string_view url) {
  if (!url.empty() && url[0] == '/') return false;
  std::size_t i = 0;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !alpha(url[0])) return true;
  while (i < url.size() && (alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                            url[i] == '.' || url[i] == '-')) {
    ++i;
  }
  return url.substr(i, 3) != "://";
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

void CheckUrls(SEXP urls) {
  if (TYPEOF(urls) == STRSXP) return;
  if (TYPEOF(urls) != VECSXP) {
    cpp11::stop("`urls` must be a character vector or a list of raw vectors, not %s.",
                Rf_type2char(TYPEOF(urls)));
  }
  const R_xlen_t n = Rf_xlength(urls);
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP u = VECTOR_ELT(urls, i);
    if (TYPEOF(u) != RAWSXP) {
      cpp11::stop("`urls[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                  Rf_type2char(TYPEOF(u)));
    }
  }
}

}  // namespace

bool ruleward::UrlIsGuess(std::string_view url) { return IsGuess(url); }

bool ruleward::IsProductToken(std::string_view name) {
  if (name == "*") return true;
  bool token = !name.empty();
  for (char c : name) {
    token = token && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-');
  }
  return token;
}

cpp11::writable::r_vector<cpp11::r_string> ruleward_extract_request_target_(std::string url) {
  return RequestTarget(url);
}

cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_extract_request_target_(std::string url) {
  return RequestTarget(url);
}

SEXP ruleward_request_targets_(SEXP urls) {
  CheckUrls(urls);
  const R_xlen_t n = Rf_xlength(urls);
  std::string target;
  if (TYPEOF(urls) == STRSXP) {
    // Text in, text out, with the URL's own declared encoding; a path that
    // is its own target is the input's own string.
    cpp11::writable::strings out(n);
    for (R_xlen_t i = 0; i < n; ++i) {
      const SEXP s = STRING_ELT(urls, i);
      if (s == NA_STRING) {
        SET_STRING_ELT(out.data(), i, NA_STRING);
        continue;
      }
      const std::string_view url(CHAR(s), static_cast<std::size_t>(LENGTH(s)));
      // A target that is the whole input is a view of all of it (one the
      // buffer holds never equals the input: it adds a "/").
      const std::string_view cut = rulewardrep::MatchPathOf(url, &target);
      if (cut.data() == url.data() && cut.size() == url.size()) {
        SET_STRING_ELT(out.data(), i, s);
      } else {
        SET_STRING_ELT(out.data(), i,
                       cpp11::safe[Rf_mkCharLenCE](cut.data(), static_cast<int>(cut.size()),
                                                   Rf_getCharCE(s)));
      }
    }
    return out;
  }
  // Bytes in, bytes out.
  cpp11::writable::list out(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP u = VECTOR_ELT(urls, i);
    const std::string_view url = ruleward::raw_bytes(u);
    const std::string_view cut = rulewardrep::MatchPathOf(url, &target);
    if (cut.data() == url.data() && cut.size() == url.size()) {
      SET_VECTOR_ELT(out.data(), i, u);
    } else {
      SET_VECTOR_ELT(out.data(), i, ruleward::raw_vector(cut));
    }
  }
  return out;
}

SEXP ruleward_url_guesses_(SEXP urls) {
  CheckUrls(urls);
  const R_xlen_t n = Rf_xlength(urls);
  std::vector<double> found;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (TYPEOF(urls) == STRSXP) {
      const SEXP s = STRING_ELT(urls, i);
      if (s == NA_STRING) continue;
      if (IsGuess(std::string_view(CHAR(s), static_cast<std::size_t>(LENGTH(s))))) {
        found.push_back(static_cast<double>(i + 1));
      }
    } else if (IsGuess(ruleward::raw_bytes(VECTOR_ELT(urls, i)))) {
      found.push_back(static_cast<double>(i + 1));
    }
  }
  cpp11::writable::doubles out(static_cast<R_xlen_t>(found.size()));
  for (std::size_t k = 0; k < found.size(); ++k) out[static_cast<R_xlen_t>(k)] = found[k];
  return out;
}

namespace {

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A byte that may stand in a host name that is not in brackets: anything
// but blanks, control bytes and the delimiters (bytes of 0x80 and above are
// kept: curl takes IDN host names as they are).
bool IsHostByte(unsigned char c) {
  if (c < 0x20 || c == 0x7f || c == ' ') return false;
  switch (c) {
    case '[': case ']': case '/': case '?': case '#': case '@': case ':': case '"': case '<':
    case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

bool IsHexOrDotOrColon(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// "mailto:a@b" and "urn:x": a scheme without "//" (but "host:8080/x" is a
// host and a port).
bool HasOtherScheme(std::string_view url) {
  if (url.empty() || !IsAlpha(static_cast<unsigned char>(url[0]))) return false;
  std::size_t i = 1;
  while (i < url.size() && (IsAlpha(static_cast<unsigned char>(url[i])) ||
                            IsDigit(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '.' || url[i] == '-')) {
    ++i;
  }
  if (i == url.size() || url[i] != ':') return false;
  // A port: digits up to the end or to "/", "?" or "#".
  std::size_t k = i + 1;
  while (k < url.size() && IsDigit(static_cast<unsigned char>(url[k]))) ++k;
  const bool port = k == url.size() || url[k] == '/' || url[k] == '?' || url[k] == '#';
  return !port;
}

// "http:/site.example/a", "https:site.example": an http(s) scheme whose
// "//" is missing or short, which read as a bare host would give the host
// "http" (a typo, never a site).
bool LooksLikeHttpScheme(std::string_view url) {
  const auto starts = [&](std::string_view word) {
    if (url.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (AsciiLower(url[i]) != word[i]) return false;
    }
    return true;
  };
  return starts("http:") || starts("https:");
}

// The origin of a URL ("scheme://host[:port]"): scheme and host lower-cased
// (ASCII letters only), user name and password dropped, the port kept only
// when it is not the scheme's default. False when the URL has no http or
// https origin. Without a scheme, `bare_hosts` reads the text as a host
// name under https.
bool OriginOf(std::string_view url, bool bare_hosts, std::string* out) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!url.empty() && blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && blank(url.back())) url.remove_suffix(1);
  std::size_t i = 0;
  if (!url.empty() && IsAlpha(static_cast<unsigned char>(url[0]))) {
    i = 1;
    while (i < url.size() && (IsAlpha(static_cast<unsigned char>(url[i])) ||
                              IsDigit(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '.' || url[i] == '-')) {
      ++i;
    }
  }
  // The scheme compared without a copy, ignoring ASCII case.
  const auto scheme_is = [&](std::string_view word) {
    if (i != word.size()) return false;
    for (std::size_t k = 0; k < i; ++k) {
      if (AsciiLower(url[k]) != word[k]) return false;
    }
    return true;
  };
  std::string_view rest;
  bool https = false;
  if (i > 0 && i + 2 < url.size() && url[i] == ':' && url[i + 1] == '/' && url[i + 2] == '/') {
    https = scheme_is("https");
    if (!https && !scheme_is("http")) return false;
    rest = url.substr(i + 3);
  } else if (bare_hosts && !HasOtherScheme(url) && !LooksLikeHttpScheme(url)) {
    https = true;
    rest = url;
  } else {
    return false;
  }
  // The authority ends at the first "/", "?" or "#", found in one loop
  // (find_first_of would look each byte up in the set with a call).
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view authority = rest.substr(0, end);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  // A port: ":digits" at the end (the digits may be none).
  std::string_view host = authority;
  std::string_view port;
  const std::size_t colon = authority.rfind(':');
  bool bracketed = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    for (std::size_t k = 1; k < close; ++k) {
      if (!IsHexOrDotOrColon(static_cast<unsigned char>(authority[k]))) return false;
    }
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    bracketed = true;
  } else if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (!IsDigit(static_cast<unsigned char>(c))) return false;
  }
  if (!bracketed) {
    if (host.empty()) return false;
    for (char c : host) {
      if (!IsHostByte(static_cast<unsigned char>(c))) return false;
    }
  }
  // The port as a number: leading zeros dropped, the scheme's own left out.
  std::size_t first = 0;
  while (first + 1 < port.size() && port[first] == '0') ++first;
  const std::string_view number = port.substr(first);
  if (number.size() > 5 || (number.size() == 5 && number > "65535")) return false;
  const bool is_default = number == (https ? "443" : "80");
  out->assign(https ? "https://" : "http://");
  for (char c : host) out->push_back(AsciiLower(c));
  if (!number.empty() && !is_default) {
    out->push_back(':');
    out->append(number.data(), number.size());
  }
  return true;
}

}  // namespace

cpp11::writable::strings ruleward_url_origins_(SEXP urls, SEXP bare_hosts) {
  if (TYPEOF(urls) != STRSXP) {
    cpp11::stop("`urls` must be a character vector, not %s.", Rf_type2char(TYPEOF(urls)));
  }
  if (TYPEOF(bare_hosts) != LGLSXP || Rf_xlength(bare_hosts) != 1 ||
      LOGICAL(bare_hosts)[0] == NA_LOGICAL) {
    cpp11::stop("`bare_hosts` must be TRUE or FALSE.");
  }
  const bool bare = LOGICAL(bare_hosts)[0] != 0;
  const R_xlen_t n = Rf_xlength(urls);
  cpp11::writable::strings out(n);
  // URLs of one site share its origin: each origin's string is made once
  // (the result keeps it alive), and the same URL string as the row before
  // is not read again.
  std::unordered_map<std::string, SEXP> made;
  std::string origin;
  SEXP last_url = nullptr;
  SEXP last_origin = NA_STRING;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP s = STRING_ELT(urls, i);
    if (s != last_url) {
      last_url = s;
      origin.clear();
      if (s == NA_STRING ||
          !OriginOf(std::string_view(CHAR(s), static_cast<std::size_t>(LENGTH(s))), bare, &origin)) {
        last_origin = NA_STRING;
      } else {
        auto found = made.find(origin);
        if (found == made.end()) {
          found = made.emplace(origin, ruleward::body_char(origin)).first;
        }
        last_origin = found->second;
      }
    }
    SET_STRING_ELT(out.data(), i, last_origin);
  }
  return out;
}

namespace {

// The bytes of "scheme://authority" at the start of a URL whose authority
// ends at a "/", "?" or "#" (npos for any other): the URL's origin follows
// from them alone, since OriginOf trims blanks only from the ends and stops
// at that byte.
std::size_t AuthorityEnd(std::string_view url) {
  if (url.empty() || !IsAlpha(static_cast<unsigned char>(url[0]))) return std::string_view::npos;
  std::size_t i = 1;
  while (i < url.size() && (IsAlpha(static_cast<unsigned char>(url[i])) ||
                            IsDigit(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '.' || url[i] == '-')) {
    ++i;
  }
  if (url.size() - i < 3 || url[i] != ':' || url[i + 1] != '/' || url[i + 2] != '/') {
    return std::string_view::npos;
  }
  for (std::size_t end = i + 3; end < url.size(); ++end) {
    if (url[end] == '/' || url[end] == '?' || url[end] == '#') return end;
  }
  return std::string_view::npos;
}

// What url_sites_ found for the "scheme://authority" runs it met: URLs of
// one site share theirs, so each run is worked out once and then found by
// its hash in a table of at most 4,096 slots, fewer for fewer URLs (a run
// that lands on a taken slot replaces it).
class SiteMemo {
 public:
  explicit SiteMemo(std::size_t urls) {
    std::size_t size = 16;
    while (size < urls && size < kMostSlots) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
  }

  // The answer kept for `run`, or null.
  const int* Find(std::string_view run) {
    const Slot& slot = slots_[SlotOf(run)];
    return slot.used && slot.key == run ? &slot.value : nullptr;
  }
  void Keep(std::string_view run, int value) {
    Slot& slot = slots_[SlotOf(run)];
    slot.key.assign(run.data(), run.size());
    slot.value = value;
    slot.used = true;
  }

 private:
  static constexpr std::size_t kMostSlots = 4096;
  struct Slot {
    std::string key;
    int value = 0;
    bool used = false;
  };
  // Eight bytes at a time, each word mixed in by a multiplication.
  std::size_t SlotOf(std::string_view run) const {
    std::uint64_t h = run.size();
    std::size_t k = 0;
    for (; k + 8 <= run.size(); k += 8) {
      std::uint64_t w;
      std::memcpy(&w, run.data() + k, 8);
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, run.data() + k, run.size() - k);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

SEXP ruleward_url_sites_(SEXP urls, SEXP origins) {
  if (TYPEOF(urls) != STRSXP) {
    cpp11::stop("`urls` must be a character vector, not %s.", Rf_type2char(TYPEOF(urls)));
  }
  if (TYPEOF(origins) != STRSXP) {
    cpp11::stop("`origins` must be a character vector, not %s.", Rf_type2char(TYPEOF(origins)));
  }
  // The sites by their bytes, the first of equal ones kept (as match()
  // keeps the first); the origins are made by the same rule as the URLs'.
  std::unordered_map<std::string_view, int> site;
  for (R_xlen_t k = Rf_xlength(origins) - 1; k >= 0; --k) {
    const SEXP o = STRING_ELT(origins, k);
    if (o == NA_STRING) continue;
    site[std::string_view(CHAR(o), static_cast<std::size_t>(LENGTH(o)))] = static_cast<int>(k + 1);
  }
  const R_xlen_t n = Rf_xlength(urls);
  cpp11::writable::integers out(n);
  int* const at = INTEGER(out.data());
  std::string origin;
  SiteMemo memo(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP s = STRING_ELT(urls, i);
    if (s == NA_STRING) {
      at[i] = 0;
      continue;
    }
    const std::string_view url(CHAR(s), static_cast<std::size_t>(LENGTH(s)));
    const std::size_t end = AuthorityEnd(url);
    const std::string_view run = end == std::string_view::npos ? url : url.substr(0, end);
    if (end != std::string_view::npos) {
      if (const int* known = memo.Find(run)) {
        at[i] = *known;
        continue;
      }
    }
    origin.clear();
    if (!OriginOf(url, false, &origin)) {
      at[i] = 0;
    } else {
      const auto found = site.find(origin);
      at[i] = found == site.end() ? NA_INTEGER : found->second;
    }
    if (end != std::string_view::npos) memo.Keep(run, at[i]);
  }
  return out;
}
