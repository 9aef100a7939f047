// rulewardbing: robots.txt read the way Bing's crawlers read it.
//
// A body is parsed once into an immutable, shared Policy; the policy then
// answers any number of (product token, request target) questions for the
// two supported crawler products, "bingbot" and "adidxbot".
//
//   rulewardbing::ParseResult parsed = rulewardbing::Policy::Parse(body);
//   if (parsed.policy) {
//     rulewardbing::Evaluation e = parsed.policy->Evaluate("bingbot", "/a?b=1");
//     if (e.status == rulewardbing::EvaluationStatus::evaluated) { ... e.decision ... }
//   }
//
// Bodies, values, tokens and targets are byte strings; nothing is decoded and
// case folding touches ASCII A-Z only. Lines are 1-based, columns are 1-based
// byte columns, offsets are 0-based byte offsets into the body.
//
// Nothing here throws for any input: limits and unusable requests are status
// values, malformed lines are diagnostics. Only memory exhaustion
// (std::bad_alloc) can leave a function of this header.
//
// Thread safety: a Policy is immutable once Parse returns; copies share the
// state through an atomically counted pointer, so policies may be copied,
// evaluated and destroyed from several threads at once.
#ifndef RULEWARD_BING_BING_H
#define RULEWARD_BING_BING_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rulewardbing {

// ---------------------------------------------------------------------------
// Fixed limits. There is no configuration: these are the limits.

// Bodies longer than this are not parsed at all.
inline constexpr std::size_t max_body_bytes = 2097152;  // 2 MiB
// A physical line (without its line feed, and without a CR just before it)
// longer than this stops the parse.
inline constexpr std::size_t max_line_bytes = 65536;
// At most this many non-blank lines are parsed; blank and comment-only lines
// do not count.
inline constexpr std::size_t max_records = 65536;
// At most this many Allow/Disallow lines are parsed.
inline constexpr std::size_t max_access_rules = 16384;
// Longer request targets are not evaluated.
inline constexpr std::size_t max_request_target_bytes = 65536;
// Byte comparisons one evaluation may spend over all of its rules.
inline constexpr std::uint64_t evaluation_work_units = 67108864;  // 2^26

// ---------------------------------------------------------------------------
// Positions

// A byte range of the body as the user sees it.
struct SourceSpan {
  std::uint64_t line = 0;    // 1-based physical line
  std::uint64_t column = 0;  // 1-based byte column within the line
  std::uint64_t offset = 0;  // 0-based byte offset of `column` in the body
  std::uint64_t length = 0;  // bytes covered; may be 0
};

// ---------------------------------------------------------------------------
// Parsing

enum class ParseStatus : std::int32_t {
  parsed = 0,                      // the whole body was read; a policy exists
  body_limit_exceeded = 1,         // body over max_body_bytes; nothing was read
  line_length_limit_exceeded = 2,  // a line over max_line_bytes stopped the parse
  record_limit_exceeded = 3,       // a non-blank line past max_records stopped it
  rule_limit_exceeded = 4,         // an Allow/Disallow past max_access_rules stopped it
};

enum class DiagnosticCode : std::int32_t {
  unrecognized_field = 0,           // warning: a field name that is none of the five known
  missing_separator = 1,            // no ':' before the comment
  empty_field_name = 2,             // nothing before the ':'
  non_ascii_field_name = 3,         // a byte of 0x80 or above in the field name
  empty_user_agent = 4,             // "User-agent:" without a value
  detached_access_rule = 5,         // Allow/Disallow before any User-agent line with a value
  empty_access_path = 6,            // Allow/Disallow without a value (the rule is inert)
  access_path_without_slash = 7,    // Allow/Disallow value not starting with '/'
  empty_sitemap = 8,                // "Sitemap:" without a value
  empty_crawl_delay = 9,            // "Crawl-delay:" without a value
  invalid_crawl_delay = 10,         // a Crawl-delay value that is not plain decimal digits
  crawl_delay_out_of_range = 11,    // a Crawl-delay value above 4,294,967,295
  body_limit_exceeded = 12,         // the body limit stopped the parse (always the only one)
  line_length_limit_exceeded = 13,  // the line limit stopped the parse (always the last one)
  record_limit_exceeded = 14,       // the record limit stopped the parse (always the last one)
  rule_limit_exceeded = 15,         // the rule limit stopped the parse (always the last one)
};

