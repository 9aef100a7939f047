// The REP engine: a tolerant robots.txt line parser that reports to a
// callback interface, the longest-match access matcher built on it, and a
// per-line reporting handler.
//
// Nothing here throws for any input: every byte sequence is parsed (NUL
// bytes, invalid UTF-8, lines of any length), and every URL gets a verdict.
// Only memory exhaustion surfaces, as std::bad_alloc.
#ifndef RULEWARD_REP_REP_H
#define RULEWARD_REP_REP_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rulewardrep {

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

// Receives what ParseRobotsBody finds. In one run the parser calls OnStart
// once; then for each line, in order and numbered 1, 2, 3, ... without gaps,
// at most one directive call followed by exactly one OnLineMetadata; then
// OnEnd once. The string_views point into buffers of the parse run and are
// valid only during the call: a handler that keeps text copies it.
class ParseHandler {
 public:
  // The seven flags of one line, all false at the start of each line.
  // is_empty, is_comment and has_directive exclude each other; is_typo and
  // missing_colon are only set together with has_directive.
  struct LineMetadata {
    bool is_empty = false;       // nothing left after cutting the comment and trimming; no "#"
    bool has_comment = false;    // the line held a "#"
    bool is_comment = false;     // nothing left after cutting the comment and trimming; a "#"
    bool has_directive = false;  // split into a non-empty key and a value (known key or not)
    bool is_typo = false;        // key recognised through a misspelling
    bool line_too_long = false;  // the physical line was cut at the line limit
    bool missing_colon = false;  // no ":"; split at its only run of blanks
  };

  virtual ~ParseHandler() = default;
  virtual void OnStart() = 0;
  virtual void OnEnd() = 0;
  virtual void OnUserAgent(int line_num, std::string_view value) = 0;
  virtual void OnAllow(int line_num, std::string_view value) = 0;
  virtual void OnDisallow(int line_num, std::string_view value) = 0;
  virtual void OnSitemap(int line_num, std::string_view value) = 0;
  virtual void OnUnknownKey(int line_num, std::string_view action, std::string_view value) = 0;
  virtual void OnLineMetadata(int line_num, const LineMetadata& metadata) {
    (void)line_num;
    (void)metadata;
  }
};

// What a key names. Values are fixed.
enum class KeyType : int32_t {
  UserAgent = 0,
  Sitemap = 1,
  Allow = 2,
  Disallow = 3,
  Unknown = 128,
};

// Bytes of a physical line kept in a line; the rest is dropped and the line
// is flagged line_too_long. The parse run's buffer holds one more, for the NUL.
constexpr int kMaxLineBytes = 16663;

// Reports one parse to several handlers, each call to each in turn, so that
// several accounts of a body (a compiled policy, a listing) come from one
// pass over it. The handlers must outlive it.
class ParseFanout : public ParseHandler {
 public:
  explicit ParseFanout(std::vector<ParseHandler*> handlers) : handlers_(std::move(handlers)) {}
  void OnStart() override {
    for (ParseHandler* h : handlers_) h->OnStart();
  }
  void OnEnd() override {
    for (ParseHandler* h : handlers_) h->OnEnd();
  }
  void OnUserAgent(int line_num, std::string_view value) override {
    for (ParseHandler* h : handlers_) h->OnUserAgent(line_num, value);
  }
  void OnAllow(int line_num, std::string_view value) override {
    for (ParseHandler* h : handlers_) h->OnAllow(line_num, value);
  }
  void OnDisallow(int line_num, std::string_view value) override {
    for (ParseHandler* h : handlers_) h->OnDisallow(line_num, value);
  }
  void OnSitemap(int line_num, std::string_view value) override {
    for (ParseHandler* h : handlers_) h->OnSitemap(line_num, value);
  }
  void OnUnknownKey(int line_num, std::string_view action, std::string_view value) override {
    for (ParseHandler* h : handlers_) h->OnUnknownKey(line_num, action, value);
  }
  void OnLineMetadata(int line_num, const LineMetadata& metadata) override {
    for (ParseHandler* h : handlers_) h->OnLineMetadata(line_num, metadata);
  }

