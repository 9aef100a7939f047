// Physical line scan and directive lexing.

#include <cstring>

#include "detail.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define RULEWARD_YANDEX_SSE2 1
#else
#define RULEWARD_YANDEX_SSE2 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#define RULEWARD_YANDEX_INLINE inline __attribute__((always_inline))
#else
#define RULEWARD_YANDEX_INLINE inline
#endif

namespace rulewardyandex {
namespace detail {

namespace {

constexpr std::size_t kNone = LineMarks::kNone;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A field name of 5 to 11 bytes is compared as two overlapping words, its
// first and its last 4 bytes (5 to 8 bytes long) or 8 bytes (9 to 11),
// each loaded at once.
std::uint64_t Load(const char* p, std::size_t width) {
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
// letter in either case, so comparing (word | letters) with the name folds A
// to Z and nothing else ('-' is compared as it is).
struct Name {
  std::uint64_t first, first_letters, last, last_letters;
};

constexpr Name MakeName(const char* lower, std::size_t n) {
  const std::size_t width = n <= 8 ? 4 : 8;
  Name out{0, 0, 0, 0};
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

bool Is(const Name& name, std::uint64_t first, std::uint64_t last) {
  return (first | name.first_letters) == name.first && (last | name.last_letters) == name.last;
}

constexpr Name kAllow = MakeName("allow", 5);
constexpr Name kSitemap = MakeName("sitemap", 7);
constexpr Name kDisallow = MakeName("disallow", 8);
constexpr Name kUserAgent = MakeName("user-agent", 10);
constexpr Name kCleanParam = MakeName("clean-param", 11);
constexpr Name kCrawlDelay = MakeName("crawl-delay", 11);

// Only these exact names (ASCII case aside) are read; the length picks the
// candidates.
RULEWARD_YANDEX_INLINE std::optional<DirectiveKind> LookUpDirective(std::string_view name) {
  const std::size_t n = name.size();
  if (n < 5 || n > 11) return std::nullopt;
  const std::size_t width = n <= 8 ? 4 : 8;
  const std::uint64_t head = Load(name.data(), width);
  const std::uint64_t tail = Load(name.data() + n - width, width);
  switch (n) {
    case 5:
      if (Is(kAllow, head, tail)) return DirectiveKind::allow;
      break;
    case 7:
      if (Is(kSitemap, head, tail)) return DirectiveKind::sitemap;
      break;
    case 8:
      if (Is(kDisallow, head, tail)) return DirectiveKind::disallow;
      break;
    case 10:
      if (Is(kUserAgent, head, tail)) return DirectiveKind::user_agent;
      break;
    case 11:
      if (Is(kCleanParam, head, tail)) return DirectiveKind::clean_param;
      if (Is(kCrawlDelay, head, tail)) return DirectiveKind::crawl_delay;
      break;
    default: break;
  }
  return std::nullopt;
}

// The walk of ReadBody runs these for every line twice; they are written
// once, inlined there, and exported under the names of detail.h.
RULEWARD_YANDEX_INLINE LexedLine Lex(std::uint64_t number, std::string_view line, std::size_t hash,
                                     std::size_t colon) noexcept {
  LexedLine out{number, LineKind::blank, std::nullopt, 0, 0, std::nullopt, {}, {}};

  // A '#' starts a comment wherever it stands, inside a value too.
  std::size_t region_end = line.size();
  if (hash != kNone) {
    out.comment_column = hash + 1;
    region_end = hash;
  }
  while (region_end > 0 && IsBlank(line[region_end - 1])) --region_end;
  if (region_end == 0) {
    out.kind = hash != kNone ? LineKind::comment : LineKind::blank;
    return out;
  }
  std::size_t start = 0;
  while (IsBlank(line[start])) ++start;  // stops: region_end > 0 holds a non-blank
  const std::string_view content = line.substr(start, region_end - start);
  out.content_column = start + 1;

  // The colon comes before the '#', and no blank is a colon, so it lies
  // inside the trimmed content when there is one.
  if (colon == kNone || colon == start) {
    out.kind = LineKind::malformed;
    out.field_name = content;
    return out;
  }
  const std::size_t c = colon - start;
  std::size_t value_at = c + 1;
  while (value_at < content.size() && IsBlank(content[value_at])) ++value_at;
  out.field_name = content.substr(0, c);
  out.value = content.substr(value_at);
  out.value_column = out.content_column + value_at;

  out.directive_kind = LookUpDirective(out.field_name);
  out.kind = out.directive_kind ? LineKind::directive : LineKind::unsupported_directive;
  return out;
}

RULEWARD_YANDEX_INLINE LineMarks Marks(std::string_view text, std::size_t begin) noexcept {
  const char* const data = text.data();
  const std::size_t size = text.size();
  LineMarks m{size, size, kNone, kNone, LineTerminator::end_of_text};
  std::size_t p = begin;
  std::size_t lf = kNone;
#if RULEWARD_YANDEX_SSE2
  // Sixteen bytes at a time: masks of the line feeds, '#' and ':', of which
  // only the bytes before the line feed count, and of the colons only those
  // before the first '#'.
  const __m128i lf_v = _mm_set1_epi8('\n'), hash_v = _mm_set1_epi8('#'),
                colon_v = _mm_set1_epi8(':');
  for (; size - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)));
    const unsigned before = lfs != 0 ? (lfs & (0u - lfs)) - 1 : 0xFFFFu;
    if (m.hash == kNone) {
      const unsigned hashes =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, hash_v))) & before;
      if (m.colon == kNone) {
        const unsigned open = hashes != 0 ? (hashes & (0u - hashes)) - 1 : before;
        const unsigned colons =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, colon_v))) & open;
        if (colons != 0) m.colon = p - begin + static_cast<std::size_t>(__builtin_ctz(colons));
      }
      if (hashes != 0) m.hash = p - begin + static_cast<std::size_t>(__builtin_ctz(hashes));
    }
    if (lfs != 0) {
      lf = p + static_cast<std::size_t>(__builtin_ctz(lfs));
      break;
    }
  }
