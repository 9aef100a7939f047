// Internals of the compiled REP policy, shared with its tests and fuzz
// target.
#ifndef RULEWARD_REP_POLICY_DETAIL_H
#define RULEWARD_REP_POLICY_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rep/rep.h"

namespace rulewardrep {
namespace detail {

// A run of bytes in PolicyData::text.
struct Span {
  std::size_t off = 0;
  std::uint32_t len = 0;  // a value is at most a line (three times that once escaped)
};

// How much of a pattern the index settles. The literal prefix is the part
// before the first "*", or before a final "$" when there is no "*".
enum class RuleForm : std::uint8_t {
  kLiteral,   // no "*", no final "$": matches whenever the prefix does
  kExact,     // the prefix, then a final "$": the path must end with the prefix
  kOpenTail,  // the rest is only "*" (maybe a final "$"): matches whenever the prefix does
  kWildcard,  // anything else: the rest is matched from where the prefix ended
};

// An Allow or Disallow line inside a group, or the directory rule that an
// Allow for an index page implies (kept right after that Allow).
struct Rule {
  Span pattern;  // what is matched, in the policy's comparison form; its length is the priority
  Span value;    // the line's value as the parser delivered it (the pattern's own span when equal)
  std::uint32_t prefix_len;  // literal bytes at the start of the pattern
  std::int32_t line;
  std::uint32_t group;
  std::uint32_t ordinal;  // the line's place among the Allow and Disallow lines inside groups
  bool allow;
  bool derived;
  RuleForm form;
};

// A User-agent line.
struct AgentLine {
  Span value;
  std::int32_t line;
  bool star;  // a "*" group line ("*" alone or followed by a blank)
};

// A sitemap, or an unknown key with its value.
struct OtherLine {
  Span key;  // empty for a sitemap
  Span value;
  std::int32_t line;
  std::int32_t group;  // -1 outside any group
};

// A label of a usage line, its key in PolicyData::text.
struct UsageMemberSpan {
  Span key;
  UsageValue value;
};

// A Content-Usage or Content-Signal line.
struct UsageLine {
  Span value;       // the whole value as the parser delivered it
  Span path;        // as written; a kept "/" when the line has none
  Span pattern;     // the path in the policy's comparison form; its length is the priority
  Span preference;
  std::int32_t line;
  std::int32_t group;  // -1 outside any group
  std::uint32_t members_begin, members_end;  // into PolicyData::usage_members
  UsageVocabulary vocabulary;
  bool has_path;
  bool parsed;
};

// A run of User-agent lines and the rules up to the next User-agent line
// that follows a rule: the unit the matcher's group logic works on.
struct Group {
  std::uint32_t agents_begin, agents_end;
  std::uint32_t rules_begin, rules_end;
  bool star;  // one of its lines is a "*" line
};

// A lower-cased product token of the body and the groups that name it.
struct TokenEntry {
  Span key;
  std::uint32_t groups_begin, groups_end;  // into PolicyData::token_groups
};

// A node of the compact trie over the rules' literal prefixes. The label is
// the edge from the parent; children are contiguous and sorted by their
// first label byte.
struct Node {
  std::size_t label_off;
  std::uint32_t label_len;
  std::uint32_t children_begin;
  std::uint32_t rules_begin;  // into PolicyData::node_rules: rules whose prefix ends here
  std::uint32_t rules_count;
  std::uint16_t children_count;
  unsigned char first;
};

// A rule as the walk down the trie weighs it, kept beside the node where
// its prefix ends, so that a node's rules are read in one run of memory
// rather than each through the rule table.
struct NodeRule {
  std::uint32_t rule;
  std::uint32_t priority;  // the pattern's length
  std::int32_t line;
  std::uint32_t group;
  bool allow;
  RuleForm form;
};

// Wildcard rules whose literal prefix says nothing ("" or "/"), such as
// "*BOE-A-1991-24806$" or "/*.pdf$", are indexed instead by a three-byte
// piece of their literal text after the first "*": a path can only match if
// it holds every literal piece of the pattern, so only rules whose piece
// occurs in the path are tried. Each rule is keyed by its piece that is
// rarest among such rules.
constexpr std::size_t kGramBytes = 3;

struct GramEntry {
  std::uint32_t gram;                    // three bytes, first in the high bits
  std::uint32_t rules_begin, rules_end;  // into PolicyData::gram_rules
};

struct PolicyData {
  std::string text;  // every byte the policy keeps: values, keys, derived patterns, tokens
  std::vector<Rule> rules;
  std::vector<AgentLine> agents;
  std::vector<Group> groups;
  std::vector<TokenEntry> tokens;  // sorted by key
  std::vector<std::uint32_t> token_groups;
  std::vector<std::uint32_t> star_groups;
  std::vector<OtherLine> sitemaps;
  std::vector<OtherLine> unknowns;
  std::vector<UsageLine> usage;  // in body order
  std::vector<UsageMemberSpan> usage_members;
  std::vector<Node> nodes;  // nodes[0] is the root
  // The first label byte of each node, apart, so that finding a child scans
  // a few bytes rather than whole nodes.
  std::vector<unsigned char> firsts;
  std::vector<NodeRule> node_rules;
  std::vector<GramEntry> grams;
  std::vector<std::uint32_t> gram_slots;  // open addressing: index into grams + 1, 0 when free
  std::vector<std::uint32_t> gram_rules;
  std::size_t body_bytes = 0;
  UrlComparison comparison = UrlComparison::Literal;
  bool indexed = true;  // false: nodes and grams are empty, questions scan the rules
  int lines = 0;
  int rule_lines = 0;  // rules without the derived ones
  int repaired_lines = 0;