enum class DiagnosticSeverity : std::int32_t {
  warning = 0,  // only unrecognized_field
  error = 1,    // every other code
};

// A problem found while parsing. The message is fixed per code, ASCII, and
// carries no position: the position is in `span`. It views static storage,
// so a diagnostic costs no allocation and its message stays valid for the
// life of the program.
struct Diagnostic {
  DiagnosticCode code = DiagnosticCode::unrecognized_field;
  DiagnosticSeverity severity = DiagnosticSeverity::warning;
  SourceSpan span;
  std::string_view message;
};

enum class CrawlDelayValueStatus : std::int32_t {
  valid = 0,         // plain decimal digits (leading zeros allowed), at most 4,294,967,295
  empty = 1,         // no value
  invalid = 2,       // a byte other than '0'-'9' came first
  out_of_range = 3,  // the number overflowed 32 bits before any other problem
};

// The strings of sitemaps and crawl delays view the policy's own copy of the
// body, so extracting them allocates nothing per entry: they stay valid
// while any Policy (or ProductPolicy) sharing the parse state lives, and
// must be copied to outlive it.

// A Sitemap line with a non-empty value (empty ones are left out).
struct SitemapEntry {
  std::string_view url;    // the value as written, cut at '#'
  std::uint64_t line = 0;  // line of the Sitemap directive
};

// One User-agent line of a group.
struct AgentReference {
  std::string_view agent;
  std::uint64_t line = 0;
};

// The User-agent lines of a crawl delay's group: a run of an array the
// policy's state owns, valid as long as the views above.
class AgentReferences {
 public:
  AgentReferences() = default;
  AgentReferences(const AgentReference* data, std::size_t size) noexcept
      : data_(data), size_(size) {}

  const AgentReference* begin() const noexcept { return data_; }
  const AgentReference* end() const noexcept { return data_ + size_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const AgentReference& operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  const AgentReference* data_ = nullptr;
  std::size_t size_ = 0;
};

// Every Crawl-delay line, usable or not.
struct CrawlDelayEntry {
  std::string_view value;                // trimmed value, comment removed; may be empty
  std::optional<std::uint32_t> seconds;  // present exactly when status is valid
  CrawlDelayValueStatus status = CrawlDelayValueStatus::empty;
  AgentReferences agents;  // the group's User-agent lines; empty outside a group
  std::uint64_t line = 0;
};

// ---------------------------------------------------------------------------
// Evaluation

enum class RuleType : std::int32_t {
  allow = 0,
  disallow = 1,
};

// The rule that decided a request.
struct RuleMatch {
  RuleType type = RuleType::allow;
  std::string value;       // the value as written after trimming, before pattern compilation
  std::uint64_t line = 0;  // line of the rule
};

enum class Verdict : std::int32_t {
  allowed = 0,
  disallowed = 1,
};

enum class DecisionSource : std::int32_t {
  rule = 0,           // a rule matched; see matched_rule
  default_allow = 1,  // no rule matched, so the request is allowed
};

struct Decision {
  Verdict verdict = Verdict::allowed;
  DecisionSource source = DecisionSource::rule;
  std::optional<RuleMatch> matched_rule;  // present exactly when source is rule
};

enum class EvaluationStatus : std::int32_t {
  evaluated = 0,               // `decision` holds the answer
  invalid_request_target = 1,  // empty target, no leading '/', or a '#' anywhere
  unsupported_profile = 2,     // token is neither "bingbot" nor "adidxbot" (ASCII case ignored)
  request_target_limit_exceeded = 3,  // target over max_request_target_bytes
  work_limit_exceeded = 4,            // matching needed more than evaluation_work_units comparisons
};

struct Evaluation {
  EvaluationStatus status = EvaluationStatus::evaluated;
  std::optional<Decision> decision;  // present exactly when status is evaluated
};

// The same answer as an Evaluation, copying nothing: `value` views the
// policy's state and stays valid while anything sharing that state lives.
// `rule` numbers the winning rule among the rules the product reads (0 to
// ProductPolicy::rule_count() - 1), so that a caller can keep data per rule;
// it is no_rule without a winning rule. The fields after `status` are
// meaningful only when the status is evaluated.
struct DecisionView {
  static constexpr std::uint32_t no_rule = 0xFFFFFFFFu;

