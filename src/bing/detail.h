// Internals of the Bing-compatible engine: the stages between a body and a
// Policy. Not part of the public interface; the engine tests use it.
#ifndef RULEWARD_BING_DETAIL_H
#define RULEWARD_BING_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

enum class RecordForm : std::uint8_t {
  blank = 0,
  directive = 1,
  missing_separator = 2,
  empty_field_name = 3,
  non_ascii_field_name = 4,
};

enum class DirectiveKind : std::uint8_t {
  no_directive = 0,
  user_agent = 1,
  allow = 2,
  disallow = 3,
  sitemap = 4,
  crawl_delay = 5,
  unrecognized = 6,
};

struct RecordLayout;

// One physical line, classified without context. A body has one record per
// line, so a record keeps positions in the line rather than views and spans:
// the accessors make those, all views into the scanned body.
class ClassifiedRecord {
 public:
  ClassifiedRecord() = default;
  // Classifies `line`, given the index in it of its first '#' and of its
  // first ':' before that '#' (npos when absent).
  ClassifiedRecord(const PhysicalLine& line, std::size_t hash, std::size_t colon) noexcept;

  // A body has as many records as lines, so a record is kept small: 32
  // bits hold any line number and offset of a body within the body limit,
  // and the spans are made from the positions of the name and the value.
  std::uint32_t line_number = 0;
  std::uint32_t byte_offset = 0;
  RecordForm form = RecordForm::blank;
  DirectiveKind kind = DirectiveKind::no_directive;

 private:
  // Here rather than below, in the room before data_.
  std::uint32_t length_ = 0;

 public:
  std::string_view raw() const noexcept { return std::string_view(data_, length_); }
  // Up to the first '#'.
  std::string_view content() const noexcept { return std::string_view(data_, content_end_); }
  // From the first '#'; no data pointer without one.
  std::string_view comment() const noexcept {
    return content_end_ < length_ ? std::string_view(data_ + content_end_, length_ - content_end_)
                                  : std::string_view();
  }
  // Trimmed; for missing_separator the trimmed content. No data pointer
  // for a blank line.
  std::string_view field_name() const noexcept { return part(name_begin_, name_end_); }
  // Trimmed; no data pointer without a separator.
  std::string_view value() const noexcept { return part(value_begin_, value_end_); }
  SourceSpan name_span() const noexcept {
    return name_begin_ == kNone ? span(content_end_, 0)
                                : span(name_begin_, name_end_ - name_begin_);
  }
  // Where the value is, or would be: a line without a separator points at
  // the end of its content. A value that trims to nothing is empty just
  // after the ':', which is then the last byte of the trimmed content.
  SourceSpan value_span() const noexcept {
    switch (form) {
      case RecordForm::blank: return span(content_end_, 0);
      case RecordForm::missing_separator: return span(name_end_, 0);
      default: return span(value_begin_, value_end_ - value_begin_);
    }
  }
  // The field name of a directive; the first byte of 0x80 or above in a
  // non-ASCII one; otherwise empty, where the name ends or would begin.
  SourceSpan issue_span() const noexcept;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  ClassifiedRecord(const PhysicalLine& line, const RecordLayout& layout) noexcept;
  std::string_view part(std::uint32_t begin, std::uint32_t end) const noexcept {
    return begin == kNone ? std::string_view() : std::string_view(data_ + begin, end - begin);
  }
  SourceSpan span(std::uint32_t at, std::uint32_t length) const noexcept {
    return SourceSpan{line_number, std::uint64_t{at} + 1, std::uint64_t{byte_offset} + at, length};
  }

  // Indices into the line, which is at most max_line_bytes long.
  const char* data_ = nullptr;
  std::uint32_t content_end_ = 0;
  std::uint32_t name_begin_ = kNone, name_end_ = kNone;
  std::uint32_t value_begin_ = kNone, value_end_ = kNone;
};

static_assert(sizeof(ClassifiedRecord) <= 48, "a record stays small");

