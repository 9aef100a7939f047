// rulewardyandex: robots.txt read the way the Yandex crawlers read it.
//
//   rulewardyandex::ParseResult parsed = rulewardyandex::Policy::Parse(body);
//   rulewardyandex::CheckedEvaluation r =
//       parsed.policy.EvaluateChecked("Yandex", "/catalog/page?x=1");
//   if (r.status == rulewardyandex::EvaluationStatus::evaluated) { ... }
//
// A body is parsed once into an immutable policy that answers any number of
// (crawler, request target) questions. Bodies, names, patterns and targets
// are byte strings: nothing is decoded, and comparisons that ignore case fold
// only the ASCII letters A to Z.
//
// The reading in short:
//   * a line feed ends a line (a carriage return right before it is dropped);
//     a '#' starts a comment wherever it stands;
//   * the directives are User-agent, Allow, Disallow, Sitemap, Clean-param
//     and Crawl-delay (field names compared ignoring ASCII case, written
//     exactly, colon right after the name); every other field is reported and
//     ignored, Host included; Crawl-delay is reported and ignored;
//   * consecutive User-agent lines share one group; a User-agent line after an
//     Allow or Disallow starts the next group; every group naming a crawler is
//     merged, and the "*" groups are read only by Yandex and only when no
//     group names it;
//   * patterns are matched from the first byte of the target with '*' (any
//     run of bytes) and a final '$' (end of target); the rule with the most
//     bytes other than '*' and the final '$' decides, Allow winning a tie and
//     the earlier line winning a further tie; an empty Disallow counts as an
//     Allow of one byte that matches every target.
//
// Supported crawlers: "Yandex" and "YandexAdditionalBot" (ASCII case ignored,
// nothing else accepted: no prefix, no version suffix, no blanks).
//
// No operation throws for any input; only running out of memory propagates
// (as std::bad_alloc). Policies are immutable and may be evaluated from
// several threads at once.
#ifndef RULEWARD_YANDEX_YANDEX_H
#define RULEWARD_YANDEX_YANDEX_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rulewardyandex {

// ---------------------------------------------------------------------------
// Records of a parsed body

// One non-empty Sitemap line. The URL is the value as written (comment and
// surrounding blanks removed); it is not validated.
struct SitemapEntry {
  std::uint64_t line_number;
  std::string url;
};

// One Clean-param line written as "p1&p2&... [/path-prefix]".
struct CleanParamRule {
  std::uint64_t line_number;
  std::vector<std::string> parameters;  // one or more, each non-empty
  std::optional<std::string> path;      // begins with '/', holds no blank
};

enum class DiagnosticSeverity : std::int32_t {
  warning = 0,  // the line was read but has no effect
  error = 1,    // the line was rejected and left out
};

enum class DiagnosticCode : std::int32_t {
  invalid_line = 0,             // no colon, or nothing before it
  rule_without_user_agent = 1,  // Allow/Disallow with no group open
  empty_user_agent = 2,         // User-agent with an empty value
  invalid_value = 3,            // bad Allow/Disallow pattern, empty Sitemap,
                                // Clean-param not in canonical syntax
  unsupported_directive = 4,    // a field that is not read (Host included)
  ignored_directive = 5,        // Crawl-delay, whatever its value
};

// A problem found in a body. A line gives at most one diagnostic. The column
// is 1-based, in bytes: where the line's content starts, or where its value
// starts for problems of the value. Messages are fixed texts in static
// storage (so a diagnostic costs no allocation and its message stays valid
// for the life of the program):
//   invalid_line             "line is not a valid directive"
//   rule_without_user_agent  "access rule has no preceding user-agent"
//   empty_user_agent         "user-agent value is empty"
//   invalid_value            "access rule must be empty or begin with '/' or '*'"
//                            "sitemap value is empty"
//                            "clean-param value does not use canonical syntax"
//   unsupported_directive    "directive is not supported"
//   ignored_directive        "crawl-delay is ignored"
struct Diagnostic {
  DiagnosticSeverity severity;
  DiagnosticCode code;
  std::uint64_t line_number;
  std::uint64_t column;
  std::string_view message;
};

// A Crawl-delay line: read, reported by an ignored_directive diagnostic,
// and given no effect.
struct CrawlDelayLine {
  std::uint64_t line_number;
  std::string value;  // as written (comment and surrounding blanks removed)
};

// ---------------------------------------------------------------------------
// Results of evaluation

enum class AccessRuleKind : std::int32_t {
  allow = 0,
  disallow = 1,
};

enum class AccessDecision : std::uint8_t {
  disallow = 0,
  allow = 1,
};