 private:
  std::vector<ParseHandler*> handlers_;
};

// Parses the whole body and reports to the handler. Line breaks are LF, CR
// and CR LF (one break); a leading byte-order mark (or the part of one that
// matches) is skipped. The text after the last break is always a line of its
// own, so a body ending in a break reports a final empty line.
void ParseRobotsBody(std::string_view robots_body, ParseHandler* handler);

// Classifies a key by the word it starts with (ASCII case ignored), accepting
// a fixed set of misspellings, for which *is_typo is set. Keys of four bytes
// or fewer are Unknown. Always writes *is_typo.
KeyType ClassifyKey(std::string_view key, bool* is_typo);

// Normalises an Allow, Disallow or unknown value: bytes of 0x80 and above
// become %XX (upper-case hex), the hex digits of existing escapes are
// upper-cased, nothing else changes and nothing is decoded. Returns false
// and leaves `out` untouched when the value needs no change (the caller uses
// the input as it is, without a copy); otherwise writes the escaped value to
// `out` and returns true.
bool EscapePattern(std::string_view src, std::string* out);

// ---------------------------------------------------------------------------
// Matcher
// ---------------------------------------------------------------------------

// Ranks a pattern that matches a path; -1 when it does not match.
class MatchStrategy {
 public:
  virtual ~MatchStrategy() = default;
  virtual int AllowPriority(std::string_view path, std::string_view pattern) const = 0;
  virtual int DisallowPriority(std::string_view path, std::string_view pattern) const = 0;

  // Whether the pattern matches a prefix of the path: "*" matches any run of
  // bytes, a final "$" anchors at the end of the path, every other byte
  // (a "$" elsewhere too) matches itself exactly. Time is at most
  // proportional to path length x pattern length.
  static bool Matches(std::string_view path, std::string_view pattern);
};

// Answers whether a URL may be fetched by a crawler under a body, and which
// line decided it. One evaluation is one parse of the body; a matcher can be
// reused for any number of evaluations, each starting from a clean state.
class AccessMatcher : private ParseHandler {
 public:
  AccessMatcher();
  ~AccessMatcher() override;
  AccessMatcher(const AccessMatcher&) = delete;
  AccessMatcher& operator=(const AccessMatcher&) = delete;

  // Evaluates the URL for a crawler known by any of the names.
  bool AllowedForAgents(std::string_view robots_body, const std::vector<std::string>* user_agents,
                        const std::string& url);
  // The same for one name.
  bool AllowedForAgent(std::string_view robots_body, const std::string& user_agent,
                       const std::string& url);

  // Results of the last evaluation.
  bool disallowed() const;              // the verdict (true = disallowed)
  bool disallowed_by_specific() const;  // counting only groups that name the crawler
  bool saw_specific_group() const;      // a group named the crawler
  int matching_line() const;            // deciding line; 0 when no rule matched

  // The product token at the start of a user-agent value: the longest prefix
  // of ASCII letters, "-" and "_".
  static std::string_view ExtractProductToken(std::string_view user_agent);
  // Non-empty and only ASCII letters, "-" and "_".
  static bool IsValidProductToken(std::string_view user_agent);

  // Borrows the names and the NUL-terminated path for the next parse.
  void SetAgentsAndPath(const std::vector<std::string>* user_agents, const char* path);

 private:
  struct MatchRecord {
    int priority = -1;  // length of the matching pattern; -1 = nothing matched
    int line = 0;
  };

  void OnStart() override;
  void OnEnd() override;
  void OnUserAgent(int line_num, std::string_view value) override;
  void OnAllow(int line_num, std::string_view value) override;
  void OnDisallow(int line_num, std::string_view value) override;
  void OnSitemap(int line_num, std::string_view value) override;
  void OnUnknownKey(int line_num, std::string_view action, std::string_view value) override;
  static void Keep(MatchRecord& record, int priority, int line_num);

