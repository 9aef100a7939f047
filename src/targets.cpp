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
  std::string scheme;
  if (!url.empty() && IsAlpha(static_cast<unsigned char>(url[0]))) {
    i = 1;
    while (i < url.size() && (IsAlpha(static_cast<unsigned char>(url[i])) ||
                              IsDigit(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '.' || url[i] == '-')) {
      ++i;
    }
  }
  std::string_view rest;
  if (i > 0 && url.substr(i, 3) == "://") {
    for (std::size_t k = 0; k < i; ++k) scheme += AsciiLower(url[k]);
    rest = url.substr(i + 3);
  } else if (bare_hosts) {
    scheme = "https";
    rest = url;
  } else {
    return false;
  }
  if (scheme != "http" && scheme != "https") return false;
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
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
  const bool is_default = (scheme == "http" && number == "80") || (scheme == "https" && number == "443");
  out->assign(scheme);
  out->append("://");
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
  std::string origin;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP s = STRING_ELT(urls, i);
    origin.clear();
    if (s == NA_STRING ||
        !OriginOf(std::string_view(CHAR(s), static_cast<std::size_t>(LENGTH(s))), bare, &origin)) {
      SET_STRING_ELT(out.data(), i, NA_STRING);
      continue;
    }
    SET_STRING_ELT(out.data(), i, ruleward::body_char(origin));
  }
  return out;
}
