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

// Whether the key starts with the word, folding only ASCII letters.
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

// No key can start with two of these words, so the order does not matter.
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

// Trims blanks (HT, LF, VT, FF, CR, space) at both ends of a NUL-terminated
// text in place: moves the start forward and writes a NUL after the last
// non-blank byte.
void TrimBlanks(char** text) {
  char* s = *text;
  while (IsBlank(*s)) ++s;
  char* end = s + std::strlen(s);
  while (end > s && IsBlank(end[-1])) --end;
  *end = '\0';
  *text = s;
}

// Parses one line held NUL-terminated in `line` (which it modifies) and
// reports its directive, if any, and its metadata.
void ParseLine(int line_num, char* line, bool line_too_long, ParseHandler* handler) {
  ParseHandler::LineMetadata metadata;

  // A NUL byte inside a line ends what is read of it: the line is C text.
  if (char* hash = std::strchr(line, '#')) {
    metadata.has_comment = true;
    *hash = '\0';
  }
  TrimBlanks(&line);

  if (*line == '\0') {
    (metadata.has_comment ? metadata.is_comment : metadata.is_empty) = true;
  } else {
    char* separator = std::strchr(line, ':');
    if (separator == nullptr) {
      // Tolerate a missing colon when the line is exactly key, blanks, value.
      separator = std::strpbrk(line, " \t");
      if (separator != nullptr) {
        const char* after_run = separator + std::strspn(separator, " \t");
        if (std::strpbrk(after_run, " \t") != nullptr) {
          separator = nullptr;
        } else {
          metadata.missing_colon = true;
        }
      }
    }
    if (separator != nullptr) {
      *separator = '\0';
      char* key = line;
      char* value = separator + 1;
      TrimBlanks(&key);
      TrimBlanks(&value);
      if (*key != '\0') {
        metadata.has_directive = true;
        const std::string_view key_view(key);
        const std::string_view value_view(value);
        const KeyType type = ClassifyKey(key_view, &metadata.is_typo);
        if (type == KeyType::UserAgent) {
          handler->OnUserAgent(line_num, value_view);
        } else if (type == KeyType::Sitemap) {
          handler->OnSitemap(line_num, value_view);
        } else {
          std::string escaped;
          const std::string_view pattern =
              EscapePattern(value_view, &escaped) ? std::string_view(escaped) : value_view;
          if (type == KeyType::Allow) {
            handler->OnAllow(line_num, pattern);
          } else if (type == KeyType::Disallow) {
            handler->OnDisallow(line_num, pattern);
          } else {
            handler->OnUnknownKey(line_num, key_view, pattern);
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
  for (const KeyWord& entry : kKeyWords) {
    if (StartsWithIgnoreCase(key, entry.word)) {
      *is_typo = entry.is_typo;
      return entry.type;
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

  while (p < end) {
    // Copy the run of bytes up to the next line break, as far as it fits.
    const char* q = p;
    while (q < end && *q != '\n' && *q != '\r') ++q;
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
      detail::ParseLine(line_num, line.get(), line_too_long, handler);
      line_too_long = false;
    }
    last_was_cr = is_cr;
    line_len = 0;
    p = q + 1;
  }

  // The text after the last break is a line of its own, even when empty.
  ++line_num;
  line[line_len] = '\0';
  detail::ParseLine(line_num, line.get(), line_too_long, handler);

  handler->OnEnd();
}

}  // namespace rulewardrep