  MatchRecord allow_global;
  MatchRecord allow_specific;
  MatchRecord disallow_global;
  MatchRecord disallow_specific;
  bool in_global_group = false;
  bool in_specific_group = false;
  bool saw_specific_group_ = false;
  bool group_closed = false;
  const char* path = nullptr;
  const std::vector<std::string>* user_agents = nullptr;
  std::unique_ptr<MatchStrategy> match_strategy;
};

// The path a URL's rules are matched against: from the start of its path
// (the first "/", "?" or ";" after the authority) up to a "#", always
// beginning with "/". Accepts text without a scheme; nothing is decoded or
// normalised.
std::string ExtractMatchPath(const std::string& url);

// The same path, written into `out` (cleared first), for callers that cut
// many URLs with one buffer.
void MatchPathInto(std::string_view url, std::string* out);

// The same path as a view: of the URL's own bytes when the path is a run of
// them (it starts with "/"), else of `buffer`, which it is written into.
std::string_view MatchPathOf(std::string_view url, std::string* buffer);

// The lines of a body as the parser numbers them: after a byte-order mark
// (or as much of one as the body starts with), each ending at LF, CR or
// CR LF; the text after the last break is a line of its own, empty after a
// closing break. Line n is element n - 1. Lines are whole, also those the
// parser reads only the first kMaxLineBytes of. Does not throw for any
// input but std::bad_alloc.
std::vector<std::string_view> SplitLines(std::string_view body);

// ---------------------------------------------------------------------------
// Reporter
// ---------------------------------------------------------------------------

// One line as the reporter saw it.
struct ReportedLine {
  enum class TagKind : int32_t {
    Unknown = 0,      // no directive, or an unknown key not in the unsupported list
    UserAgent = 1,
    Allow = 2,
    Disallow = 3,
    Sitemap = 4,
    Unsupported = 5,  // an unknown key whose lower-cased form is a known non-REP directive
  };
  int32_t line_number = 0;
  TagKind tag = TagKind::Unknown;
  bool is_typo = false;
  ParseHandler::LineMetadata metadata;
};

// A ready-made handler that keeps one record per reported line and three
// counters. OnStart empties the records as well as the counters, so a
// reporter handed a second body describes that body alone.
class LineReporter : public ParseHandler {
 public:
  ~LineReporter() override = default;

  void OnStart() override;
  void OnEnd() override;
  void OnUserAgent(int line_num, std::string_view value) override;
  void OnAllow(int line_num, std::string_view value) override;
  void OnDisallow(int line_num, std::string_view value) override;
  void OnSitemap(int line_num, std::string_view value) override;
  void OnUnknownKey(int line_num, std::string_view action, std::string_view value) override;
  void OnLineMetadata(int line_num, const LineMetadata& metadata) override;

  // Records in ascending line order.
  const std::map<int32_t, ReportedLine>& line_records() const { return line_records_; }
  int32_t highest_line() const { return highest_line_; }
  // User-agent, Allow, Disallow and Sitemap directives.
  int32_t directive_count() const { return directive_count_; }
  // Unknown keys, whether or not they are in the unsupported list.
  int32_t unknown_action_count() const { return unknown_action_count_; }

 private:
  void RecordTag(int line_num, ReportedLine::TagKind tag);

  std::map<int32_t, ReportedLine> line_records_;
  int32_t highest_line_ = 0;
  int32_t directive_count_ = 0;
  int32_t unknown_action_count_ = 0;
};

// ---------------------------------------------------------------------------
// Compiled policy
// ---------------------------------------------------------------------------

namespace detail {
struct PolicyData;
struct QueryState;
}  // namespace detail

// How a compiled policy compares a URL's path with the patterns.
enum class UrlComparison : int32_t {
  // Byte for byte, as AccessMatcher compares: the path exactly as the URL
  // holds it, the patterns as the parser delivers them.
  Literal = 0,
  // As RFC 9309 section 2.2.2 compares: both sides are brought to one form
  // before matching (RfcComparableForm), and the path "/robots.txt" is
  // always allowed.
  Rfc9309 = 1,
};

