// Physical lines and the context-free classification of each line.
#include <cstring>

#include "detail.h"

namespace rulewardbing {
namespace detail {

namespace {

bool is_blank_byte(char c) noexcept { return c == ' ' || c == '\t'; }

// Trims spaces and tabs from both ends of t[begin, end). An all-blank range
// collapses to an empty range at its start, which is where a zero-length
// span about it points.
void trim(std::string_view t, std::size_t& begin, std::size_t& end) noexcept {
  std::size_t b = begin;
  while (b < end && is_blank_byte(t[b])) ++b;
  std::size_t e = end;
  while (e > b && is_blank_byte(t[e - 1])) --e;
  if (b == end) e = b = begin;
  begin = b;
  end = e;
}

SourceSpan span_at(std::uint64_t line, std::uint64_t offset, std::size_t index,
                   std::size_t length) noexcept {
  return SourceSpan{line, index + 1, offset + index, length};
}

DirectiveKind kind_of(std::string_view name) noexcept {
  switch (name.size()) {
    case 5:
      if (equals_ascii_folded(name, "allow")) return DirectiveKind::allow;
      break;
    case 7:
      if (equals_ascii_folded(name, "sitemap")) return DirectiveKind::sitemap;
      break;
    case 8:
      if (equals_ascii_folded(name, "disallow")) return DirectiveKind::disallow;
      break;
    case 10:
      if (equals_ascii_folded(name, "user-agent")) return DirectiveKind::user_agent;
      break;
    case 11:
      if (equals_ascii_folded(name, "crawl-delay")) return DirectiveKind::crawl_delay;
      break;
    default:
      break;
  }
  return DirectiveKind::unrecognized;
}

}  // namespace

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
    const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : size;
    std::size_t length = end - start;
    if (hit && length > 0 && data[end - 1] == '\r') --length;
    if (length > max_line_bytes) {
      out.status = LineScanStatus::line_length_limit_exceeded;
      out.stop_line = n;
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
  const std::uint64_t L = line.line_number;
  const std::uint64_t o = line.byte_offset;

  ClassifiedRecord r;
  r.raw = t;
  r.line_number = L;
  r.byte_offset = o;
  r.content = t;
  const std::size_t hash = t.find('#');
  if (hash != std::string_view::npos) {
    r.content = t.substr(0, hash);
    r.comment = t.substr(hash);
  }
  r.name_span = r.value_span = r.issue_span = SourceSpan{L, 1, o, 0};

  const std::size_t content_size = r.content.size();
  std::size_t s = 0;
  std::size_t e = content_size;
  while (s < e && is_blank_byte(t[s])) ++s;
  while (e > s && is_blank_byte(t[e - 1])) --e;
  if (s == e) {
    r.name_span = r.value_span = r.issue_span = span_at(L, o, content_size, 0);
    return r;
  }

  const std::size_t c = r.content.find(':', s);
  if (c == std::string_view::npos || c >= e) {
    r.form = RecordForm::missing_separator;
    r.field_name = t.substr(s, e - s);
    r.name_span = span_at(L, o, s, e - s);
    r.value_span = r.issue_span = span_at(L, o, e, 0);
    return r;
  }

  std::size_t ns = s, ne = c;
  trim(t, ns, ne);
  std::size_t vs = c + 1, ve = e;
  trim(t, vs, ve);
  r.field_name = t.substr(ns, ne - ns);
  r.value = t.substr(vs, ve - vs);
  r.name_span = span_at(L, o, ns, ne - ns);
  r.value_span = vs == ve ? span_at(L, o, e, 0) : span_at(L, o, vs, ve - vs);

  if (ns == ne) {
    r.form = RecordForm::empty_field_name;
    r.issue_span = r.name_span;
    return r;
  }
  for (std::size_t k = ns; k < ne; ++k) {
    if (static_cast<unsigned char>(t[k]) >= 0x80) {
      r.form = RecordForm::non_ascii_field_name;
      r.issue_span = span_at(L, o, k, 1);
      return r;
    }
  }
  r.form = RecordForm::directive;
  r.issue_span = r.name_span;
  r.kind = kind_of(r.field_name);
  return r;
}

}  // namespace detail
}  // namespace rulewardbing
