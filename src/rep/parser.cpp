// The tolerant line parser. One pass over the body with one fixed line
// buffer; the only allocation per line is the copy of a value that needs
// escaping.
#include <cstring>
#include <memory>

#include "rep/rep.h"

namespace rulewardrep {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned char ToUpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

unsigned char ToLowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Whether the key starts with the (lower-case) word, folding only ASCII
// letters of the key.
bool StartsWithIgnoreCase(std::string_view key, std::string_view word) {
  if (key.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ToLowerAscii(static_cast<unsigned char>(key[i])) != static_cast<unsigned char>(word[i])) {
      return false;
    }
  }
  return true;
}

struct KeyWord {
  std::string_view word;  // lower case
  KeyType type;
  bool is_typo;
};

// No key can start with two of these words. Grouped by first letter, the
// order ClassifyKey relies on.
constexpr KeyWord kKeyWords[] = {
    {"user-agent", KeyType::UserAgent, false}, {"useragent", KeyType::UserAgent, true},
    {"user agent", KeyType::UserAgent, true},  {"allow", KeyType::Allow, false},
    {"disallow", KeyType::Disallow, false},    {"dissallow", KeyType::Disallow, true},
    {"dissalow", KeyType::Disallow, true},     {"disalow", KeyType::Disallow, true},
    {"diasllow", KeyType::Disallow, true},     {"disallaw", KeyType::Disallow, true},
    {"sitemap", KeyType::Sitemap, false},      {"site-map", KeyType::Sitemap, true},
};

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

namespace detail {

// Trims blanks (HT, LF, VT, FF, CR, space) at both ends of [*begin, *end).
void TrimBlanks(char** begin, char** end) {
  char* b = *begin;
  char* e = *end;
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  *begin = b;
  *end = e;
}

// Parses one line, the first `length` bytes of `line` (which it may modify),
// and reports its directive, if any, and its metadata.
void ParseLine(int line_num, char* line, std::size_t length, bool line_too_long,
               ParseHandler* handler) {
  ParseHandler::LineMetadata metadata;
  char* begin = line;
  char* end = line + length;

  // The line is read as C text: a NUL byte ends what is read of it.
  if (void* nul = std::memchr(begin, '\0', length)) end = static_cast<char*>(nul);
  if (void* hash = std::memchr(begin, '#', static_cast<std::size_t>(end - begin))) {
    metadata.has_comment = true;
    end = static_cast<char*>(hash);
  }
  TrimBlanks(&begin, &end);

  if (begin == end) {
    (metadata.has_comment ? metadata.is_comment : metadata.is_empty) = true;
  } else {
    char* separator =
        static_cast<char*>(std::memchr(begin, ':', static_cast<std::size_t>(end - begin)));
    if (separator == nullptr) {
      // Tolerate a missing colon when the line is exactly key, blanks, value.
      char* blank = begin;
      while (blank < end && *blank != ' ' && *blank != '\t') ++blank;
      if (blank < end) {
        char* rest = blank;
        while (rest < end && (*rest == ' ' || *rest == '\t')) ++rest;
        while (rest < end && *rest != ' ' && *rest != '\t') ++rest;
        if (rest == end) {
          separator = blank;
          metadata.missing_colon = true;
        }
      }
    }
    if (separator != nullptr) {
      char* key_begin = begin;
      char* key_end = separator;
      char* value_begin = separator + 1;
      char* value_end = end;
      TrimBlanks(&key_begin, &key_end);
      TrimBlanks(&value_begin, &value_end);
      if (key_begin != key_end) {
        metadata.has_directive = true;
        const std::string_view key(key_begin, static_cast<std::size_t>(key_end - key_begin));
        const std::string_view value(value_begin,
                                     static_cast<std::size_t>(value_end - value_begin));
        const KeyType type = ClassifyKey(key, &metadata.is_typo);
        if (type == KeyType::UserAgent) {
          handler->OnUserAgent(line_num, value);
        } else if (type == KeyType::Sitemap) {
          handler->OnSitemap(line_num, value);
        } else {
          std::string escaped;
          const std::string_view pattern =
              EscapePattern(value, &escaped) ? std::string_view(escaped) : value;
          if (type == KeyType::Allow) {
            handler->OnAllow(line_num, pattern);
          } else if (type == KeyType::Disallow) {
            handler->OnDisallow(line_num, pattern);
          } else {
            handler->OnUnknownKey(line_num, key, pattern);
          }
        }
      }
    }
  }

  metadata.line_too_long = line_too_long;
  handler->OnLineMetadata(line_num, metadata);
}

}  // namespace detail

