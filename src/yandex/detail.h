// Internals of the Yandex-compatible engine: the parse pipeline
// (PhysicalLineScan -> DirectiveLex -> ParserIr) and the pure functions that
// select and match access rules. Exposed for the engine's tests, fuzz target
// and benchmark; callers outside the engine use yandex.h.
#ifndef RULEWARD_YANDEX_DETAIL_H
#define RULEWARD_YANDEX_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <memory>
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

// One line found by the single-pass walk that Policy::Parse uses instead of
// a PhysicalLineScan: where the line ends, where the next one starts, and
// where its first '#' and its first ':' before that '#' stand. Offsets are
// into the walked text; kNone where there is no such byte.
struct LineMarks {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t end;   // one past the last content byte
  std::size_t next;  // where the following line starts; the text size at the end
  std::size_t hash;
  std::size_t colon;
  LineTerminator terminator;
};

// The marks of the line that starts at `begin` (< text size); one pass over
// its bytes, sixteen at a time where the platform allows.
LineMarks FindLineMarks(std::string_view text, std::size_t begin) noexcept;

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
// line has no such position. The strings view the text the line was cut
// from: a lexed line is valid while that text is.
struct LexedLine {
  std::uint64_t line_number;
  LineKind kind;
  std::optional<DirectiveKind> directive_kind;  // engaged for `directive`
  std::uint64_t content_column;                 // first non-blank byte
  std::uint64_t value_column;                   // first byte of the value
  std::optional<std::uint64_t> comment_column;  // first '#'
  std::string_view field_name;                  // as written, blanks before the colon kept
  std::string_view value;                       // leading and trailing blanks removed
};

// Lexes one physical line, given the index of its first '#' and of its
// first ':' before that '#' (LineMarks::kNone when absent).
LexedLine LexLine(std::uint64_t number, std::string_view line, std::size_t hash,
                  std::size_t colon) noexcept;

// One LexedLine per physical line, viewing the scan's text: valid while the
// scan is.
struct DirectiveLex {
  explicit DirectiveLex(const PhysicalLineScan& scan);

  std::vector<LexedLine> lines;
};

// ---------------------------------------------------------------------------
// Intermediate representation

// A run of elements of a vector owned elsewhere (the ParserIr).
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

// The strings of the records below view the text the IR was built from,
// or, when the IR was read by ReadBody, the IR's own copy of those bytes.
struct CrawlerToken {
  std::uint64_t line_number;
  std::uint64_t column;    // value column of the User-agent line
  std::string_view value;  // the whole value, as written; never empty
};

struct AccessRule {
  std::uint64_t line_number;
  std::uint64_t column;  // value column
  AccessRuleKind kind;
  std::string_view pattern;  // empty, or begins with '/' or '*'
};

// A group's tokens and rules are runs of ParserIr::tokens and
// ParserIr::rules: a group is only ever added to while it is the last one.
struct Group {
  std::uint64_t line_number;   // the User-agent line that opened the group
  std::uint64_t column;        // its content column
  Slice<CrawlerToken> tokens;  // never empty
  Slice<AccessRule> rules;     // may be empty
};

// Built from the lexed lines in one pass; never fails, never changes after.
// The groups, tokens and rules live in memory the IR owns: one block for a
// small IR, the arrays they were gathered in for a large one (see
// ParserIrBuilder). When the IR is read from a body (ReadBody) it also
// holds the bytes its tokens and rules view, one after the other, and
// nothing else of the body: comments, blank lines, field names and the
// lines it does not keep are not held twice. Move-only: the slices point
// into what it owns.
struct ParserIr {
  ParserIr() = default;
  explicit ParserIr(const DirectiveLex& lex);
  ParserIr(ParserIr&&) noexcept = default;
  ParserIr& operator=(ParserIr&&) noexcept = default;
  ParserIr(const ParserIr&) = delete;
  ParserIr& operator=(const ParserIr&) = delete;

