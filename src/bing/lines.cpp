// Physical lines and the context-free classification of each line.
#include "line_classify.h"

namespace rulewardbing {
namespace detail {

using namespace line_internal;

// Walks the body from line feed to line feed, numbering lines from 1 and keeping each line's byte
// offset. The lines are views into the body, so it must outlive the result. "a\r\nb" gives "a" at
// offset 0 and "b" at offset 3; a final line feed opens no further empty line.
LineScanResult scan_physical_lines(std::string_view body) {
  LineScanResult out;
  if (body.size() > max_body_bytes) {
    out.status = LineScanStatus::body_limit_exceeded;
    out.stop_line = 1;
    out.stop_column = 1;
    out.stop_offset = 0;
    return out;
  }
  const char* data = body.data();
  const std::size_t size = body.size();
  std::size_t start = 0;
  std::uint64_t n = 1;
  while (start < size) {
    const void* hit = std::memchr(data + start, '\n', size - start);
    const std::size_t end =
        hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : size;
    std::size_t length = end - start;
    // A carriage return is dropped only before a line feed; at the end of the body it stays in the
    // line.
    if (hit && length > 0 && data[end - 1] == '\r') --length;
    if (length > max_line_bytes) {
      out.status = LineScanStatus::line_length_limit_exceeded;
      out.stop_line = n;
      // Column counts from 1 and offset from 0, yet both name the first byte past the limit.
      out.stop_column = max_line_bytes + 1;
      out.stop_offset = start + max_line_bytes;
      return out;
    }
    out.lines.push_back(PhysicalLine{std::string_view(data + start, length), n, start});
    ++n;
    if (!hit) break;
    start = end + 1;
  }
  out.status = LineScanStatus::complete;
  return out;
}

ClassifiedRecord classify_directive(const PhysicalLine& line) noexcept {
  const std::string_view t = line.text;
  const std::size_t hash = t.find('#');
  // Without a '#', hash is npos and substr keeps the whole line. In "a#b:c" the colon is not
  // found.
  const std::size_t colon = t.substr(0, hash).find(':');
  return ClassifiedRecord(line, hash, colon);
}

SourceSpan ClassifiedRecord::issue_span() const noexcept {
  switch (form) {
    case RecordForm::blank: return span(content_end_, 0);
    case RecordForm::missing_separator: return span(name_end_, 0);
    case RecordForm::empty_field_name: return span(name_begin_, 0);
    // layout_of sets this form only when the name holds a byte of 0x80 or above, so the search
    // stops inside the name.
    case RecordForm::non_ascii_field_name: {
      // Sought only when asked for: the parse reports it once.
      std::uint32_t k = name_begin_;
      while (static_cast<unsigned char>(data_[k]) < 0x80) ++k;
      return span(k, 1);
    }
    case RecordForm::directive: break;
  }
  return span(name_begin_, name_end_ - name_begin_);
}

LineMarks find_line_marks(std::string_view body, std::size_t start) noexcept {
  return mark_line(body, start);
}

std::size_t count_physical_lines(std::string_view body) noexcept {
  const char* const data = body.data();
  const std::size_t size = body.size();
  if (size == 0) return 0;
  std::size_t count = 0;
  std::size_t p = 0;
#if RULEWARD_BING_SSE2
  // Each byte lane counts its line feeds down from zero for up to 255
  // blocks; the lanes are then summed.
  const __m128i lf = _mm_set1_epi8('\n');
  while (size - p >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int k = 0; k < 255 && size - p >= 16; ++k, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
      // A match is 0xFF, that is -1, so subtracting adds one; a 256th block could wrap a lane to
      // zero.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
    }
    // Each half sums eight lanes, at most 2040, so its low 32 bits suffice.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < size; ++p) count += data[p] == '\n';
  // An unterminated last line counts too: "a\nb" gives 2, "a\n" gives 1.
  return count + (data[size - 1] != '\n' ? 1 : 0);
}

}  // namespace detail
}  // namespace rulewardbing