// The form RFC 9309 compares paths and patterns in, in one pass over the
// bytes: a "%" and two hex digits (either case) that encode an unreserved
// character (A-Z a-z 0-9 - . _ ~) become that character; every other such
// escape stays an escape, its hex digits upper-cased (so "%2F" never equals
// "/"); bytes of 0x80 and above become "%XX"; every other byte, including a
// "%" not followed by two hex digits, stays as it is. One pass, not a
// fixed point: "%%341" becomes "%41", not "A", on both sides alike.
// Returns false and leaves `out` untouched when nothing changes (the caller
// uses the input); otherwise writes the form to `out` and returns true.
bool RfcComparableForm(std::string_view src, std::string* out);

// Whether a path, in the form compared, is the robots.txt file itself,
// which RFC 9309 always allows: "/robots.txt" exactly (case matters), with
// a query or without one ("/robots.txt?x=1"). "/robots.txt/x",
// "/robots.txt;x" and "/ROBOTS.TXT" are other paths.
bool IsRobotsTxtPath(std::string_view path);

// One answer of a compiled policy. In the literal comparison it is what
// AccessMatcher::AllowedForAgent and then matching_line() give for the same
// body, crawler name and URL; in the RFC 9309 comparison, what they give for
// the body and URL with every pattern and the path in the compared form,
// except that the robots.txt path is allowed by no line.
struct Verdict {
  bool allowed = true;
  int line = 0;  // the deciding line as matching_line() gives it; 0 when none
  // That line's value as the parser delivered it (escaped, so plain ASCII),
  // not the compared form; points into the policy. Empty when line is 0.
  std::string_view rule;
  // The deciding rule's index among CompiledPolicy::rule_count() rules; -1
  // when line is 0. Stable for the life of the policy.
  int rule_index = -1;
  // Decided by the directory rule ("dir/$") that an Allow for an index page
  // ("dir/index.htm...") implies; `rule` is still the Allow's own value.
  bool via_index_rule = false;
  // The deciding line is an Allow (false for a Disallow, and when line is 0):
  // an empty Disallow can decide the line of an allowed URL.
  bool allow_rule = false;
  // Allowed because the path is the robots.txt file (RFC 9309 comparison
  // only); line is 0.
  bool robots_txt = false;
};

// What a compiled policy is built for.
enum class PolicyUse : int32_t {
  // Any number of URLs: the rules are indexed, so that a question costs a
  // walk down a trie of their prefixes whatever the number of rules.
  ManyUrls = 0,
  // A few URLs per body (a survey's probe paths), for many bodies: the
  // rules are not indexed, and each question tries every rule of the groups
  // that count. A caller that asks a body at most kFewUrls questions spends
  // less on it so than on building the index (as measured on a crawl's
  // bodies, where most have a few dozen rules). The answers are the same as
  // ManyUrls gives.
  FewUrls = 1,
};
constexpr int kFewUrls = 1024;

// A body parsed once and kept for any number of questions. It owns copies of
// everything it keeps; the body itself may go away after construction.
// Construction accepts any bytes and does not throw for any input; the
// policy is immutable afterwards, so several PolicyQuery objects (one per
// thread) may read it at once. The comparison is fixed at construction:
// in the RFC 9309 form each pattern is kept in the compared form for
// matching (its length is the priority, so two spellings of one rule tie)
// beside the line's value, which verdicts and explanations report.
class CompiledPolicy {
 public:
  // `observer`, when given, is told the same parse as it runs, for a
  // caller that wants another account of the body without a second parse.
  explicit CompiledPolicy(std::string_view robots_body,
                          UrlComparison comparison = UrlComparison::Literal,
                          ParseHandler* observer = nullptr, PolicyUse use = PolicyUse::ManyUrls);
  ~CompiledPolicy();
  CompiledPolicy(const CompiledPolicy&) = delete;
  CompiledPolicy& operator=(const CompiledPolicy&) = delete;