KeyType ClassifyKey(std::string_view key, bool* is_typo) {
  *is_typo = false;
  if (key.size() <= 4) return KeyType::Unknown;
  // Every word starts with one of four letters; only its words are tried.
  std::size_t from = 0, to = 0;
  switch (ToLowerAscii(static_cast<unsigned char>(key[0]))) {
    case 'u': from = 0, to = 3; break;
    case 'a': from = 3, to = 4; break;
    case 'd': from = 4, to = 10; break;
    case 's': from = 10, to = 12; break;
    default: return KeyType::Unknown;
  }
  for (std::size_t i = from; i < to; ++i) {
    if (StartsWithIgnoreCase(key, kKeyWords[i].word)) {
      *is_typo = kKeyWords[i].is_typo;
      return kKeyWords[i].type;
    }
  }
  return KeyType::Unknown;
}

bool EscapePattern(std::string_view src, std::string* out) {
  const std::size_t n = src.size();
  std::size_t high = 0;
  bool upper = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(src[i]);
    if (c != '%' && c < 0x80) continue;
    if (c == '%' && i + 2 < n && IsHexDigit(src[i + 1]) && IsHexDigit(src[i + 2])) {
      upper = upper || (src[i + 1] >= 'a' && src[i + 1] <= 'f') ||
              (src[i + 2] >= 'a' && src[i + 2] <= 'f');
      i += 2;
    } else if (c >= 0x80) {
      ++high;
    }
  }
  if (high == 0 && !upper) return false;

  out->clear();
  out->reserve(n + 2 * high);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(src[i]);
    if (c == '%' && i + 2 < n && IsHexDigit(src[i + 1]) && IsHexDigit(src[i + 2])) {
      out->push_back('%');
      out->push_back(static_cast<char>(ToUpperAscii(src[i + 1])));
      out->push_back(static_cast<char>(ToUpperAscii(src[i + 2])));
      i += 2;
    } else if (c >= 0x80) {
      out->push_back('%');
      out->push_back(kHexDigits[c >> 4]);
      out->push_back(kHexDigits[c & 0x0F]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  return true;
}

void ParseRobotsBody(std::string_view robots_body, ParseHandler* handler) {
  // One byte more than the longest line, for its terminating NUL.
  std::unique_ptr<char[]> line(new char[kMaxLineBytes + 1]);
  std::size_t line_len = 0;
  int line_num = 0;
  bool line_too_long = false;
  bool last_was_cr = false;

  handler->OnStart();

  const char* p = robots_body.data();
  const char* const end = p + robots_body.size();

  // Skip a byte-order mark, or as much of one as the body starts with.
  static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
  for (unsigned char b : kBom) {
    if (p == end || static_cast<unsigned char>(*p) != b) break;
    ++p;
  }

  // The next LF and the next CR at or after p, found with memchr and kept
  // until p passes them, so each byte is searched once for each.
  auto find = [end](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
  };
  const char* next_lf = find(p, '\n');
  const char* next_cr = find(p, '\r');

  while (p < end) {
    // Copy the run of bytes up to the next line break, as far as it fits.
    if (next_lf < p) next_lf = find(p, '\n');
    if (next_cr < p) next_cr = find(p, '\r');
    const char* q = next_lf < next_cr ? next_lf : next_cr;
    const std::size_t run = static_cast<std::size_t>(q - p);
    const std::size_t room = kMaxLineBytes - line_len;
    if (run > room) {
      std::memcpy(line.get() + line_len, p, room);
      line_len = kMaxLineBytes;
      line_too_long = true;
    } else {
      std::memcpy(line.get() + line_len, p, run);
      line_len += run;
    }
    if (q == end) break;

    // A line break. The LF of a CR LF pair ends nothing more.
    line[line_len] = '\0';
    const bool is_cr = *q == '\r';
    if (is_cr || line_len != 0 || !last_was_cr) {
      ++line_num;
      detail::ParseLine(line_num, line.get(), line_len, line_too_long, handler);
      line_too_long = false;
    }
    last_was_cr = is_cr;
    line_len = 0;
    p = q + 1;
  }

  // The text after the last break is a line of its own, even when empty.
  ++line_num;
  line[line_len] = '\0';
  detail::ParseLine(line_num, line.get(), line_len, line_too_long, handler);

  handler->OnEnd();
}

}  // namespace rulewardrep