  Slice<Group> groups;
  std::vector<SitemapEntry> sitemaps;
  std::vector<CleanParamRule> clean_params;
  std::vector<Diagnostic> diagnostics;  // at most one per line, in line order
  std::vector<CrawlDelayLine> crawl_delays;
  Slice<CrawlerToken> tokens;  // every group's tokens, group after group
  Slice<AccessRule> rules;     // every group's rules, group after group
  std::string_view text;       // the bytes the tokens and rules view, when owned

  // What the slices and views point into: the block, and the arrays when
  // the records are not in the block.
  std::unique_ptr<std::max_align_t[]> storage;
  std::vector<Group> group_records;
  std::vector<CrawlerToken> token_records;
  std::vector<AccessRule> rule_records;
};

// The growing arrays a parse gathers its records in. Until Finish a group's
// slices hold only their sizes: its runs start where the previous group's
// end.
struct BuilderScratch {
  std::vector<Group> groups;
  std::vector<CrawlerToken> tokens;
  std::vector<AccessRule> rules;
  bool in_use = false;
};

// What a ParserIr keeps of a body: everything, or only what access
// questions read (see ReadAccess).
enum class IrContent : std::int32_t {
  everything = 0,
  access = 1,
};

// Builds a ParserIr one lexed line at a time, the records gathering in
// growing arrays. What Finish does with them depends on their size:
//   * arrays of at most `kept_bytes` (the capacity of all three) are
//     copied into one exactly sized block, with the bytes they view, and
//     the arrays are kept for the next parse on the thread: parsing many
//     bodies one after another then neither asks the allocator for the
//     same memory each time nor lets it hand that memory back to the
//     system and fault it in afresh (which made the parse of a 1 MB body
//     ten times slower);
//   * larger arrays become the IR's own, and the block holds only the
//     bytes: the records of a large body are never held twice.
// A builder made while its thread's arrays are in use has its own.
class ParserIrBuilder {
 public:
  static constexpr std::size_t kKeptScratchBytes = std::size_t{16} << 20;

  explicit ParserIrBuilder(std::size_t kept_bytes = kKeptScratchBytes,
                           IrContent content = IrContent::everything);
  ~ParserIrBuilder();
  ParserIrBuilder(const ParserIrBuilder&) = delete;
  ParserIrBuilder& operator=(const ParserIrBuilder&) = delete;

  void Add(const LexedLine& line);
  // With `own_bytes`, the bytes the tokens and rules view are copied into
  // the block and every view moved onto the copy; without, the views stay
  // on the text the lexed lines viewed.
  ParserIr Finish(bool own_bytes) &&;

 private:
  // Under IrContent::access, the last group is dropped, tokens and all,
  // when the next one opens or the parse ends unless one of its tokens is
  // selectable; its rules are never added.
  void DropUnselectableGroup();

  ParserIr ir_;
  BuilderScratch own_;
  BuilderScratch* scratch_;
  std::size_t kept_bytes_;
  std::size_t viewed_bytes_ = 0;  // the sizes of the token values and patterns
  IrContent content_;
  bool group_open_ = false;
  bool rules_seen_ = false;
  bool group_selectable_ = false;  // a token of the last group is selectable
};

// Lexes and reads a body in one pass over its lines, keeping neither the
// lines nor the lexed lines. The IR owns a copy of the bytes its records
// view, so it does not need the body afterwards.
ParserIr ReadBody(std::string_view body);

// As ReadBody, keeping only what access questions read: the groups with a
// selectable token (SelectableToken), with all their tokens and rules. No
// diagnostics, sitemaps, Clean-param rules or Crawl-delay lines are kept.
// Every crawler profile selects from these groups exactly the groups, in the
// same order, that it selects from ReadBody's, so the answers are the same;
// a group's position among them is not its position in the body.
ParserIr ReadAccess(std::string_view body);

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

// True when a User-agent value can make some profile select its group: "*",
// or a profile's name (ASCII case aside).
bool SelectableToken(std::string_view value);

// The groups whose rules the profile's crawler reads, in body order: every
// group naming it; for Yandex alone, the "*" groups when no group names it.
std::vector<const Group*> SelectGroups(Slice<Group> groups, CrawlerProfile profile);

// The rules of the groups of SelectGroups, in group order.
std::vector<AccessRuleView> SelectAccessRules(Slice<Group> groups, CrawlerProfile profile);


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

