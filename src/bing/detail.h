// Internals of the Bing-compatible engine: the stages between a body and a
// Policy. Not part of the public interface; the engine tests use it.
#ifndef RULEWARD_BING_DETAIL_H
#define RULEWARD_BING_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bing.h"

namespace rulewardbing {
namespace detail {

// ---------------------------------------------------------------------------
// Physical lines and classification (lines.cpp)

struct PhysicalLine {
  std::string_view text;  // without the '\n' and without a CR right before it
  std::uint64_t line_number = 0;
  std::uint64_t byte_offset = 0;
};

enum class LineScanStatus : std::int32_t {
  complete = 0,
  body_limit_exceeded = 1,
  line_length_limit_exceeded = 2,
};

struct LineScanResult {
  LineScanStatus status = LineScanStatus::complete;
  std::vector<PhysicalLine> lines;
  std::uint64_t stop_line = 0;  // where scanning stopped; zero when complete
  std::uint64_t stop_column = 0;
  std::uint64_t stop_offset = 0;
};

enum class RecordForm : std::int32_t {
  blank = 0,
  directive = 1,
  missing_separator = 2,
  empty_field_name = 3,
  non_ascii_field_name = 4,
};

enum class DirectiveKind : std::int32_t {
  no_directive = 0,
  user_agent = 1,
  allow = 2,
  disallow = 3,
  sitemap = 4,
  crawl_delay = 5,
  unrecognized = 6,
};

// One physical line, classified without context. Every view points into the
// scanned body.
struct ClassifiedRecord {
  std::string_view raw;
  std::uint64_t line_number = 0;
  std::uint64_t byte_offset = 0;
  RecordForm form = RecordForm::blank;
  DirectiveKind kind = DirectiveKind::no_directive;
  std::string_view content;  // up to the first '#'
  std::string_view comment;  // from the first '#'; no data pointer without one
  std::string_view field_name;
  std::string_view value;
  SourceSpan name_span;
  SourceSpan value_span;
  SourceSpan issue_span;
};

LineScanResult scan_physical_lines(std::string_view body);
ClassifiedRecord classify_directive(const PhysicalLine& line) noexcept;

// ---------------------------------------------------------------------------
// Grouping IR under the parse limits (grouping.cpp)

struct CrawlDelayClassification {
  CrawlDelayValueStatus status = CrawlDelayValueStatus::empty;
  std::optional<std::uint32_t> seconds;
};

struct DiagnosticSeed {
  DiagnosticCode code = DiagnosticCode::unrecognized_field;
  SourceSpan span;
};

struct AccessGroup {
  std::uint64_t index = 0;
  std::vector<std::uint64_t> agent_records;
  std::vector<std::uint64_t> rule_records;
};

enum class AccessAttachment : std::int32_t {
  attached = 0,
  detached = 1,
};

enum class AccessPathStatus : std::int32_t {
  valid = 0,
  empty = 1,
  missing_leading_slash = 2,
};

struct AccessRuleReference {
  std::uint64_t record_index = 0;
  std::uint64_t group_index = 0;  // meaningful only when has_group
  bool has_group = false;
  AccessAttachment attachment = AccessAttachment::detached;
  AccessPathStatus path_status = AccessPathStatus::valid;
};

struct MetadataRecordReference {
  std::uint64_t record_index = 0;
  std::uint64_t group_index = 0;
  bool has_group = false;
};

// The records of a body (one per physical line; index = line number - 1)
// and the index of groups, rules and metadata built over them. Moved, never
// copied: its records view the body.
struct AccessGroupingIr {
  std::vector<ClassifiedRecord> records;
  std::vector<AccessGroup> groups;
  std::vector<AccessRuleReference> access_rules;
  std::vector<MetadataRecordReference> metadata;
  std::uint64_t non_blank_records = 0;

