// Physical line scan and directive lexing.

#include <cstring>

#include "detail.h"

namespace rulewardyandex {
namespace detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct DirectiveName {
  std::string_view name;
  DirectiveKind kind;
};

// Searched in order; only these exact names (ASCII case aside) are read.
constexpr DirectiveName kDirectives[] = {
    {"User-agent", DirectiveKind::user_agent}, {"Allow", DirectiveKind::allow},
    {"Disallow", DirectiveKind::disallow},     {"Sitemap", DirectiveKind::sitemap},
    {"Clean-param", DirectiveKind::clean_param}, {"Crawl-delay", DirectiveKind::crawl_delay},
};

std::optional<DirectiveKind> LookUpDirective(std::string_view field_name) {
  for (const DirectiveName& entry : kDirectives) {
    if (EqualsIgnoreAsciiCase(entry.name, field_name)) return entry.kind;
  }
  return std::nullopt;
}

LexedLine LexLine(std::uint64_t number, std::string_view line) {
  LexedLine out{number, LineKind::blank, std::nullopt, 0, 0, std::nullopt, {}, {}};

  // A '#' starts a comment wherever it stands, inside a value too.
  std::size_t region_end = line.size();
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) {
    out.comment_column = hash + 1;
    region_end = hash;
  }
  while (region_end > 0 && IsBlank(line[region_end - 1])) --region_end;
  if (region_end == 0) {
    out.kind = hash != std::string_view::npos ? LineKind::comment : LineKind::blank;
    return out;
  }
  std::size_t start = 0;
  while (IsBlank(line[start])) ++start;  // stops: region_end > 0 holds a non-blank
  const std::string_view content = line.substr(start, region_end - start);
  out.content_column = start + 1;

  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    out.kind = LineKind::malformed;
    out.field_name.assign(content);
    return out;
  }
  const std::string_view field_name = content.substr(0, colon);
  std::size_t value_at = colon + 1;
  while (value_at < content.size() && IsBlank(content[value_at])) ++value_at;
  out.field_name.assign(field_name);
  out.value.assign(content.substr(value_at));
  out.value_column = out.content_column + value_at;

  out.directive_kind = LookUpDirective(field_name);
  out.kind = out.directive_kind ? LineKind::directive : LineKind::unsupported_directive;
  return out;
}

}  // namespace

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
    lines.push_back(LexLine(span.number, text.substr(span.begin, span.end - span.begin)));
  }
}

}  // namespace detail
}  // namespace rulewardyandex