// ---------------------------------------------------------------------------
// Prepared evaluation (CrawlerPolicy)

// One usable rule of a crawler, with what matching it needs worked out.
// Kept small, since a crawler may read most rules of a large body: the
// pattern is `text` with the final '$' put back when anchored, and the kind
// follows from the flags.
struct PreparedRule {
  std::string_view text;  // the pattern without its final '$'
  std::uint64_t line_number;
  std::uint64_t specificity;
  std::uint32_t rule;  // position among SelectAccessRules' views
  bool allow_side;
  bool matches_any;  // an empty Disallow: every valid target
  bool literal;      // no '*': a prefix test, or equality when anchored
  bool anchored;     // a final '$'

  std::string_view pattern() const { return {text.data(), text.size() + (anchored ? 1 : 0)}; }
  AccessRuleKind kind() const {
    return allow_side && !matches_any ? AccessRuleKind::allow : AccessRuleKind::disallow;
  }
};

// Up to eight bytes a target must begin with for a rule to match (those
// of the pattern before its first '*'), as one word and the mask of the
// bytes that count: a target's first eight bytes, zero-padded into a word
// the same way, that differ under the mask cannot match, so most rules are
// refused with one comparison.
struct RuleHead {
  std::uint64_t bytes = 0;
  std::uint64_t mask = 0;
};

// The state behind a CrawlerPolicy; see PrepareCrawler.
struct PreparedCrawler {
  std::optional<CrawlerProfile> profile;
  std::size_t rule_count = 0;
  // Usable rules (an empty Allow decides nothing) in order of precedence:
  // specificity, then the allow side, then the earlier line. The first that
  // matches is the one MatchAccessRules picks.
  std::vector<PreparedRule> ranked;
  std::vector<RuleHead> heads;  // heads[rank]: of ranked[rank]
  // Ranks of the rules any valid target may match, ascending.
  std::vector<std::uint32_t> open;
  // Ranks of the rules whose fixed prefix has a second byte, which a target
  // must share to be matched: keyed[keyed_start[b], keyed_start[b + 1]) for
  // second byte b, each run ascending. Rules whose prefix cannot begin a
  // target ('/' is not their first byte) are in neither list.
  std::vector<std::uint32_t> keyed;
  std::uint32_t keyed_start[257] = {};
};

PreparedCrawler PrepareCrawler(const ParserIr& ir, std::string_view crawler);

// Same answer as EvaluateAccessChecked on the IR the crawler was prepared
// from; allocates nothing. The views are into that IR.
CheckedDecision DecidePrepared(const PreparedCrawler& crawler, std::string_view target) noexcept;

// Turns a decision into the owned form of EvaluateAccessChecked.
CheckedEvaluation ToCheckedEvaluation(const CheckedDecision& decision);

}  // namespace detail

// The IR of the body, holding the bytes its views point into.
struct Policy::Impl {
  explicit Impl(detail::ParserIr parsed) : ir(std::move(parsed)) {}

  detail::ParserIr ir;
};

struct CrawlerPolicy::Impl {
  std::shared_ptr<const Policy::Impl> policy;  // keeps the views alive
  detail::PreparedCrawler prepared;
};

namespace detail {

// What explaining a crawler's requests needs of a body: its prepared rules
// and the User-agent lines of the groups it reads.
struct PreparedExplainer {
  PreparedCrawler crawler;
  bool any_group = false;
  std::vector<Explanation::AgentLine> agents;
};

PreparedExplainer PrepareExplainer(const ParserIr& ir, std::string_view crawler);
// Into *out, whose storage is reused.
void ExplainPrepared(const PreparedExplainer& p, std::string_view target, Explanation* out);
// The same explanation, every usable rule matched in turn: for tests.
Explanation ExplainEachRule(const PreparedExplainer& p, std::string_view target);

}  // namespace detail

struct CrawlerExplainer::Impl {
  std::shared_ptr<const Policy::Impl> policy;  // keeps the views alive
  detail::PreparedExplainer prepared;
};

}  // namespace rulewardyandex

#endif
