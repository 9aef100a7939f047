// URL keys, redirect resolution, WARC-Date and safe text.
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "warc/detail.h"
#include "warc/warc.h"

namespace rulewardwarc {
namespace detail {

namespace {

// Turns URLs into comparable keys, resolves redirect references against such keys, escapes text to
// printable ASCII and reads WARC dates into seconds. NormalizeUrl and ResolveUrl both trim their
// input, refuse control bytes and then go through Canonical, which splits the URL, checks host and
// port, and rebuilds it with AppendPart and RemoveDots. Where Canonical fails, NormalizeUrl falls
// back to escaped text while ResolveUrl returns an empty string and a reason. The functions share
// no mutable state, so the order of calls matters only in that ResolveUrl and IsRobotsKey expect
// keys already in canonical form.
bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Takes an unsigned char so that both nibbles index kHex within 0 to 15; a negative char would
// shift to a negative index. A space, 0x20, becomes "%20".
void Escape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string Safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // A space fails this test and is escaped, but '%' passes unchanged, so running Safe on its own
    // output changes nothing.
    if (c > 0x20 && c < 0x7f) {
      out += ch;
    } else {
      Escape(out, c);
    }
  }
  return out;
}

// Folds ASCII letters only, independent of locale; bytes from 0x80 up must match exactly.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The result is a view into the caller's buffer, so it lives no longer than that buffer.
// Blank-only input gives an empty view.
std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

// Length of the scheme before ':' ("http" of "http://..."), 0 without one.
std::size_t SchemeLength(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    // The first colon decides, so "localhost:80/x" gives 9, as if "localhost" were a scheme.
    if (c == ':') return i;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    // A '/', '?' or '#' before the colon ends the search, which keeps a relative reference such as
    // "a/b:c" from being read as having a scheme.
    if (!ok) return 0;
  }
  return 0;
}