LineScanResult scan_physical_lines(std::string_view body);
ClassifiedRecord classify_directive(const PhysicalLine& line) noexcept;

// What the one-pass walk of parse_to_ir learns about a line while finding
// its end: the line itself, where the next one starts, and the index in the
// line of its first '#' and of its first ':' before that '#' (npos when
// absent). One pass over the bytes, sixteen at a time where the platform
// allows.
struct LineMarks {
  std::string_view text;  // without the '\n' and a CR right before it
  std::size_t next = 0;   // offset of the next line; the body size at the end
  std::size_t hash = std::string_view::npos;
  std::size_t colon = std::string_view::npos;
};

LineMarks find_line_marks(std::string_view body, std::size_t start) noexcept;

// The number of physical lines of a body (its line feeds, plus one for a
// last line without one).
std::size_t count_physical_lines(std::string_view body) noexcept;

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

// A run of elements of a vector owned elsewhere (the AccessGroupingIr).
template <typename T>
class Slice {
 public:
  Slice() = default;
  Slice(const T* data, std::size_t size) : data_(data), size_(size) {}

  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

// A group's record indices are runs of the IR's agent_records and
// rule_records: only the last group ever grows while the IR is built.
struct AccessGroup {
  std::uint64_t index = 0;
  Slice<std::uint64_t> agent_records;
  Slice<std::uint64_t> rule_records;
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
// and the index of groups, rules and metadata built over them. The records
// live in one block the IR owns, together with the copy of the body when
// the IR keeps one (parse_to_ir with keep_copy). Moved, never copied: its
// records view the body and its groups view its own vectors.
struct AccessGroupingIr {
  Slice<ClassifiedRecord> records;
  std::vector<AccessGroup> groups;
  std::vector<AccessRuleReference> access_rules;
  std::vector<MetadataRecordReference> metadata;
  std::uint64_t non_blank_records = 0;
  // Every group's user-agent and rule record indices, group after group.
  std::vector<std::uint64_t> agent_records;
  std::vector<std::uint64_t> rule_records;
  std::string_view text;  // the body copy, when kept
  std::unique_ptr<std::max_align_t[]> storage;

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

// With keep_copy, the IR copies the body into its block first and its
// records view that copy (Policy::Parse); otherwise they view `body`, which
// must outlive the result.
ParseToIrResult parse_to_ir(std::string_view body, bool keep_copy = false);
// What Policy::Parse does with a body within the body limit: parse_to_ir
// with keep_copy into `state`, whose sitemaps and crawl delays the same
// pass fills (as extract_sitemaps and extract_crawl_delays would from the
// IR), and the diagnostics of the seeds (as make_diagnostics would make
// them). When a limit stops the parse, only the diagnostics mean anything.
ParseStatus parse_policy(std::string_view body, Policy::Impl& state,
                         std::vector<Diagnostic>& diagnostics);

// Groups the records one at a time, so that parse_to_ir groups them as it
// classifies them.
class AccessGrouper {
 public:
  // `record` is the record at `index`: the parse passes the one it has just
  // made, before `ir.records` covers it.
  void add(AccessGroupingIr& ir, std::uint64_t index, const ClassifiedRecord& record);
  // Points the groups at their runs, once nothing is added any more.
  void finish(AccessGroupingIr& ir);
  // The User-agent records of the group open now (the last one); empty
  // when none is.
  Slice<std::uint64_t> open_group_agents(const AccessGroupingIr& ir) const {
    if (!group_open_) return {};
    const std::size_t first = starts_.back().first_agent;
    return Slice<std::uint64_t>(ir.agent_records.data() + first, ir.agent_records.size() - first);
  }

