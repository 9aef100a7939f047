// The per-line work of a parse: finding a line's end and marks, and
// classifying it. Defined here rather than in lines.cpp so that the parse
// loop (grouping.cpp) has them inline: called once per line, their call
// overhead and the values they pass through memory were a large part of
// the cost of a parse. Internal to the engine, like detail.h.
#ifndef RULEWARD_BING_LINE_CLASSIFY_H
#define RULEWARD_BING_LINE_CLASSIFY_H

#include <cstring>

#include "detail.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define RULEWARD_BING_SSE2 1
#else
#define RULEWARD_BING_SSE2 0
#endif

// Asks the compiler to inline every call the parse loop makes: at -O2 the
// per-line functions below are too big to be inlined otherwise.
#if defined(__GNUC__) || defined(__clang__)
#define RULEWARD_BING_FLATTEN __attribute__((flatten))
#else
#define RULEWARD_BING_FLATTEN
#endif

namespace rulewardbing {
namespace detail {

namespace line_internal {

inline bool is_blank_byte(char c) noexcept { return c == ' ' || c == '\t'; }

// A field name of 5 to 11 bytes is compared as two overlapping words, its
// first and its last 4 bytes (5 to 8 bytes long) or 8 bytes (9 to 11),
// each loaded at once.
inline std::uint64_t load_word(const char* p, std::size_t width) noexcept {
  if (width == 4) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// A lower-case name as its two words, each with 0x20 at every letter. A
// byte with 0x20 or'ed in equals a lower-case letter exactly when it is that
// letter in either case, so comparing (word | letters) with the name folds
// A-Z and nothing else ('-' is compared as it is).
struct FieldWords {
  std::uint64_t first, first_letters, last, last_letters;
};

constexpr FieldWords field_words(const char* lower, std::size_t n) {
  const std::size_t width = n <= 8 ? 4 : 8;
  FieldWords out{0, 0, 0, 0};
  for (std::size_t i = 0; i < width; ++i) {
    const char f = lower[i];
    const char l = lower[n - width + i];
    out.first |= static_cast<std::uint64_t>(static_cast<unsigned char>(f)) << (8 * i);
    out.last |= static_cast<std::uint64_t>(static_cast<unsigned char>(l)) << (8 * i);
    out.first_letters |= static_cast<std::uint64_t>(f >= 'a' && f <= 'z' ? 0x20 : 0) << (8 * i);
    out.last_letters |= static_cast<std::uint64_t>(l >= 'a' && l <= 'z' ? 0x20 : 0) << (8 * i);
  }
  return out;
}

inline constexpr FieldWords allow_words = field_words("allow", 5);
inline constexpr FieldWords sitemap_words = field_words("sitemap", 7);
inline constexpr FieldWords disallow_words = field_words("disallow", 8);
inline constexpr FieldWords user_agent_words = field_words("user-agent", 10);
inline constexpr FieldWords crawl_delay_words = field_words("crawl-delay", 11);

inline DirectiveKind kind_of(std::string_view name) noexcept {
  const std::size_t n = name.size();
  if (n < 5 || n > 11) return DirectiveKind::unrecognized;
  const std::size_t width = n <= 8 ? 4 : 8;
  const std::uint64_t first = load_word(name.data(), width);
  const std::uint64_t last = load_word(name.data() + n - width, width);
  auto is = [first, last](const FieldWords& w) {
    return (first | w.first_letters) == w.first && (last | w.last_letters) == w.last;
  };
  switch (n) {
    case 5:
      if (is(allow_words)) return DirectiveKind::allow;
      break;
    case 7:
      if (is(sitemap_words)) return DirectiveKind::sitemap;
      break;
    case 8:
      if (is(disallow_words)) return DirectiveKind::disallow;
      break;
    case 10:
      if (is(user_agent_words)) return DirectiveKind::user_agent;
      break;
    case 11:
      if (is(crawl_delay_words)) return DirectiveKind::crawl_delay;
      break;
    default: break;
  }
  return DirectiveKind::unrecognized;
}

}  // namespace line_internal

// Where the parts of a classified line stand, as indices into the line.
struct RecordLayout {
  static constexpr std::size_t none = std::string_view::npos;

  RecordForm form = RecordForm::blank;
  DirectiveKind kind = DirectiveKind::no_directive;
  std::size_t content_end = 0;                       // the first '#', or the line's length
  std::size_t name_begin = none, name_end = none;    // none: no field name
  std::size_t value_begin = none, value_end = none;  // none: no value
};

namespace line_internal {

// Trims spaces and tabs from both ends of t[begin, end). An all-blank range
// collapses to an empty range at its start, which is where a zero-length
// span about it points.
inline void trim_range(std::string_view t, std::size_t& begin, std::size_t& end) noexcept {
  std::size_t b = begin;
  while (b < end && is_blank_byte(t[b])) ++b;
  std::size_t e = end;
  while (e > b && is_blank_byte(t[e - 1])) --e;
  if (b == end) e = b = begin;
  begin = b;
  end = e;
}

// Whether any of the n bytes at p is 0x80 or above, a word at a time: the
// words overlap rather than read past the range.
inline bool has_high_byte(const char* p, std::size_t n) noexcept {
  if (n >= 8) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k + 8 <= n; k += 8) bits |= load_word(p + k, 8);
    bits |= load_word(p + n - 8, 8);
    return (bits & 0x8080808080808080ull) != 0;
  }
  if (n >= 4) return ((load_word(p, 4) | load_word(p + n - 4, 4)) & 0x80808080u) != 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (static_cast<unsigned char>(p[k]) >= 0x80) return true;
  }
  return false;
}

inline RecordLayout layout_of(std::string_view t, std::size_t hash, std::size_t colon) noexcept {
  RecordLayout l;
  const std::size_t content_size = hash == RecordLayout::none ? t.size() : hash;
  l.content_end = content_size;
  std::size_t s = 0;
  std::size_t e = content_size;
  while (s < e && is_blank_byte(t[s])) ++s;
  while (e > s && is_blank_byte(t[e - 1])) --e;
  if (s == e) return l;
  // The first ':' before the '#': no blank is a colon, so it lies in [s, e).
  if (colon == RecordLayout::none || colon >= e) {
    l.form = RecordForm::missing_separator;
    l.name_begin = s;
    l.name_end = e;
    return l;
  }
  std::size_t ns = s, ne = colon;
  trim_range(t, ns, ne);
  std::size_t vs = colon + 1, ve = e;
  trim_range(t, vs, ve);
  l.name_begin = ns;
  l.name_end = ne;
  l.value_begin = vs;
  l.value_end = ve;
  if (ns == ne) {
    l.form = RecordForm::empty_field_name;
    return l;
  }
  if (has_high_byte(t.data() + ns, ne - ns)) {
    l.form = RecordForm::non_ascii_field_name;
    return l;
  }
  l.form = RecordForm::directive;
  l.kind = kind_of(t.substr(ns, ne - ns));
  return l;
}

}  // namespace line_internal