  std::string_view View(Span s) const { return std::string_view(text.data() + s.off, s.len); }
  std::size_t MemoryBytes() const;
};

// The per-query scratch space.
struct QueryState {
  std::string agent;  // the last name asked for, as given
  std::string key;    // that name lower-cased
  bool has_agent = false;
  bool specific = false;  // the last name is named by a group
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> stamp;  // stamp[g] == epoch: group g applies to the last name
  bool every_group = false;  // every group applies (a body of "*" groups alone, asked for any name)
  std::string path;
  std::string compared;  // the path in the RFC 9309 form, when that differs
  std::vector<std::size_t> positions;
  std::uint32_t url_epoch = 0;
  std::vector<std::uint32_t> tried;  // tried[r] == url_epoch: rule r was tried for this URL
  std::vector<std::uint32_t> usage_hits;  // the usage lines of the longest matching path
  std::vector<std::uint32_t> candidates;  // an explanation's matching rules, as the index finds them
  std::vector<std::uint32_t> matched_rules;  // the rule of each match an explanation lists
};

// The groups whose rules count for a name: those naming it, else the "*"
// groups. Returns whether a group names it (the matcher's specific scope).
bool SelectGroups(const PolicyData& data, std::string_view user_agent, QueryState* state);

// ExtractMatchPath into a reused buffer.
void ExtractMatchPathTo(std::string_view url, std::string* out);
// The same, saying what the path holds that a plain one does not, so that
// the matcher looks again only at paths that need it.
struct PathBytes {
  bool escapes_or_high = false;  // a "%" or a byte of 0x80 and above
  bool nul = false;              // a NUL byte
};
PathBytes ExtractMatchPathNoting(std::string_view url, std::string* out);
// The path ExtractMatchPath makes, as a view of the URL's own bytes, when
// it is one: a path that starts with "/" and holds no "%", no byte of 0x80
// and above and no NUL (what most URLs are). False for any other, which
// then needs ExtractMatchPathNoting.
bool PlainMatchPath(std::string_view url, std::string_view* path);

// The entry of a three-byte piece, or nullptr.
const GramEntry* FindGram(const PolicyData& data, std::uint32_t gram);

// The form and literal prefix length of a pattern.
RuleForm FormOf(std::string_view pattern, std::uint32_t* prefix_len);

}  // namespace detail
}  // namespace rulewardrep

#endif
