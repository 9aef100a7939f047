// The tolerant line parser. One pass over the body with one fixed line
// buffer; the only allocation per line is the copy of a value that needs
// escaping.
#include <cstring>
#include <memory>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define RULEWARD_REP_SSE2 1
#else
#define RULEWARD_REP_SSE2 0
#endif

#include "rep/detail.h"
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

// Byte classes for the line scan.
enum : unsigned char {
  kOrdinary = 0,
  kBreak = 1,    // LF, CR
  kEnd = 2,      // NUL, "#": where the content of a line ends
  kColon = 4,
  kEscape = 8,   // "%", bytes of 0x80 and above: the value may need escaping
};

struct ByteClasses {
  unsigned char of[256] = {};
  constexpr ByteClasses() {
    of[static_cast<unsigned char>('\n')] = kBreak;
    of[static_cast<unsigned char>('\r')] = kBreak;
    of[0] = kEnd;
    of[static_cast<unsigned char>('#')] = kEnd;
    of[static_cast<unsigned char>(':')] = kColon;
    of[static_cast<unsigned char>('%')] = kEscape;
    for (int c = 0x80; c < 0x100; ++c) of[c] = kEscape;
  }
};
constexpr ByteClasses kClasses;

}  // namespace

namespace detail {

// Finds the end of the line that starts at p (the next LF or CR, or the end
// of the body) and, on the way, what ParseLine needs to know of the line, so
// that each byte of the body is looked at once.
const char* ScanLine(const char* p, const char* end, LineHints* hints) {
  *hints = LineHints{};
  const char* const start = p;
  const char* content_end = nullptr;
  const char* colon = nullptr;
  // Looks at one byte that is not ordinary; true when it ends the line.
  auto special = [&](const char* at) {
    switch (kClasses.of[static_cast<unsigned char>(*at)]) {
      case kBreak:
        return true;
      case kEnd:
        if (content_end == nullptr) {
          content_end = at;
          hints->has_comment = *at == '#';
        }
        return false;
      case kColon:
        if (colon == nullptr && content_end == nullptr) colon = at;
        return false;
      case kEscape:
        hints->may_need_escape = true;
        return false;
      default:
        return false;
    }
  };
  auto finish = [&](const char* line_end) {
    hints->content_end = static_cast<std::size_t>((content_end ? content_end : line_end) - start);
    hints->colon = colon ? static_cast<std::size_t>(colon - start) : LineHints::kNone;
    return line_end;
  };

#if RULEWARD_REP_SSE2
  // Sixteen bytes at a time: a mask of the bytes that are not ordinary, then
  // only those are looked at.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), nul = _mm_setzero_si128(),
                hash = _mm_set1_epi8('#'), colon_byte = _mm_set1_epi8(':'),
                percent = _mm_set1_epi8('%');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, hash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, colon_byte), _mm_cmpeq_epi8(v, percent))));
    // movemask of the bytes themselves marks those of 0x80 and above.
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits) | _mm_movemask_epi8(v));
    while (bits != 0) {
      const char* at = p + __builtin_ctz(bits);
      if (special(at)) return finish(at);
      bits &= bits - 1;
    }
  }
#endif
  for (; p < end; ++p) {
    if (kClasses.of[static_cast<unsigned char>(*p)] != kOrdinary && special(p)) break;
  }
  return finish(p);
}

LineHints HintsOf(const char* line, std::size_t length) {
  detail::LineHints hints;
  const char* end = line + length;
  // The line is read as C text: a NUL byte ends what is read of it.
  if (const void* nul = std::memchr(line, '\0', length)) end = static_cast<const char*>(nul);
  if (const void* hash = std::memchr(line, '#', static_cast<std::size_t>(end - line))) {
    hints.has_comment = true;
    end = static_cast<const char*>(hash);
  }
  hints.content_end = static_cast<std::size_t>(end - line);
  if (const void* colon = std::memchr(line, ':', hints.content_end)) {
    hints.colon = static_cast<std::size_t>(static_cast<const char*>(colon) - line);
  }
  for (std::size_t i = 0; i < length && !hints.may_need_escape; ++i) {
    hints.may_need_escape = line[i] == '%' || static_cast<unsigned char>(line[i]) >= 0x80;
  }
  return hints;
}