  AccessGroupingIr() = default;
  AccessGroupingIr(AccessGroupingIr&&) noexcept = default;
  AccessGroupingIr& operator=(AccessGroupingIr&&) noexcept = default;
  AccessGroupingIr(const AccessGroupingIr&) = delete;
  AccessGroupingIr& operator=(const AccessGroupingIr&) = delete;
};

struct ParseToIrResult {
  ParseStatus status = ParseStatus::parsed;
  std::optional<AccessGroupingIr> ir;  // present exactly when status is parsed
  std::vector<DiagnosticSeed> seeds;
};

ParseToIrResult parse_to_ir(std::string_view body);
AccessGroupingIr build_access_grouping_ir(std::vector<ClassifiedRecord> records);
CrawlDelayClassification classify_crawl_delay_value(std::string_view value) noexcept;
bool is_inert_access_record(const ClassifiedRecord& record) noexcept;

// ---------------------------------------------------------------------------
// Diagnostics (diagnostics.cpp)

Diagnostic make_diagnostic(const DiagnosticSeed& seed);
std::vector<Diagnostic> make_diagnostics(const std::vector<DiagnosticSeed>& seeds);

// ---------------------------------------------------------------------------
// Sitemaps and crawl delays (metadata.cpp)

std::vector<SitemapEntry> extract_sitemaps(const AccessGroupingIr& ir);
std::vector<CrawlDelayEntry> extract_crawl_delays(const AccessGroupingIr& ir);

// ---------------------------------------------------------------------------
// Group selection (selection.cpp)

struct GroupSelectionProfile {
  std::string_view product_token;  // static, lower case
  bool star_fallback = false;      // "*" groups apply when no group names the product
};

GroupSelectionProfile bingbot_group_selection_profile() noexcept;
GroupSelectionProfile adidxbot_group_selection_profile() noexcept;
std::vector<std::uint64_t> select_candidate_access_records(const GroupSelectionProfile& profile,
                                                           const AccessGroupingIr& ir);

// ---------------------------------------------------------------------------
// Patterns under a work budget (pattern.cpp)

enum class PrimitiveKind : std::int32_t {
  literal = 0,
  wildcard = 1,
  end_anchor = 2,
};

struct PatternPrimitive {
  PrimitiveKind kind = PrimitiveKind::literal;
  std::string text;  // the bytes of a literal; empty otherwise
};

struct CompiledPattern {
  std::vector<PatternPrimitive> primitives;
};

// Byte comparisons still allowed. Every comparison takes one unit before it
// is made; a comparison due at 0 marks the budget exhausted for good.
struct WorkBudget {
  std::uint64_t remaining = 0;
  bool exhausted = false;
};

enum class MatchStatus : std::int32_t {
  completed = 0,
  work_limit_exceeded = 1,
};

struct PatternMatchResult {
  MatchStatus status = MatchStatus::completed;
  bool matched = false;  // false unless completed
};

CompiledPattern compile_pattern(std::string_view pattern);
PatternMatchResult match_pattern(const CompiledPattern& pattern, std::string_view target,
                                 WorkBudget& budget) noexcept;
CompiledPattern compile_ordinary_pattern(std::string_view pattern);
PatternMatchResult match_ordinary(const CompiledPattern& pattern, std::string_view target,
                                  WorkBudget& budget) noexcept;

// ---------------------------------------------------------------------------
// Winner decision (evaluate.cpp)

struct MatchableRule {
  RuleType type = RuleType::allow;
  std::string_view pattern;  // the rule's value in the body
  std::uint64_t line = 0;
};

struct WinnerOutcome {
  MatchStatus status = MatchStatus::completed;
  Decision decision;  // zero, without a rule, when the work limit was hit
};

std::vector<MatchableRule> build_matchable_rules(const AccessGroupingIr& ir,
                                                 const std::vector<std::uint64_t>& candidates);
RuleMatch make_rule_match(RuleType type, std::string_view value, std::uint64_t line);
WinnerOutcome decide_winner(const std::vector<MatchableRule>& rules, std::string_view target,
                            WorkBudget& budget);

// ---------------------------------------------------------------------------
// Facade (policy.cpp)

// Returns 0 and does nothing else: a symbol a build can reference to make
// sure the engine's objects are linked.
int linked_library_anchor() noexcept;

// ASCII-only case-insensitive equality; the only folding the engine does.
inline bool equals_ascii_folded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
    if (x != y) return false;
  }
  return true;
}

}  // namespace detail

// The shared parse state: the body copy every view of the IR points into,
// and what was extracted from it. Built once by Parse, never changed.
struct Policy::Impl {
  std::string body;
  detail::AccessGroupingIr grouping_ir;
  std::vector<SitemapEntry> sitemaps;
  std::vector<CrawlDelayEntry> crawl_delays;
};

}  // namespace rulewardbing

#endif