  std::size_t body_bytes() const;  // size of the compiled body
  int line_count() const;          // lines the parser reported
  int group_count() const;         // runs of User-agent lines with the rules that follow them
  int rule_count() const;          // Allow and Disallow lines inside groups
  UrlComparison comparison() const;
  // Lines the parser had to repair: a misspelt key, a missing colon, a cut.
  int repaired_line_count() const;
  // Content-Usage and Content-Signal lines, in groups or not.
  int usage_line_count() const;
  // Which groups a crawler name reads, as a number: names with the same
  // number read the same groups, so every question about any URL gets the
  // same answer for them (verdict, line, usage). -1 when no group names it
  // (the "*" groups count, if any).
  int GroupSelection(std::string_view user_agent) const;
  // Whether the rules are indexed (unless built for a few URLs).
  bool indexed() const;
  // Bytes held by the policy's containers (capacity, not only size).
  std::size_t memory_bytes() const;

 private:
  friend class PolicyQuery;
  std::unique_ptr<detail::PolicyData> data_;
};

// Why a URL got its verdict. Values are fixed.
enum class ExplainReason : int32_t {
  NoGroup = 0,         // no group names the crawler and there is no "*" group: allowed
  NoMatchingRule = 1,  // groups apply, but none of their rules matches the path: allowed
  LongestMatch = 2,    // the longest matching pattern decided; matches of the other kind are shorter
  AllowWinsTie = 3,    // an Allow and a Disallow of the same length (above 0) match: allowed
  EmptyAllow = 4,      // only empty patterns matched, the line is an empty Allow: allowed
  EmptyDisallow = 5,   // only empty Disallow lines matched: allowed, yet the line is theirs
  RobotsTxt = 6,       // the path is the robots.txt file, always allowed (RFC 9309 comparison)
};

// The working of one verdict, for people: the same answer as
// PolicyQuery::Evaluate, with every rule of the groups that count that
// matched.
struct Explanation {
  struct AgentLine {
    int group = 0;  // 1-based number of the group among all groups of the body
    int line = 0;
    std::string_view value;
  };
  struct MatchedRule {
    int group = 0;
    int line = 0;
    bool allow = false;
    // What was compared with the path, in the policy's comparison form: for
    // the index-page rule, its "dir/$".
    std::string_view pattern;
    std::string_view value;    // the line's value as the parser delivered it
    int priority = 0;          // the compared pattern's length
    bool via_index_rule = false;
  };
  // The groups that count name the crawler ("specific"); else they are the
  // "*" groups ("global").
  bool specific = false;
  std::string path;  // what the patterns were matched against, in the compared form
  std::vector<AgentLine> agents;      // the User-agent lines of the groups that count
  std::vector<MatchedRule> matches;   // their rules that matched, in body order
  Verdict verdict;
  ExplainReason reason = ExplainReason::NoGroup;
};

// A line of the body beside the rules: a sitemap, a crawl delay, another
// unknown key.
struct InfoLine {
  enum class Kind : int32_t { Sitemap = 0, CrawlDelay = 1, Unknown = 2 };
  enum class Scope : int32_t {
    File = 0,      // sitemaps: for every crawler, wherever they stand
    Specific = 1,  // in a group naming the crawler
    Global = 2,    // in a "*" group, when no group names the crawler
    NoGroup = 3,   // before the first User-agent line
  };
  int line = 0;
  int group = 0;             // 1-based; 0 for none
  std::string_view key;      // as written; empty for a sitemap
  std::string_view value;    // as the parser delivered it
  Kind kind = Kind::Unknown;
  Scope scope = Scope::File;
};

// ---------------------------------------------------------------------------
// Usage preferences
// ---------------------------------------------------------------------------