 private:
  struct Start {
    std::size_t first_agent;
    std::size_t first_rule;
  };
  std::vector<Start> starts_;
  bool group_open_ = false;
  std::uint64_t current_group_ = 0;
  bool group_has_rule_ = false;
  bool group_interrupted_ = false;
};
CrawlDelayClassification classify_crawl_delay_value(std::string_view value) noexcept;
bool is_inert_access_record(const ClassifiedRecord& record) noexcept;

// ---------------------------------------------------------------------------
// Diagnostics (diagnostics.cpp)

// The fixed message of each code, at the code's value.
extern const std::string_view diagnostic_messages[16];

// Inline: the parse makes one per problem as it finds it.
inline Diagnostic make_diagnostic(const DiagnosticSeed& seed) noexcept {
  const auto code = static_cast<std::int32_t>(seed.code);
  Diagnostic out;
  // Anything outside the error codes reads as the one warning, so a stray
  // value can never index past the table.
  if (code >= 1 && code <= 15) {
    out.code = seed.code;
    out.severity = DiagnosticSeverity::error;
    out.message = diagnostic_messages[code];
  } else {
    out.code = DiagnosticCode::unrecognized_field;
    out.severity = DiagnosticSeverity::warning;
    out.message = diagnostic_messages[0];
  }
  out.span = seed.span;
  return out;
}
std::vector<Diagnostic> make_diagnostics(const std::vector<DiagnosticSeed>& seeds);

// ---------------------------------------------------------------------------
// Sitemaps and crawl delays (metadata.cpp)

// The entries view the IR's body; the crawl delays' agent lists are runs of
// `agents`, which is filled here and must not change afterwards.
std::vector<SitemapEntry> extract_sitemaps(const AccessGroupingIr& ir);
std::vector<CrawlDelayEntry> extract_crawl_delays(const AccessGroupingIr& ir,
                                                  std::vector<AgentReference>& agents);

// ---------------------------------------------------------------------------
// Group selection (selection.cpp)

struct GroupSelectionProfile {
  std::string_view product_token;  // static, lower case
  bool star_fallback = false;      // "*" groups apply when no group names the product
};

GroupSelectionProfile bingbot_group_selection_profile() noexcept;
GroupSelectionProfile adidxbot_group_selection_profile() noexcept;
// The indices of the groups that apply to the profile's product, in order.
std::vector<std::uint64_t> select_groups(const GroupSelectionProfile& profile,
                                         const AccessGroupingIr& ir);
std::vector<std::uint64_t> select_candidate_access_records(const GroupSelectionProfile& profile,
                                                           const AccessGroupingIr& ir);

// The profile of a supported product token, none otherwise.
std::optional<GroupSelectionProfile> profile_of(std::string_view product_token) noexcept;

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
// Prepared evaluation (prepared.cpp)

// One matchable rule of a product, compiled once.
struct PreparedRule {
  MatchableRule rule;
  CompiledPattern pattern;
  // The pattern matches exactly the targets that begin with its first
  // literal, at the cost of that literal's length: one literal, maybe
  // followed by wildcards (and an anchor after them).
  bool prefix_only = false;
};

// A trie over the first literal of every rule whose pattern begins with
// one, cut at prefix_depth bytes. Walking a target down it finds the rules
// whose first literal the target begins with, and counts the others by the
// depth where they part from it: such a rule compares that many bytes plus
// the one that differs (nothing when the target is shorter than its
// literal), which is what match_pattern would charge for it.
struct PrefixNode {
  std::uint32_t depth = 0;
  std::uint32_t first_child = 0, child_count = 0;  // children, sorted by byte
  std::uint32_t first_end = 0, end_count = 0;      // rules whose literal ends here
  // The first prefix_ends of them are prefix_only: they match whenever the
  // walk gets here.
  std::uint32_t prefix_ends = 0;
  std::uint32_t first_deep = 0, deep_count = 0;    // at prefix_depth: longer literals
  std::uint32_t subtree = 0;                       // rules whose literal passes here
  std::uint32_t max_length = 0;                    // their longest literal
  std::uint32_t first_length = 0;                  // their literal lengths, sorted
  // When many rules pass here: how many of them are at most n bytes long,
  // for n below count_table_size, at counts[first_count + n].
  std::uint32_t first_count = no_counts;
  // A chain of nodes with one child each and no rule ending inside it,
  // crossed in one comparison: its bytes at run_bytes[first_run], run_length
  // of them (0 when the node has no such chain), and the node it leads to.
  std::uint32_t first_run = 0, run_length = 0, run_node = 0;