enum class DecisionSource : std::int32_t {
  rule_allow = 0,                // an Allow rule decided
  rule_disallow = 1,             // a Disallow rule decided
  effective_empty_disallow = 2,  // an empty Disallow decided: allowed
  default_allow = 3,             // no rule decided: allowed
};

// The rule that decided: its line, its kind and a copy of its pattern (empty
// for an empty Disallow).
struct MatchedRule {
  std::uint64_t line_number;
  AccessRuleKind kind;
  std::string pattern;
};

struct AccessEvaluation {
  AccessDecision decision;
  DecisionSource source;
  std::optional<MatchedRule> matched;  // absent exactly for default_allow
};

enum class EvaluationStatus : std::int32_t {
  evaluated = 0,               // the evaluation is engaged
  invalid_request_target = 1,  // the target is empty or does not begin with '/'
  unsupported_crawler = 2,     // the crawler is neither Yandex nor
                               // YandexAdditionalBot (checked first)
};

struct CheckedEvaluation {
  EvaluationStatus status;
  std::optional<AccessEvaluation> evaluation;  // engaged exactly when evaluated
};

// The same answer as a CheckedEvaluation, copying nothing: `pattern` views
// the policy's state and stays valid while anything sharing that state
// lives. `rule` numbers the deciding rule among the rules the crawler reads
// (0 to CrawlerPolicy::rule_count() - 1), so that a caller can keep data per
// rule; it is kNoRule when no rule decided. Fields after `status` are
// meaningful only when the status is evaluated.
struct CheckedDecision {
  static constexpr std::uint32_t kNoRule = 0xFFFFFFFFu;

  EvaluationStatus status = EvaluationStatus::evaluated;
  AccessDecision decision = AccessDecision::allow;
  DecisionSource source = DecisionSource::default_allow;
  std::uint32_t rule = kNoRule;
  std::uint64_t line_number = 0;  // 0 when no rule decided
  AccessRuleKind kind = AccessRuleKind::allow;
  std::string_view pattern;
};

// Why a request got its answer (Policy::Explain).
enum class ExplainReason : std::int32_t {
  longest_match = 0,           // the matching rule with the most specific pattern decided
  allow_wins_tie = 1,          // an Allow and a Disallow of the same specificity matched
  empty_disallow = 2,          // an empty Disallow decided: allowed
  no_matching_rule = 3,        // groups apply but none of their rules matched: allowed
  no_group = 4,                // no group applies to the crawler: allowed
  unsupported_crawler = 5,     // not evaluated (see EvaluationStatus)
  invalid_request_target = 6,  // not evaluated (see EvaluationStatus)
};

// One request explained: its answer, the User-agent lines of the groups
// whose rules the crawler read, and every one of those rules that matched
// the target. The views are into the policy's state and stay valid while
// anything sharing it lives.
struct Explanation {
  struct AgentLine {
    std::uint64_t group;  // 1-based position of the group in the body
    std::uint64_t line_number;
    std::string_view value;
  };
  struct MatchLine {
    std::uint64_t line_number;
    AccessRuleKind kind;
    std::string_view pattern;   // empty for an empty Disallow
    std::uint64_t specificity;  // what the decision compares (1 for an empty Disallow)
    bool decides;
  };

  CheckedEvaluation evaluation;  // as EvaluateChecked gives it
  ExplainReason reason = ExplainReason::no_group;
  std::vector<AgentLine> agents;   // in line order
  std::vector<MatchLine> matches;  // in line order
};

// The physical lines of a body as this engine cuts them: at each line feed,
// a carriage return right before it dropped; no empty last line after a
// final line feed. Line n of a diagnostic or a rule is element n - 1.
std::vector<std::string_view> SplitLines(std::string_view body);

// The crawler names this engine reads robots.txt for, in their usual
// spelling, and whether a name is one of them (ASCII case ignored, nothing
// else accepted). Views into static storage.
std::vector<std::string_view> SupportedCrawlers();
bool SupportsCrawler(std::string_view name) noexcept;

// ---------------------------------------------------------------------------
// The policy

struct ParseResult;
class CrawlerPolicy;
class CrawlerExplainer;

// One parsed body. A handle on shared, immutable state: copies are cheap (one
// atomic increment) and share the state, which lives until the last copy is
// destroyed. There is no default constructor.
class Policy {
 public:
  struct Impl;  // the parsed representation; defined with the engine internals

  // Parses any byte sequence; problems become diagnostics of the result.
  static ParseResult Parse(std::string_view body);

  explicit Policy(std::shared_ptr<const Impl> impl);

  // Decides (crawler, target), or says why it did not.
  CheckedEvaluation EvaluateChecked(std::string_view crawler, std::string_view target) const;

  // As EvaluateChecked, but a request that cannot be evaluated (unsupported
  // crawler, unusable target) is allowed by default_allow.
  AccessEvaluation Evaluate(std::string_view crawler, std::string_view target) const;