#endif
  if (lf == kNone) {
    for (; p < size; ++p) {
      const char c = data[p];
      if (c == '\n') {
        lf = p;
        break;
      }
      if (m.hash != kNone) continue;
      if (c == '#') {
        m.hash = p - begin;
      } else if (c == ':' && m.colon == kNone) {
        m.colon = p - begin;
      }
    }
    if (lf == kNone) return m;
  }
  m.next = lf + 1;
  if (lf > begin && data[lf - 1] == '\r') {
    m.end = lf - 1;
    m.terminator = LineTerminator::crlf;
  } else {
    m.end = lf;
    m.terminator = LineTerminator::lf;
  }
  return m;
}

}  // namespace

LexedLine LexLine(std::uint64_t number, std::string_view line, std::size_t hash,
                  std::size_t colon) noexcept {
  return Lex(number, line, hash, colon);
}

LineMarks FindLineMarks(std::string_view text, std::size_t begin) noexcept {
  return Marks(text, begin);
}

PhysicalLineScan::PhysicalLineScan(std::string_view body) : text(body) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  if (size == 0) return;
  std::size_t p = 0;
  for (;;) {
    const void* found = std::memchr(data + p, '\n', size - p);
    const std::uint64_t number = lines.size() + 1;
    if (found == nullptr) {
      lines.push_back(LineSpan{number, p, size, LineTerminator::end_of_text});
      return;
    }
    const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (q > p && data[q - 1] == '\r') {
      lines.push_back(LineSpan{number, p, q - 1, LineTerminator::crlf});
    } else {
      lines.push_back(LineSpan{number, p, q, LineTerminator::lf});
    }
    if (q + 1 >= size) return;
    p = q + 1;
  }
}

DirectiveLex::DirectiveLex(const PhysicalLineScan& scan) {
  lines.reserve(scan.lines.size());
  const std::string_view text = scan.text;
  for (const LineSpan& span : scan.lines) {
    const std::string_view line = text.substr(span.begin, span.end - span.begin);
    const std::size_t hash = line.find('#');
    const std::string_view before = line.substr(0, hash);
    const std::size_t colon = before.find(':');
    lines.push_back(LexLine(span.number, line, hash == std::string_view::npos ? kNone : hash,
                            colon == std::string_view::npos ? kNone : colon));
  }
}

// Here rather than beside the builder so that the line walk and the lexing
// inline into the loop.
namespace {

ParserIr Read(std::string_view body, IrContent content) {
  ParserIrBuilder builder(ParserIrBuilder::kKeptScratchBytes, content);
  std::uint64_t number = 1;
  for (std::size_t p = 0; p < body.size(); ++number) {
    const LineMarks m = Marks(body, p);
    builder.Add(Lex(number, body.substr(p, m.end - p), m.hash, m.colon));
    p = m.next;
  }
  return std::move(builder).Finish(true);
}

}  // namespace

ParserIr ReadBody(std::string_view body) { return Read(body, IrContent::everything); }

ParserIr ReadAccess(std::string_view body) { return Read(body, IrContent::access); }

}  // namespace detail
}  // namespace rulewardyandex