// Two kinds of line state what a crawler may do with what it fetches. Both
// are read as rules of the group they stand in: the groups selected for a
// crawler are the same as for Allow and Disallow (groups naming it, else
// the "*" groups), and a line before the first User-agent line counts for
// no crawler. Such a line never opens or closes a group, so the Allow and
// Disallow verdicts are exactly what they are without it.
//
// The key is matched exactly, ASCII case ignored ("content-usage",
// "CONTENT-USAGE"); no misspelling is accepted and a line without its
// colon is not read: a misread preference states the opposite of what the
// site meant, which a missing preference does not.
//
// The value, as the parser delivers it (comment cut, blanks trimmed), is a
// path and a preference when it starts with "/": the path runs to the
// first space or tab, the preference is the rest with blanks skipped.
// Otherwise the whole value is the preference, for the path "/". Paths are
// compared as the policy compares Allow and Disallow patterns ("*", a final
// "$", the same comparison form); the longest matching path (its compared
// length) decides, and every line of that length counts: per label "n"
// wins over an unknown value, which wins over "y". Shorter lines say
// nothing once a longer one matches, also for labels the longer one does
// not state. Body order has no meaning.
enum class UsageVocabulary : int32_t {
  // "Content-Usage:": a Structured Fields dictionary (RFC 9651), labels
  // "train-ai" and "search" with the tokens y or n.
  ContentUsage = 0,
  // "Content-Signal:": comma-separated key=value pairs, keys "search",
  // "ai-input" and "ai-train" with the values yes or no.
  ContentSignal = 1,
};

enum class UsageValue : int32_t {
  None = 0,     // nothing stated for the label
  Yes = 1,      // y, or yes
  No = 2,       // n, or no
  Unknown = 3,  // another value, or a line whose dictionary does not parse
};

// One label of a preference as written: `key` points into the parsed text.
struct UsageMember {
  std::string_view key;
  UsageValue value = UsageValue::Unknown;
};

// Parses a Content-Usage preference as a Structured Fields dictionary:
// members "key=value" or a bare "key" (a true boolean) separated by commas
// with optional blanks (space, tab) around them; keys start with a
// lower-case letter or "*" and go on with lower-case letters, digits, "_",
// "-", "." and "*"; values are any bare item or inner list, with any
// parameters (";a=1"), which are read and ignored. The tokens y and n are
// the label's answer; every other value, and a bare key, is Unknown. A
// repeated key keeps its place and takes its last value. Empty text is an
// empty dictionary. Returns false (and leaves *members empty) when the
// text is not a dictionary: an upper-case letter in a key, a trailing
// comma, an unclosed string.
bool ParseUsageDictionary(std::string_view text, std::vector<UsageMember>* members);

// Parses a Content-Signal preference: pairs separated by commas, each
// "key=value" with blanks (space, tab) around either side dropped; the
// values yes and no (exactly so) are the answer, every other value, and a
// key without "=", is Unknown; empty pairs and pairs with an empty key are
// skipped; a repeated key keeps its place and takes its last value. Keys
// are kept as written. Never fails.
void ParseContentSignal(std::string_view text, std::vector<UsageMember>* members);

// The labels each vocabulary defines, in the order answers list them.
const std::vector<std::string_view>& UsageLabels(UsageVocabulary vocabulary);

// A Content-Usage or Content-Signal line as the policy read it.
struct UsageLineInfo {
  int line = 0;
  int group = 0;  // 1-based; 0 before the first User-agent line
  UsageVocabulary vocabulary = UsageVocabulary::ContentUsage;
  std::string_view value;       // the whole value as the parser delivered it
  std::string_view path;        // as written; "/" when the line has none
  std::string_view preference;  // the text after the path
  bool has_path = false;
  bool parsed = true;  // false: the dictionary does not parse
  std::vector<UsageMember> members;  // keys point into the policy
  // The crawlers the line's group names: each User-agent line's product
  // token, "*" for a "*" line; empty outside any group.
  std::vector<std::string_view> group_agents;
};

// One label of an answer.
struct UsagePreference {
  std::string_view label;
  UsageValue value = UsageValue::None;
  // The line whose statement won for this label; for a label the deciding
  // lines do not state, the first deciding line; 0 when no line matched.
  int line = 0;
  std::string_view rule;  // that line's whole value; empty when line is 0
};

// The preference of one vocabulary for a crawler and URL.
struct UsageAnswer {
  UsageVocabulary vocabulary = UsageVocabulary::ContentUsage;
  int line = 0;       // the first deciding line; 0 when no line matched
  int priority = -1;  // the deciding path's compared length; -1 when none
  // The labels the vocabulary defines, in UsageLabels order, then those the
  // deciding lines state besides, in order of their first statement.
  std::vector<UsagePreference> labels;
};