  EvaluationStatus status = EvaluationStatus::evaluated;
  Verdict verdict = Verdict::allowed;
  DecisionSource source = DecisionSource::default_allow;
  std::uint32_t rule = no_rule;
  RuleType type = RuleType::allow;
  std::string_view value;
  std::uint64_t line = 0;
};

// Why a request got its answer (Policy::Explain).
enum class ExplainReason : std::int32_t {
  longest_match = 0,                  // the longest matching value decided
  allow_wins_tie = 1,                 // an Allow and a Disallow of the same length matched
  no_matching_rule = 2,               // groups apply but none of their rules matched: allowed
  no_group = 3,                       // no group applies to the product: allowed
  unsupported_profile = 4,            // not evaluated (see EvaluationStatus)
  invalid_request_target = 5,         // not evaluated
  request_target_limit_exceeded = 6,  // not evaluated
  work_limit_exceeded = 7,            // not evaluated
};

// One request explained: its answer, the User-agent lines of the groups
// whose rules the product reads, and every one of those rules that matched
// the target (rules without a value never match). The views are into the
// policy's state and stay valid while anything sharing it lives.
struct Explanation {
  struct AgentLine {
    std::uint64_t group = 0;  // 1-based position of the group in the body
    std::uint64_t line = 0;
    std::string_view value;
  };
  struct MatchLine {
    std::uint64_t line = 0;
    RuleType type = RuleType::allow;
    std::string_view value;
    bool decides = false;
  };

  Evaluation evaluation;  // as Evaluate gives it
  ExplainReason reason = ExplainReason::no_group;
  std::vector<AgentLine> agents;   // in line order
  std::vector<MatchLine> matches;  // in line order; those found before a work limit
};

// The physical lines of a body as this engine cuts them (at each '\n', a
// CR right before it dropped), without the body and line limits. Line n of
// a span is element n - 1.
std::vector<std::string_view> split_lines(std::string_view body);

// The product tokens this engine reads robots.txt for, in their usual
// spelling, and whether a token is one of them (ASCII case ignored). Views
// into static storage.
std::vector<std::string_view> supported_products();
bool supports_product(std::string_view product_token) noexcept;

// ---------------------------------------------------------------------------
// The policy

struct ParseResult;
class ProductPolicy;
class ProductExplainer;

// A cheap handle to the immutable parse state of one body. Only a body that
// parsed within every limit has a policy.
class Policy {
 public:
  struct Impl;  // the shared parse state; defined inside the engine

  // Parses `body` once. The body is copied: it need not outlive the call.
  static ParseResult Parse(std::string_view body);

  // Evaluates one request. The product token picks the crawler product; the
  // request target is the path-and-query of the URL, matched byte for byte
  // (no decoding, no case folding, the query is part of it). Checks run in
  // this order: product token, request target, target length; then the
  // rules of the product's groups are matched under one fresh work budget
  // and the longest matching pattern wins, an Allow winning a tie. No
  // matching rule: allowed.
  Evaluation Evaluate(std::string_view product_token, std::string_view request_target) const;

  // The policy as one product token reads it, for asking many targets: see
  // ProductPolicy. The result shares this policy's state.
  ProductPolicy ForProduct(std::string_view product_token) const;
  // The same for a caller that asks only a few targets of each product (a
  // survey's probe paths): the rules are selected and compiled once, and
  // each target is matched against every one of them, without the index
  // that pays for itself only over many targets. The answers and the work
  // charged are those of ForProduct.
  ProductPolicy ForFewTargets(std::string_view product_token) const;