void TrimBlanks(const char** begin, const char** end) {
  const char* b = *begin;
  const char* e = *end;
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  *begin = b;
  *end = e;
}

void ParseLine(int line_num, const char* line, const LineHints& hints, bool line_too_long,
               ParseHandler* handler) {
  ParseHandler::LineMetadata metadata;
  metadata.has_comment = hints.has_comment;
  const char* begin = line;
  const char* end = line + hints.content_end;
  TrimBlanks(&begin, &end);

  if (begin == end) {
    (metadata.has_comment ? metadata.is_comment : metadata.is_empty) = true;
  } else {
    // Trimming never passes the colon, which is no blank.
    const char* separator = hints.colon == LineHints::kNone ? nullptr : line + hints.colon;
    if (separator == nullptr) {
      // Tolerate a missing colon when the line is exactly key, blanks, value.
      const char* blank = begin;
      while (blank < end && *blank != ' ' && *blank != '\t') ++blank;
      if (blank < end) {
        const char* rest = blank;
        while (rest < end && (*rest == ' ' || *rest == '\t')) ++rest;
        while (rest < end && *rest != ' ' && *rest != '\t') ++rest;
        if (rest == end) {
          separator = blank;
          metadata.missing_colon = true;
        }
      }
    }
    if (separator != nullptr) {
      const char* key_begin = begin;
      const char* key_end = separator;
      const char* value_begin = separator + 1;
      const char* value_end = end;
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
              hints.may_need_escape && EscapePattern(value, &escaped) ? std::string_view(escaped)
                                                                      : value;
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

namespace {

// Skips a byte-order mark, or as much of one as the body starts with.
const char* SkipByteOrderMark(const char* p, const char* end) {
  static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
  for (unsigned char b : kBom) {
    if (p == end || static_cast<unsigned char>(*p) != b) break;
    ++p;
  }
  return p;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view body) {
  std::vector<std::string_view> out;
  const char* const end = body.data() + body.size();
  const char* p = SkipByteOrderMark(body.data(), end);
  detail::LineHints hints;
  bool last_was_cr = false;
  // The breaks of ParseRobotsBody: the LF of a CR LF pair ends nothing more.
  while (p < end) {
    const char* q = detail::ScanLine(p, end, &hints);
    if (q == end) break;
    const bool is_cr = *q == '\r';
    if (is_cr || q != p || !last_was_cr) out.emplace_back(p, static_cast<std::size_t>(q - p));
    last_was_cr = is_cr;
    hints = detail::LineHints{};
    p = q + 1;
  }
  out.emplace_back(p, static_cast<std::size_t>(end - p));
  return out;
}

void ParseRobotsBody(std::string_view robots_body, ParseHandler* handler) {
  // Lines are read where they stand in the body; only a line longer than
  // kMaxLineBytes is copied, cut, into this buffer (made on first need).
  std::unique_ptr<char[]> cut_line;
  int line_num = 0;
  bool line_too_long = false;
  bool last_was_cr = false;

  handler->OnStart();

  const char* const end = robots_body.data() + robots_body.size();
  const char* p = SkipByteOrderMark(robots_body.data(), end);

  detail::LineHints hints;
  const char* line = p;
  while (p < end) {
    const char* q = detail::ScanLine(p, end, &hints);
    line = p;
    if (static_cast<std::size_t>(q - p) > kMaxLineBytes) {
      if (!cut_line) cut_line.reset(new char[kMaxLineBytes]);
      std::memcpy(cut_line.get(), p, kMaxLineBytes);
      line = cut_line.get();
      line_too_long = true;
      // The hints describe the whole physical line; find them again for the
      // part that was kept.
      hints = detail::HintsOf(line, kMaxLineBytes);
    }
    if (q == end) break;

    // A line break. The LF of a CR LF pair ends nothing more.
    const bool is_cr = *q == '\r';
    if (is_cr || q != p || !last_was_cr) {
      ++line_num;
      detail::ParseLine(line_num, line, hints, line_too_long, handler);
      line_too_long = false;
    }
    last_was_cr = is_cr;
    hints = detail::LineHints{};
    p = q + 1;
  }

  // The text after the last break is a line of its own, even when empty.
  ++line_num;
  detail::ParseLine(line_num, line, hints, line_too_long, handler);

  handler->OnEnd();
}

}  // namespace rulewardrep