  static constexpr std::uint32_t no_counts = 0xFFFFFFFFu;
};

inline constexpr std::uint32_t count_table_size = 64;

inline constexpr std::uint32_t prefix_depth = 32;

// The state behind a ProductPolicy; see prepare_product.
struct PreparedProduct {
  bool supported = false;
  // Whether the trie below was built. Building it costs far more than a
  // few targets matched against every rule: a product asked a few targets
  // goes without it, and its targets are matched against every rule in
  // candidate order, as decide_winner matches them.
  bool indexed = true;
  // The matchable rules in candidate order: the order decide_winner sees.
  std::vector<PreparedRule> rules;
  // Each rule's rank among the rules that match a target: the larger one
  // wins (see rank_of in prepared.cpp).
  std::vector<std::uint64_t> ranks;
  std::vector<PrefixNode> nodes;  // nodes[0] is the root
  std::vector<unsigned char> child_bytes;
  std::vector<std::uint32_t> child_nodes;
  std::vector<std::uint32_t> rule_lists;  // ends and deep rules of the nodes
  std::vector<std::uint32_t> lengths;     // subtree lengths of the nodes
  std::vector<std::uint16_t> counts;      // count tables of the nodes
  std::string run_bytes;                  // the bytes of the nodes' chains
  // Rules whose pattern begins with a wildcard or an anchor: they are
  // matched against every target.
  std::vector<std::uint32_t> open;
};

PreparedProduct prepare_product(const AccessGroupingIr& ir, std::string_view product_token,
                                bool indexed = true);
// The product that reads the rules of `groups` (as select_groups gives
// them), whichever token selected them; with the trie when `indexed`.
PreparedProduct prepare_groups(const AccessGroupingIr& ir, const std::vector<std::uint64_t>& groups,
                               bool indexed = true);

// Policy::Evaluate's answer for the product, with `budget` charged exactly
// the units decide_winner would charge for the same rules and target (the
// budget Policy::Evaluate uses holds evaluation_work_units).
DecisionView decide_prepared(const PreparedProduct& product, std::string_view target,
                             WorkBudget& budget) noexcept;

// The owned form of a decision, as Policy::Evaluate gives it.
Evaluation to_evaluation(const DecisionView& view);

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

// The shared parse state: the IR, which holds the body copy every view of
// it points into (`body` views that copy), and what was extracted from it.
// Built once by Parse; after it only the cache of prepared products changes.
struct Policy::Impl {
  std::string_view body;
  detail::AccessGroupingIr grouping_ir;
  std::vector<SitemapEntry> sitemaps;
  std::vector<CrawlDelayEntry> crawl_delays;
  std::vector<AgentReference> crawl_delay_agents;  // what crawl_delays' agents view
  // Products prepared from the body, by the groups they read, each while
  // some ProductPolicy holds it (see ForProduct). Only this changes after
  // Parse, under the lock.
  mutable std::mutex products_mutex;
  mutable std::vector<
      std::pair<std::vector<std::uint64_t>, std::weak_ptr<const detail::PreparedProduct>>>
      products;
  // The same for products prepared without their trie (ForFewTargets).
  mutable std::vector<
      std::pair<std::vector<std::uint64_t>, std::weak_ptr<const detail::PreparedProduct>>>
      scanned_products;
};

struct ProductPolicy::Impl {
  std::shared_ptr<const Policy::Impl> policy;  // keeps the views alive
  std::shared_ptr<const detail::PreparedProduct> prepared;  // shared between tokens
};

}  // namespace rulewardbing

#endif