  // Decides as Evaluate does, and says why: every rule of the product's
  // groups that matches. For explaining one request; ExplainerFor() explains
  // many.
  Explanation Explain(std::string_view product_token, std::string_view request_target) const;
  // The explanations of one product token, for asking many targets.
  ProductExplainer ExplainerFor(std::string_view product_token) const;

  // Sitemap values and Crawl-delay lines in file order, computed at parse.
  // Their strings view this policy's copy of the body (see SitemapEntry).
  const std::vector<SitemapEntry>& sitemaps() const;
  const std::vector<CrawlDelayEntry>& crawl_delays() const;
  // Positions in crawl_delays() of the entries whose group applies to the
  // product, by the same group selection as Evaluate (an unsupported token
  // has none).
  std::vector<std::size_t> CrawlDelaysFor(std::string_view product_token) const;

  // Takes over the state; used by Parse.
  explicit Policy(std::shared_ptr<const Impl> impl) noexcept;
  // Copies share the state; a moved-from Policy may only be destroyed or
  // assigned to.
  Policy(const Policy&) noexcept;
  Policy(Policy&&) noexcept;
  Policy& operator=(const Policy&) noexcept;
  Policy& operator=(Policy&&) noexcept;
  ~Policy();

 private:
  std::shared_ptr<const Impl> impl_;
};

// One policy read for one product token. What depends only on the body and
// the token is worked out once, when it is made: the product's candidate
// rules, their compiled patterns, and which rules could match at all given
// the second byte of a target. An evaluation then matches only the rules
// that could match; the comparisons the others would have made are counted
// without being made, so the work budget runs out exactly when Evaluate's
// would. The answers are always those of Policy::Evaluate with the same
// token. Copies are cheap and share the state, which keeps the policy's
// state alive.
class ProductPolicy {
 public:
  struct Impl;  // defined inside the engine

  explicit ProductPolicy(std::shared_ptr<const Impl> impl) noexcept;

  // Allocates nothing.
  DecisionView Decide(std::string_view request_target) const noexcept;
  Evaluation Evaluate(std::string_view request_target) const;

  // False when the token is neither "bingbot" nor "adidxbot": every target
  // is then unsupported_profile.
  bool supported() const noexcept;
  // The number of rules the product reads (the range of DecisionView::rule).
  std::size_t rule_count() const noexcept;

 private:
  friend class ProductExplainer;  // reads the prepared rules and their trie
  std::shared_ptr<const Impl> impl_;
};

// Policy::Explain for one product token and any number of targets: the
// product's groups are selected once, and the decision and the matching
// rules come from the product's prepared policy. The explanations are
// those of Policy::Explain with the same token. Copies are cheap and share
// the state, which keeps the policy's state alive.
class ProductExplainer {
 public:
  struct Impl;  // defined inside the engine

  explicit ProductExplainer(std::shared_ptr<const Impl> impl) noexcept;

  Explanation Explain(std::string_view request_target) const;
  // The same into *out, whose storage is reused: for explaining many
  // targets.
  void Explain(std::string_view request_target, Explanation* out) const;
  // The same explanation found by matching every rule of the groups in
  // turn, without the prepared trie: slower, kept so that tests can hold
  // the trie walk against it.
  Explanation ExplainEachRule(std::string_view request_target) const;

 private:
  std::shared_ptr<const Impl> impl_;
};

struct ParseResult {
  ParseStatus status = ParseStatus::parsed;
  std::optional<Policy> policy;         // present exactly when status is parsed
  std::vector<Diagnostic> diagnostics;  // in the order found, for every status; a limit's is last
};

// ---------------------------------------------------------------------------
// Contract information: the behaviour this engine implements.

struct ContractInfo {
  std::string_view library_version;
  std::string_view contract_id;
  std::string_view contract_revision;
  std::string_view parser_revision;
  std::string_view bingbot_profile_revision;
  std::string_view adidxbot_profile_revision;
  std::string_view release_manifest_sha256;  // 64 lower-case hex digits, fixed at build time
};

// The one static record.
const ContractInfo& contract_info() noexcept;

}  // namespace rulewardbing

#endif