// Asks a compiled policy questions. Holds the scratch space of a query (the
// path, the wildcard positions, the groups that apply to the last crawler
// name), so that after warming up no question allocates. Borrows the policy,
// which must outlive it. One PolicyQuery per thread.
class PolicyQuery {
 public:
  explicit PolicyQuery(const CompiledPolicy& policy);
  ~PolicyQuery();
  PolicyQuery(const PolicyQuery&) = delete;
  PolicyQuery& operator=(const PolicyQuery&) = delete;

  // The verdict for one crawler name and URL. Names repeat, so the groups
  // that apply to the last name are kept until another name comes.
  Verdict Evaluate(std::string_view user_agent, std::string_view url);

  // The same verdict with its working: the groups that count, every rule of
  // theirs that matched, and why the deciding one decided.
  Explanation Explain(std::string_view user_agent, std::string_view url);
  // The same into *out, whose storage is reused: for explaining many URLs.
  void Explain(std::string_view user_agent, std::string_view url, Explanation* out);
  // The same explanation found without the index, by trying every rule of
  // the groups that count one by one: slower, kept so that tests can hold
  // the indexed walk against it.
  Explanation ExplainEachRule(std::string_view user_agent, std::string_view url);

  // Every sitemap, and the crawl delays ("Crawl-delay" in any case) and other
  // unknown keys of the groups that count for the name (the groups its
  // verdicts come from) and of no group; lines of other groups are left out.
  // In body order.
  std::vector<InfoLine> Info(std::string_view user_agent);

  // The preference of one vocabulary for a crawler name and URL, whatever
  // the verdict: a caller that honours the verdict first asks Evaluate.
  UsageAnswer Usage(std::string_view user_agent, std::string_view url, UsageVocabulary vocabulary);
  // The same into *out, whose label storage is reused: after warming up a
  // question allocates nothing.
  void Usage(std::string_view user_agent, std::string_view url, UsageVocabulary vocabulary,
             UsageAnswer* out);

  // The verdict for a crawler name and URL and, when it allows the URL, the
  // usage lines that decide each vocabulary (Content-Usage into
  // *usage_hits, Content-Signal into *signal_hits): indices among the
  // body's usage lines in body order, all of the longest matching path;
  // empty when the verdict disallows or no line matches. The URL is read
  // once for the three answers, which are those of Evaluate and Usage.
  Verdict EvaluateWithUsage(std::string_view user_agent, std::string_view url,
                            std::vector<std::uint32_t>* usage_hits,
                            std::vector<std::uint32_t>* signal_hits);
  // The preference of a vocabulary whose deciding lines are `hits`, as
  // EvaluateWithUsage gives them: Usage's answer for the same question.
  // It depends on nothing else, so a caller may keep it for the next URL
  // that the same lines decide.
  void UsageOfLines(UsageVocabulary vocabulary, const std::vector<std::uint32_t>& hits,
                    UsageAnswer* out) const;

  // Every Content-Usage and Content-Signal line of the body, in body order,
  // whichever group it stands in.
  std::vector<UsageLineInfo> UsageLines() const;

 private:
  const detail::PolicyData* data_;
  std::unique_ptr<detail::QueryState> state_;
};

// ---------------------------------------------------------------------------
// Directive listing
// ---------------------------------------------------------------------------

// One directive as the parser reported it, with its key as written.
struct ListedDirective {
  int line = 0;
  KeyType type = KeyType::Unknown;
  std::string key;    // trimmed, as written ("useragent", "Crawl-delay", ...)
  std::string value;  // as the parser delivered it (escaped for Allow, Disallow, unknown)
};

// Every directive of the body in order, one per line at most.
std::vector<ListedDirective> ListDirectives(std::string_view robots_body);

// A handler that lists the directives of the parse it is told into `out`,
// as ListDirectives does, for a caller that parses the body itself (for
// another account at the same time). `body` is the parsed body.
std::unique_ptr<ParseHandler> NewDirectiveLister(std::string_view body,
                                                 std::vector<ListedDirective>* out);

}  // namespace rulewardrep

#endif  // RULEWARD_REP_REP_H