  // The policy as one crawler name reads it, for asking many targets: see
  // CrawlerPolicy. The result shares this policy's state.
  CrawlerPolicy ForCrawler(std::string_view crawler) const;

  // Decides as EvaluateChecked does, and says why. For explaining many
  // requests of one crawler, ExplainerFor() works out once what this works
  // out for every request.
  Explanation Explain(std::string_view crawler, std::string_view target) const;
  CrawlerExplainer ExplainerFor(std::string_view crawler) const;

  // The references stay valid while any policy sharing this state exists.
  // Host lines are not recorded: they only give an unsupported_directive
  // diagnostic.
  const std::vector<SitemapEntry>& sitemaps() const;
  const std::vector<CleanParamRule>& clean_params() const;
  const std::vector<CrawlDelayLine>& crawl_delays() const;

 private:
  std::shared_ptr<const Impl> impl;
};

struct ParseResult {
  Policy policy;
  std::vector<Diagnostic> diagnostics;  // in line order
};

// A body read for verdicts alone: only the groups a supported crawler can
// read (those naming "*", Yandex or YandexAdditionalBot), with their tokens
// and rules. Its crawler policies answer exactly as Policy::ForCrawler's do
// on the same body, while a body mostly made of other crawlers' groups,
// comments or other fields costs little memory: no diagnostics, sitemaps,
// Clean-param rules or Crawl-delay lines are kept. A handle on shared,
// immutable state, like Policy.
class AccessPolicy {
 public:
  static AccessPolicy Read(std::string_view body);

  CrawlerPolicy ForCrawler(std::string_view crawler) const;

 private:
  explicit AccessPolicy(std::shared_ptr<const Policy::Impl> impl);

  std::shared_ptr<const Policy::Impl> impl_;
};

// One policy read for one crawler name. Everything that depends only on the
// body and the name is worked out once, when it is made: the crawler's
// profile, the rules of its groups and their order of precedence, and which
// rules could match at all given the second byte of a target. An evaluation
// then matches patterns in order of precedence and stops at the first that
// matches. The answers are always those of Policy::EvaluateChecked and
// Policy::Evaluate with the same name. Copies are cheap and share the state,
// which keeps the policy's state alive.
class CrawlerPolicy {
 public:
  struct Impl;  // defined with the engine internals

  explicit CrawlerPolicy(std::shared_ptr<const Impl> impl);

  // Allocates nothing.
  CheckedDecision Decide(std::string_view target) const noexcept;
  CheckedEvaluation EvaluateChecked(std::string_view target) const;
  AccessEvaluation Evaluate(std::string_view target) const;

  // False when the name is neither Yandex nor YandexAdditionalBot: every
  // target is then unsupported_crawler.
  bool supported() const noexcept;
  // The number of rules the crawler reads (the range of CheckedDecision::rule).
  std::size_t rule_count() const noexcept;

 private:
  std::shared_ptr<const Impl> impl_;
};

// Policy::Explain for one crawler name and any number of targets: the
// crawler's groups are selected and its rules prepared once, and only the
// rules a target can match are tried. The explanations are those of
// Policy::Explain with the same name. Copies are cheap and share the state,
// which keeps the policy's state alive.
class CrawlerExplainer {
 public:
  struct Impl;  // defined with the engine internals

  explicit CrawlerExplainer(std::shared_ptr<const Impl> impl);

  Explanation Explain(std::string_view target) const;
  // The same into *out, whose storage is reused: for explaining many
  // targets.
  void Explain(std::string_view target, Explanation* out) const;
  // The same explanation found by matching every rule the crawler reads in
  // turn, without the keys and first bytes that refuse most of them:
  // slower, kept so that tests can hold the indexed path against it.
  Explanation ExplainEachRule(std::string_view target) const;

 private:
  std::shared_ptr<const Impl> impl_;
};

// ---------------------------------------------------------------------------
// Identity

struct LibraryVersion {
  std::uint32_t major;    // 0
  std::uint32_t minor;    // 2
  std::uint32_t patch;    // 0
  std::string_view text;  // "0.2.0"
};

// Views into static storage.
struct CompatibilityProfileIdentity {
  std::string_view library_version;          // "0.2.0"
  std::string_view profile_id;               // "yandex-0.1.0"
  std::string_view source_revision;          // 40 lower-case hex digits
  std::string_view release_manifest_sha256;  // 64 lower-case hex digits
  std::string_view parser_revision;          // same as source_revision
};

// Constants; neither allocates.
LibraryVersion version();
CompatibilityProfileIdentity compatibility_profile_identity();

}  // namespace rulewardyandex

#endif
