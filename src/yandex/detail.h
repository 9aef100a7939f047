// Internals of the Yandex-compatible engine: the parse pipeline
// (PhysicalLineScan -> DirectiveLex -> ParserIr) and the pure functions that
// select and match access rules. Exposed for the engine's tests, fuzz target
// and benchmark; callers outside the engine use yandex.h.
#ifndef RULEWARD_YANDEX_DETAIL_H
#define RULEWARD_YANDEX_DETAIL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yandex.h"

namespace rulewardyandex {
namespace detail {

// ---------------------------------------------------------------------------
// Physical lines

enum class LineTerminator : std::int32_t {
  end_of_text = 0,  // the last line, ended by the end of the body
  lf = 1,
  crlf = 2,
};

struct LineSpan {
  std::uint64_t number;  // 1-based
  std::uint64_t begin;   // offset of the first byte in PhysicalLineScan::text
  std::uint64_t end;     // one past the last content byte (terminator excluded)
  LineTerminator terminator;
};

// Cuts a body at line feeds. A lone carriage return is content; a final line
// feed does not open an empty last line; an empty body has no lines.
struct PhysicalLineScan {
  explicit PhysicalLineScan(std::string_view body);

  std::string text;
  std::vector<LineSpan> lines;
};

// ---------------------------------------------------------------------------
// Lexed lines

enum class LineKind : std::int32_t {
  blank = 0,                  // blanks (space, tab) or nothing
  comment = 1,                // '#' with only blanks before it
  directive = 2,              // a known field name, a colon, a value
  unsupported_directive = 3,  // another non-empty field name, a colon, a value
  malformed = 4,              // no colon, or the colon comes first
};

enum class DirectiveKind : std::int32_t {
  user_agent = 0,
  allow = 1,
  disallow = 2,
  sitemap = 3,
  clean_param = 4,
  crawl_delay = 5,
};

// Columns are 1-based byte columns within the physical line; 0 where the
// line has no such position.
struct LexedLine {
  std::uint64_t line_number;
  LineKind kind;
  std::optional<DirectiveKind> directive_kind;  // engaged for `directive`
  std::uint64_t content_column;                 // first non-blank byte
  std::uint64_t value_column;                   // first byte of the value
  std::optional<std::uint64_t> comment_column;  // first '#'
  std::string field_name;  // as written, blanks before the colon kept
  std::string value;       // leading and trailing blanks removed
};

// One LexedLine per physical line; owns its strings, so it outlives the scan.
struct DirectiveLex {
  explicit DirectiveLex(const PhysicalLineScan& scan);

  std::vector<LexedLine> lines;
};

// ---------------------------------------------------------------------------
// Intermediate representation

struct CrawlerToken {
  std::uint64_t line_number;
  std::uint64_t column;  // value column of the User-agent line
  std::string value;     // the whole value, as written; never empty
};

struct AccessRule {
  std::uint64_t line_number;
  std::uint64_t column;  // value column
  AccessRuleKind kind;
  std::string pattern;  // empty, or begins with '/' or '*'
};

struct Group {
  std::uint64_t line_number;  // the User-agent line that opened the group
  std::uint64_t column;       // its content column
  std::vector<CrawlerToken> tokens;  // never empty
  std::vector<AccessRule> rules;     // may be empty
};

// Built in one pass over the lexed lines; never fails, never changes after.
struct ParserIr {
  explicit ParserIr(const DirectiveLex& lex);

  std::vector<Group> groups;
  std::vector<SitemapEntry> sitemaps;
  std::vector<CleanParamRule> clean_params;
  std::vector<Diagnostic> diagnostics;  // at most one per line, in line order
};

// ---------------------------------------------------------------------------
// Selection and matching (pure functions)

enum class CrawlerProfile : std::int32_t {
  yandex = 0,                 // "Yandex"
  yandex_additional_bot = 1,  // "YandexAdditionalBot"
};

// A view of one AccessRule; valid while its ParserIr lives.
struct AccessRuleView {
  std::uint64_t line_number;
  AccessRuleKind kind;
  std::string_view pattern;
};

// Same length and equal bytes after folding A-Z to a-z.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

std::optional<CrawlerProfile> ParseCrawlerProfile(std::string_view name);

// The rules of every group naming the profile's crawler, in group order; for
// Yandex alone, the rules of the "*" groups when no group names it.
std::vector<AccessRuleView> SelectAccessRules(const std::vector<Group>& groups,
                                              CrawlerProfile profile);

// '*' matches any run of bytes, a final '$' anchors at the end of the target,
// bytes compare exactly. Linear in the target's length for each piece.
bool AccessPatternMatches(std::string_view pattern, std::string_view target);

// Bytes of the pattern other than '*' and a final '$'.
std::uint64_t AccessRuleSpecificity(std::string_view pattern);

AccessEvaluation MatchAccessRules(const std::vector<AccessRuleView>& rules,
                                  std::string_view target);

CheckedEvaluation EvaluateAccessChecked(const ParserIr& ir, std::string_view crawler,
                                        std::string_view target);

// Unevaluable requests are allowed by default_allow.
AccessEvaluation EvaluateAccess(const ParserIr& ir, std::string_view crawler,
                                std::string_view target);

}  // namespace detail

struct Policy::Impl {
  explicit Impl(detail::ParserIr parsed) : ir(std::move(parsed)) {}

  detail::ParserIr ir;
};

}  // namespace rulewardyandex

#endif