// Path and query bytes: unsafe ones escaped, escapes in upper case.
void AppendPart(std::string& out, std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    // The bound keeps both digits inside the part. A '%' without two hex digits after it falls to
    // the last branch and is copied as it is, while "%2f" becomes "%2F" and is not escaped a
    // second time.
    if (c == '%' && i + 2 < part.size() + 0 && IsHex(part[i + 1]) && IsHex(part[i + 2])) {
      out += '%';
      out += Upper(part[i + 1]);
      out += Upper(part[i + 2]);
      i += 2;
    } else if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`') {
      Escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

// The path with "." and ".." segments removed; it starts with '/'.
std::string RemoveDots(std::string_view path) {
  std::vector<std::string_view> kept;
  bool trailing = false;
  // Starts after the leading slash, so each segment is the text between slashes. Empty segments
  // are kept: "/a//b" stays "/a//b".
  std::size_t i = 1;
  for (;;) {
    std::size_t j = path.find('/', i);
    bool last = j == std::string_view::npos;
    std::string_view seg = path.substr(i, last ? std::string_view::npos : j - i);
    if (seg == ".") {
      trailing = last;
    } else if (seg == "..") {
      // A ".." with nothing left to remove is dropped, so the path cannot climb above the root.
      if (!kept.empty()) kept.pop_back();
      // A dot segment at the end stands for a directory and leaves a slash: "/a/b/.." becomes
      // "/a/", while "/a/../b" becomes "/b".
      trailing = last;
    } else {
      kept.push_back(seg);
      trailing = false;
    }
    if (last) break;
    i = j + 1;
  }
  std::string out;
  for (std::string_view seg : kept) {
    out += '/';
    out += seg;
  }
  if (trailing || kept.empty()) out += '/';
  return out;
}

// Decides which bytes a host outside brackets may hold. '%' is refused, and bytes from 0x80 up are
// accepted here because Canonical escapes them when it writes the key.
bool HostByte(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// An absolute http(s) URL as a key. False when it is not one: *not_http
// tells a URL of another scheme (or none) from one whose host or port
// cannot be.
bool Canonical(std::string_view url, std::string* out, bool* not_http) {
  *not_http = false;
  std::size_t n = SchemeLength(url);
  std::string scheme;
  for (std::size_t i = 0; i < n; ++i) scheme += Lower(url[i]);
  // The length test comes first, and a match of "://" guarantees that n + 3 below is within the
  // URL.
  if (n == 0 || (scheme != "http" && scheme != "https") || url.substr(n, 3) != "://") {
    *not_http = true;
    return false;
  }
  std::string_view rest = url.substr(n + 3);
  // A backslash ends the authority as a slash does, in line with the path handling further down.
  std::size_t end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The last '@' counts, so "u@v@h" gives host "h". The authority is already cut off here, so an
  // '@' in the path or query plays no part.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // The brackets stay part of the host, and a colon inside them is not taken for the start of
    // the port.
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    // Checks the characters between the brackets, not the form of the address.
    for (std::size_t i = 1; i + 1 < host.size(); ++i) {
      char c = host[i];
      if (!(IsHex(c) || c == ':' || c == '.')) return false;
    }
    if (host.size() < 3) return false;
  } else {
    // Splits at the first colon; in "h:1:2" the port becomes "1:2", which the digit check then
    // rejects.
    std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (!HostByte(static_cast<unsigned char>(c))) return false;
    }
  }
  std::uint32_t port_number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    port_number = port_number * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the number at 65535 or less before the next multiplication,
    // so a long run of digits cannot overflow it.
    if (port_number > 65535) return false;
  }
  std::string key = scheme + "://";
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // Escapes in lower case too, as the rest of the host.
      Escape(key, u);
      // Escape has just added three characters, so the last two are the hex digits: byte 0xC3 ends
      // as "%c3".
      key[key.size() - 2] = Lower(key[key.size() - 2]);
      key[key.size() - 1] = Lower(key[key.size() - 1]);
    } else {
      key += Lower(c);
    }
  }
  bool default_port = port.empty() || (scheme == "http" && port_number == 80) ||
                      (scheme == "https" && port_number == 443);
  if (!default_port) key += ":" + std::to_string(port_number);
  // The fragment goes before the query is looked for, so a '?' after '#' does not start a query.
  std::size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  std::size_t query = tail.find('?');
  std::string path(tail.substr(0, query));
  // A backslash in the path of an http URL is a slash, as browsers read it.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty()) path = "/";
  // RemoveDots needs a leading slash. The path has one here: a non-empty tail starts with a slash,
  // a backslash, '?' or '#', and an empty path was just set to "/".
  key += RemoveDots([&] {
    std::string escaped;
    AppendPart(escaped, path);
    return escaped;
  }());
  // The '?' itself is kept, even with nothing after it, so "/robots.txt?" and "/robots.txt" give
  // different keys.
  if (query != std::string_view::npos) AppendPart(key, tail.substr(query));
  *out = std::move(key);
  return true;
}

bool HasControl(std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace
}  // namespace detail

std::string NormalizeUrl(std::string_view url) {
  url = detail::Trim(url);
  // WARC 1.0 writers put the URI in angle brackets.
  if (url.size() >= 2 && url.front() == '<' && url.back() == '>') {
    url = detail::Trim(url.substr(1, url.size() - 2));
  }
  std::string key;
  bool not_http = false;
  // A control byte inside the URL skips Canonical altogether, and the text goes to the escaping
  // fallback below.
  if (!detail::HasControl(url) && detail::Canonical(url, &key, &not_http)) return key;
  // Only made safe; angle brackets escaped too, or a key of "<<x>>" would
  // lose a pair each time it is read again.
  std::string safe;
  for (char c : detail::Safe(url)) {
    if (c == '<') {
      safe += "%3C";
    } else if (c == '>') {
      safe += "%3E";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string ResolveUrl(std::string_view base, std::string_view reference, RedirectIssue* issue) {
  *issue = RedirectIssue::kNone;
  std::string_view ref = detail::Trim(reference);
  if (detail::HasControl(ref)) {
    *issue = RedirectIssue::kControl;
    return std::string();
  }
  // The control check has already covered the fragment. A reference that is only a fragment, such
  // as "#top", becomes empty here and is reported as kEmpty.
  std::size_t hash = ref.find('#');
  if (hash != std::string_view::npos) ref = ref.substr(0, hash);
  if (ref.empty()) {
    *issue = RedirectIssue::kEmpty;
    return std::string();
  }
  std::string target;
  if (detail::SchemeLength(ref) > 0) {
    target.assign(ref);
  } else {
    // The base is a key: "scheme://authority/path?query".
    std::size_t sep = base.find("://");
    if (sep == std::string_view::npos || !(base.substr(0, sep) == "http" || base.substr(0, sep) == "https")) {
      *issue = RedirectIssue::kNotHttp;
      return std::string();
    }
    std::size_t path_at = base.find('/', sep + 3);
    if (path_at == std::string_view::npos) path_at = base.size();
    std::string_view origin = base.substr(0, path_at);
    std::string_view path = base.substr(path_at);
    path = path.substr(0, path.find('?'));
    if (ref.substr(0, 2) == "//") {
      target = std::string(base.substr(0, sep + 1)) + std::string(ref);
    } else if (ref.front() == '/') {
      target = std::string(origin) + std::string(ref);
    } else if (ref.front() == '?') {
      target = std::string(origin) + std::string(path) + std::string(ref);
    } else {
      std::string_view dir = path.substr(0, path.rfind('/') + 1);
      if (dir.empty()) dir = "/";
      target = std::string(origin) + std::string(dir) + std::string(ref);
    }
  }
  std::string key;
  bool not_http = false;
  if (!detail::Canonical(target, &key, &not_http)) {
    *issue = not_http ? RedirectIssue::kNotHttp : RedirectIssue::kBadHost;
    return std::string();
  }
  return key;
}

bool IsRobotsKey(std::string_view key) {
  std::size_t sep = key.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view scheme = key.substr(0, sep);
  if (scheme != "http" && scheme != "https") return false;
  std::size_t path_at = key.find('/', sep + 3);
  if (path_at == std::string_view::npos) return false;
  // The comparison runs to the end of the key, so a query, an extra segment or different letter
  // case makes it false.
  return key.substr(path_at) == "/robots.txt";
}

double ParseDate(std::string_view text) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::string_view s = detail::Trim(text);
  std::size_t i = 0;
  // Reads exactly count digits; the position and the value change only on success.
  auto digits = [&](std::size_t count, int* value) {
    if (i + count > s.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < count; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    *value = v;
    i += count;
    return true;
  };
  auto take = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  // Parts left out keep these defaults, so "2025" reads as 2025-01-01 at midnight UTC.
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  double fraction = 0, offset = 0;
  if (!digits(4, &year)) return kNaN;
  if (take('-')) {
    if (!digits(2, &month)) return kNaN;
    if (take('-')) {
      if (!digits(2, &day)) return kNaN;
      if (take('T')) {
        if (!digits(2, &hour) || !take(':') || !digits(2, &minute)) return kNaN;
        if (take(':')) {
          if (!digits(2, &second)) return kNaN;
          if (take('.')) {
            double scale = 0.1;
            std::size_t start = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
              fraction += (s[i] - '0') * scale;
              scale /= 10;
              ++i;
            }
            // A point must be followed by at least one digit.
            if (i == start) return kNaN;
          }
        }
        // A time needs its zone: "Z" or +hh:mm / -hh:mm.
        if (take('Z')) {
        } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
          int sign = s[i] == '+' ? 1 : -1;
          ++i;
          int oh = 0, om = 0;
          if (!digits(2, &oh) || !take(':') || !digits(2, &om) || oh > 23 || om > 59) return kNaN;
          // Positive east of UTC and subtracted at the end: 12:00+02:00 gives 10:00 UTC.
          offset = sign * (oh * 3600.0 + om * 60.0);
        } else {
          return kNaN;
        }
      }
    }
  }
  // Leftover text makes the date unreadable, for instance a space where the 'T' belongs.
  if (i != s.size()) return kNaN;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12) return kNaN;
  int month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // Second 60 is accepted for leap seconds and counts as the first second of the next minute.
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 60) return kNaN;
  // Days from 1970-01-01 to the date (proleptic Gregorian calendar).
  int y = year - (month <= 2 ? 1 : 0);
  // Years are counted from March, so the leap day comes last. Integer division truncates toward
  // zero, and the 399 makes it round down for the year -1 that January of year 0 gives.
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int mp = (month + 9) % 12;
  int doy = (153 * mp + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. For 1970-01-01, era is 4, yoe 369, doy 306 and doe
  // 135080; 584388 + 135080 - 719468 is 0.
  double days = era * 146097.0 + doe - 719468.0;
  return days * 86400.0 + hour * 3600.0 + minute * 60.0 + second + fraction - offset;
}

// Returns string literals, which the caller must not free. A value outside the enum falls through
// the switch to "".
const char* ProblemName(Problem problem) {
  switch (problem) {
    case Problem::kNone: return "";
    case Problem::kBadHeader: return "bad_header";
    case Problem::kBadLength: return "bad_length";
    case Problem::kTruncatedFile: return "truncated_file";
    case Problem::kBrokenGzip: return "broken_gzip";
    case Problem::kNoStatusLine: return "no_status_line";
    case Problem::kBadHttpHeader: return "bad_http_header";
    case Problem::kBadChunked: return "bad_chunked";
    case Problem::kBadEncoding: return "bad_encoding";
  }
  return "";
}

const char* RedirectIssueName(RedirectIssue issue) {
  switch (issue) {
    case RedirectIssue::kNone: return "";
    case RedirectIssue::kNoLocation: return "no_location";
    case RedirectIssue::kEmpty: return "empty_location";
    case RedirectIssue::kNotHttp: return "not_http";
    case RedirectIssue::kBadHost: return "bad_host";
    case RedirectIssue::kControl: return "control_bytes";
  }
  return "";
}

}  // namespace rulewardwarc