inline ClassifiedRecord::ClassifiedRecord(const PhysicalLine& line, std::size_t hash,
                                          std::size_t colon) noexcept
    : ClassifiedRecord(line, line_internal::layout_of(line.text, hash, colon)) {}

inline ClassifiedRecord::ClassifiedRecord(const PhysicalLine& line, const RecordLayout& l) noexcept
    : line_number(static_cast<std::uint32_t>(line.line_number)),
      byte_offset(static_cast<std::uint32_t>(line.byte_offset)),
      form(l.form),
      kind(l.kind),
      length_(static_cast<std::uint32_t>(line.text.size())),
      data_(line.text.data()),
      content_end_(static_cast<std::uint32_t>(l.content_end)),
      name_begin_(static_cast<std::uint32_t>(l.name_begin)),
      name_end_(static_cast<std::uint32_t>(l.name_end)),
      value_begin_(static_cast<std::uint32_t>(l.value_begin)),
      value_end_(static_cast<std::uint32_t>(l.value_end)) {}

// find_line_marks, inline for the parse loop.
inline LineMarks mark_line(std::string_view body, std::size_t start) noexcept {
  constexpr std::size_t npos = std::string_view::npos;
  const char* const data = body.data();
  const std::size_t size = body.size();
  LineMarks m;
  std::size_t p = start;
  std::size_t lf = npos;
#if RULEWARD_BING_SSE2
  // Masks of the line feeds, '#' and ':' of sixteen bytes; only the bytes
  // before the first line feed count, and of the colons only those before
  // the first '#'.
  const __m128i lf_v = _mm_set1_epi8('\n'), hash_v = _mm_set1_epi8('#'),
                colon_v = _mm_set1_epi8(':');
  // Up to 192 bytes this way (in a corpus of real files, 2.5% of the lines
  // are longer, 22% longer than 64 bytes); a longer line is left to memchr
  // below.
  for (int block = 0; block < 12 && size - p >= 16; ++block, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)));
    const unsigned before = lfs != 0 ? (lfs & (0u - lfs)) - 1 : 0xFFFFu;
    if (m.hash == npos) {
      const unsigned hashes =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, hash_v))) & before;
      if (m.colon == npos) {
        const unsigned open = hashes != 0 ? (hashes & (0u - hashes)) - 1 : before;
        const unsigned colons =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, colon_v))) & open;
        if (colons != 0) m.colon = p - start + static_cast<std::size_t>(__builtin_ctz(colons));
      }
      if (hashes != 0) m.hash = p - start + static_cast<std::size_t>(__builtin_ctz(hashes));
    }
    if (lfs != 0) {
      lf = p + static_cast<std::size_t>(__builtin_ctz(lfs));
      break;
    }
    if (m.hash != npos) {
      // Only the line feed is still sought: a comment can be long.
      const void* hit = std::memchr(data + p + 16, '\n', size - p - 16);
      lf = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : size;
      break;
    }
  }
  if (lf == size) lf = npos;
#endif
  if (lf == npos && size - p > 64) {
    // A long line: its end first, then what is still sought inside it.
    const void* hit = std::memchr(data + p, '\n', size - p);
    const std::size_t end =
        hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : size;
    if (m.hash == npos) {
      const void* h = std::memchr(data + p, '#', end - p);
      const std::size_t hash_at =
          h != nullptr ? static_cast<std::size_t>(static_cast<const char*>(h) - data) : end;
      if (m.colon == npos) {
        const void* c = std::memchr(data + p, ':', hash_at - p);
        if (c != nullptr)
          m.colon = static_cast<std::size_t>(static_cast<const char*>(c) - data) - start;
      }
      if (h != nullptr) m.hash = hash_at - start;
    }
    lf = hit != nullptr ? end : npos;
    p = end;
  }
  if (lf == npos) {
    for (; p < size; ++p) {
      const char c = data[p];
      if (c == '\n') {
        lf = p;
        break;
      }
      if (m.hash != npos) continue;
      if (c == '#') {
        m.hash = p - start;
      } else if (c == ':' && m.colon == npos) {
        m.colon = p - start;
      }
    }
  }
  if (lf == npos) {
    m.text = std::string_view(data + start, size - start);
    m.next = size;
    return m;
  }
  std::size_t length = lf - start;
  if (length > 0 && data[lf - 1] == '\r') --length;
  m.text = std::string_view(data + start, length);
  m.next = lf + 1;
  return m;
}

}  // namespace detail
}  // namespace rulewardbing

#endif
