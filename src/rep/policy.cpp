// The compiled policy: one parse of a body, recorded, grouped and indexed, so
// that each question costs a walk down a trie of rule prefixes (and, for
// wildcard rules without a useful prefix, a look-up of the path's three-byte
// pieces) instead of a parse of the whole body. Explanations take the same
// walk, keeping every rule that matches rather than the best so far; the
// rule-by-rule scan of the groups that count (ExplainEachRule) stays beside
// it, for the tests to hold the walk against.
//
// Why the answers equal the matcher's: the matcher's group logic depends on
// the crawler name only through "does this User-agent line name it". A rule
// handled while the current group concerns neither "*" nor the name leaves
// both flags clear, so whether the next User-agent line resets them changes
// nothing; the groups are therefore fixed runs (User-agent lines, then the
// rules up to the next User-agent line that follows a rule), whatever the
// name. A rule goes to the specific records when its group names the crawler,
// else to the global ones when its group has a "*" line; once any group names
// the crawler, only the specific records count, for the verdict and for the
// line alike. So for each name exactly one set of groups counts: the groups
// naming it, else the "*" groups. Within that set the matcher keeps, per
// kind, the longest matching pattern and, among equal lengths, the first in
// the body, i.e. the smallest line.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "rep/detail.h"
#include "rep/policy_detail.h"
#include "rep/rep.h"

namespace rulewardrep {

namespace detail {

namespace {

constexpr std::uint32_t kNoRule = static_cast<std::uint32_t>(-1);

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsStarLine(std::string_view value) {
  return !value.empty() && value[0] == '*' && (value.size() == 1 || IsAsciiSpace(value[1]));
}

// The matcher's index-page rule: an Allow whose text from its last "/" is at
// least ten bytes and starts with "/index.htm" also allows "<up to />$".
bool IndexPageDirectory(std::string_view pattern, std::size_t* slash) {
  const std::size_t s = pattern.rfind('/');
  if (s == std::string_view::npos || pattern.size() - s < 10 ||
      pattern.compare(s, 10, "/index.htm") != 0) {
    return false;
  }
  *slash = s;
  return true;
}

// Records what the matcher would look at, in body order.
class Recorder : public ParseHandler {
 public:
  explicit Recorder(PolicyData* data) : data_(data) {}

  void OnStart() override {}
  void OnEnd() override {}

  void OnUserAgent(int line_num, std::string_view value) override {
    if (data_->groups.empty() || last_was_rule_) {
      Group g{};
      g.agents_begin = g.agents_end = static_cast<std::uint32_t>(data_->agents.size());
      g.rules_begin = g.rules_end = static_cast<std::uint32_t>(data_->rules.size());
      data_->groups.push_back(g);
      last_was_rule_ = false;
    }
    const bool star = IsStarLine(value);
    data_->agents.push_back(AgentLine{Keep(value), line_num, star});
    Group& g = data_->groups.back();
    g.agents_end = static_cast<std::uint32_t>(data_->agents.size());
    g.star = g.star || star;
  }

  void OnAllow(int line_num, std::string_view value) override { AddRule(line_num, value, true); }
  void OnDisallow(int line_num, std::string_view value) override {
    AddRule(line_num, value, false);
  }

  void OnSitemap(int line_num, std::string_view value) override {
    data_->sitemaps.push_back(OtherLine{Span{}, Keep(value), line_num, CurrentGroup()});
  }

  void OnUnknownKey(int line_num, std::string_view key, std::string_view value) override {
    const Span k = Keep(key);
    const Span v = Keep(value);
    data_->unknowns.push_back(OtherLine{k, v, line_num, CurrentGroup()});
    if (EqualsIgnoringCase(key, "content-usage")) {
      AddUsage(line_num, v, UsageVocabulary::ContentUsage);
    } else if (EqualsIgnoringCase(key, "content-signal")) {
      AddUsage(line_num, v, UsageVocabulary::ContentSignal);
    }
  }

  void OnLineMetadata(int line_num, const LineMetadata& metadata) override {
    data_->lines = line_num;
    // A preference is read only from a line that has its colon: guessing
    // where a key ends could turn a preference into its opposite.
    if (metadata.missing_colon && !data_->usage.empty() && data_->usage.back().line == line_num) {
      data_->usage_members.resize(data_->usage.back().members_begin);
      data_->usage.pop_back();
    }
    if (metadata.is_typo || metadata.missing_colon || metadata.line_too_long) {
      ++data_->repaired_lines;
    }
  }

 private:
  std::int32_t CurrentGroup() const {
    return data_->groups.empty() ? -1 : static_cast<std::int32_t>(data_->groups.size() - 1);
  }

  Span Keep(std::string_view bytes) {
    Span s{data_->text.size(), static_cast<std::uint32_t>(bytes.size())};
    data_->text.append(bytes.data(), bytes.size());
    return s;
  }

  void AddRule(int line_num, std::string_view value, bool allow) {
    // Rules before the first User-agent line belong to no group: the matcher
    // drops them for every name.
    if (data_->groups.empty()) return;
    last_was_rule_ = true;
    const auto group = static_cast<std::uint32_t>(data_->groups.size() - 1);
    Rule rule{};
    rule.value = Keep(value);
    rule.pattern = rule.value;
    // Matching, the priority and the index see the compared form; reports
    // keep the line's value.
    std::string_view compared = value;
    if (data_->comparison == UrlComparison::Rfc9309 && RfcComparableForm(value, &form_)) {
      rule.pattern = Keep(form_);
      compared = form_;
    }
    rule.form = FormOf(compared, &rule.prefix_len);
    rule.line = line_num;
    rule.group = group;
    rule.ordinal = static_cast<std::uint32_t>(data_->rule_lines++);
    rule.allow = allow;
    data_->rules.push_back(rule);
    // The matcher tries the directory rule only when the Allow itself does
    // not match; when both would match, the Allow is the longer, so keeping
    // the directory rule as a rule of its own never changes the outcome.
    std::size_t slash = 0;
    if (allow && IndexPageDirectory(compared, &slash)) {
      Rule dir = rule;
      dir.pattern = Keep(compared.substr(0, slash + 1));
      data_->text.push_back('$');
      ++dir.pattern.len;
      dir.form = FormOf(data_->View(dir.pattern), &dir.prefix_len);
      dir.derived = true;
      data_->rules.push_back(dir);
    }
    data_->groups.back().rules_end = static_cast<std::uint32_t>(data_->rules.size());
  }

  static bool EqualsIgnoringCase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (ToLowerAscii(a[i]) != lower[i]) return false;
    }
    return true;
  }

  // `value` is already kept; every span of the line points into it.
  void AddUsage(int line_num, Span value, UsageVocabulary vocabulary) {
    UsageLine u{};
    u.value = value;
    u.line = line_num;
    u.group = CurrentGroup();
    u.vocabulary = vocabulary;
    const std::string_view text = data_->View(value);
    u.has_path = !text.empty() && text[0] == '/';
    std::size_t cut = 0;
    if (u.has_path) {
      cut = std::min(text.find_first_of(" \t"), text.size());
      u.path = Span{value.off, static_cast<std::uint32_t>(cut)};
      while (cut < text.size() && (text[cut] == ' ' || text[cut] == '\t')) ++cut;
    } else {
      u.path = Keep("/");
    }
    u.preference = Span{value.off + cut, static_cast<std::uint32_t>(text.size() - cut)};
    u.pattern = u.path;
    if (data_->comparison == UrlComparison::Rfc9309 &&
        RfcComparableForm(data_->View(u.path), &form_)) {
      u.pattern = Keep(form_);
    }
    // Keys point into the preference; keep its copy's offsets (Keep above
    // may have moved the text, so view it again).
    const std::string_view preference = data_->View(u.preference);
    if (vocabulary == UsageVocabulary::ContentUsage) {
      u.parsed = ParseUsageDictionary(preference, &members_);
    } else {
      ParseContentSignal(preference, &members_);
      u.parsed = true;
    }
    u.members_begin = static_cast<std::uint32_t>(data_->usage_members.size());
    for (const UsageMember& m : members_) {
      const auto off = u.preference.off + static_cast<std::size_t>(m.key.data() - preference.data());
      data_->usage_members.push_back(
          UsageMemberSpan{Span{off, static_cast<std::uint32_t>(m.key.size())}, m.value});
    }
    u.members_end = static_cast<std::uint32_t>(data_->usage_members.size());
    data_->usage.push_back(u);
  }

  PolicyData* data_;
  bool last_was_rule_ = false;
  std::vector<UsageMember> members_;  // scratch for a preference's labels
  std::string form_;  // scratch for a pattern's compared form
};

// The lower-cased product tokens of the non-"*" User-agent lines, each with
// the groups that carry it.
void BuildTokens(PolicyData* data) {
  std::vector<std::pair<std::string, std::uint32_t>> named;
  for (std::uint32_t g = 0; g < data->groups.size(); ++g) {
    const Group& group = data->groups[g];
    if (group.star) data->star_groups.push_back(g);
    for (std::uint32_t a = group.agents_begin; a < group.agents_end; ++a) {
      if (data->agents[a].star) continue;
      std::string token(AccessMatcher::ExtractProductToken(data->View(data->agents[a].value)));
      for (char& c : token) c = ToLowerAscii(c);
      named.emplace_back(std::move(token), g);
    }
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  for (std::size_t i = 0; i < named.size();) {
    TokenEntry entry{};
    entry.key = Span{data->text.size(), static_cast<std::uint32_t>(named[i].first.size())};
    data->text += named[i].first;
    entry.groups_begin = static_cast<std::uint32_t>(data->token_groups.size());
    std::size_t j = i;
    for (; j < named.size() && named[j].first == named[i].first; ++j) {
      data->token_groups.push_back(named[j].second);
    }
    entry.groups_end = static_cast<std::uint32_t>(data->token_groups.size());
    data->tokens.push_back(entry);
    i = j;
  }
}

std::uint32_t GramAt(const char* p) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2]));
}

std::size_t GramSlot(std::uint32_t gram, std::size_t mask) {
  std::uint32_t h = gram * 0x9E3779B1u;
  h ^= h >> 15;
  return h & mask;
}

// Every three-byte piece of the literal text after the prefix: the runs
// between "*"s, without an anchoring final "$".
template <typename Fn>
void ForEachGram(std::string_view pattern, std::uint32_t prefix_len, Fn fn) {
  std::string_view rest = pattern.substr(prefix_len);
  if (!rest.empty() && rest.back() == '$') rest.remove_suffix(1);
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = rest.find('*', i);
    if (j == std::string_view::npos) j = rest.size();
    for (std::size_t k = i; k + kGramBytes <= j; ++k) fn(GramAt(rest.data() + k));
    i = j + 1;
  }
}

// Keys the wildcard rules with a prefix of at most one byte by their rarest
// piece; returns which rules went there (the trie takes the others).
std::vector<char> BuildGrams(PolicyData* data) {
  std::vector<char> by_gram(data->rules.size(), 0);
  auto pattern_of = [data](const Rule& r) { return data->View(r.pattern); };
  auto qualifies = [](const Rule& r) { return r.form == RuleForm::kWildcard && r.prefix_len <= 1; };
  std::unordered_map<std::uint32_t, std::uint32_t> counts;
  for (const Rule& r : data->rules) {
    if (!qualifies(r)) continue;
    ForEachGram(pattern_of(r), r.prefix_len, [&](std::uint32_t g) { ++counts[g]; });
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;  // (piece, rule)
  for (std::uint32_t i = 0; i < data->rules.size(); ++i) {
    const Rule& r = data->rules[i];
    if (!qualifies(r)) continue;
    bool found = false;
    std::uint32_t best = 0;
    ForEachGram(pattern_of(r), r.prefix_len, [&](std::uint32_t g) {
      if (!found || counts[g] < counts[best]) best = g;
      found = true;
    });
    if (!found) continue;  // no piece of three bytes: the trie tries it
    keyed.emplace_back(best, i);
    by_gram[i] = 1;
  }
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size();) {
    GramEntry e{keyed[i].first, static_cast<std::uint32_t>(data->gram_rules.size()), 0};
    for (; i < keyed.size() && keyed[i].first == e.gram; ++i) {
      data->gram_rules.push_back(keyed[i].second);
    }
    e.rules_end = static_cast<std::uint32_t>(data->gram_rules.size());
    data->grams.push_back(e);
  }
  if (!data->grams.empty()) {
    std::size_t size = 2;
    while (size < 2 * data->grams.size()) size *= 2;
    data->gram_slots.assign(size, 0);
    for (std::uint32_t e = 0; e < data->grams.size(); ++e) {
      std::size_t slot = GramSlot(data->grams[e].gram, size - 1);
      while (data->gram_slots[slot] != 0) slot = (slot + 1) & (size - 1);
      data->gram_slots[slot] = e + 1;
    }
  }
  return by_gram;
}

// A compact trie over the literal prefixes: sorted prefixes, split by the
// byte after their common part. Built with an explicit stack, as chains of
// nested prefixes can be as deep as the body has rules.
void BuildTrie(PolicyData* data, const std::vector<char>& by_gram) {
  struct Entry {
    std::size_t off;
    std::uint32_t len;
    std::uint32_t rule;
  };
  std::vector<Entry> entries;
  entries.reserve(data->rules.size());
  for (std::uint32_t r = 0; r < data->rules.size(); ++r) {
    const Rule& rule = data->rules[r];
    if (!by_gram[r]) entries.push_back(Entry{rule.pattern.off, rule.prefix_len, r});
  }
  const char* text = data->text.data();
  auto view = [text](const Entry& e) { return std::string_view(text + e.off, e.len); };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    const int c = view(a).compare(view(b));
    return c != 0 ? c < 0 : a.rule < b.rule;
  });
  auto byte_at = [text](const Entry& e, std::size_t depth) {
    return static_cast<unsigned char>(text[e.off + depth]);
  };

  data->nodes.push_back(Node{0, 0, 0, 0, 0, 0, 0});
  struct Work {
    std::uint32_t node;
    std::size_t lo, hi, depth;
  };
  std::vector<Work> stack{Work{0, 0, entries.size(), 0}};
  while (!stack.empty()) {
    const Work w = stack.back();
    stack.pop_back();
    std::size_t i = w.lo;
    // Sorted, the prefixes that end at this depth come first.
    const auto rules_begin = static_cast<std::uint32_t>(data->node_rules.size());
    for (; i < w.hi && entries[i].len == w.depth; ++i) {
      const Rule& rule = data->rules[entries[i].rule];
      data->node_rules.push_back(NodeRule{entries[i].rule, rule.pattern.len, rule.line, rule.group,
                                          rule.allow, rule.form});
    }
    const auto children_begin = static_cast<std::uint32_t>(data->nodes.size());
    while (i < w.hi) {
      const unsigned char c = byte_at(entries[i], w.depth);
      const auto end = static_cast<std::size_t>(
          std::upper_bound(
              entries.begin() + static_cast<std::ptrdiff_t>(i),
              entries.begin() + static_cast<std::ptrdiff_t>(w.hi), c,
              [&](unsigned char v, const Entry& e) { return v < byte_at(e, w.depth); }) -
          entries.begin());
      // Sorted, the common part of a run is that of its first and last.
      const std::string_view first = view(entries[i]), last = view(entries[end - 1]);
      std::size_t lcp = w.depth + 1;
      while (lcp < first.size() && lcp < last.size() && first[lcp] == last[lcp]) ++lcp;
      const auto child = static_cast<std::uint32_t>(data->nodes.size());
      data->nodes.push_back(
          Node{entries[i].off + w.depth, static_cast<std::uint32_t>(lcp - w.depth), 0, 0, 0, 0, c});
      stack.push_back(Work{child, i, end, lcp});
      i = end;
    }
    Node& node = data->nodes[w.node];
    node.rules_begin = rules_begin;
    node.rules_count = static_cast<std::uint32_t>(data->node_rules.size() - rules_begin);
    node.children_begin = children_begin;
    node.children_count = static_cast<std::uint16_t>(data->nodes.size() - children_begin);
  }
  data->firsts.reserve(data->nodes.size());
  for (const Node& node : data->nodes) data->firsts.push_back(node.first);
}

template <typename T>
void Fit(std::vector<T>* v) {
  v->shrink_to_fit();
}

template <typename T>
std::size_t Held(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// The best match of one kind so far: the matcher's MatchRecord plus the rule.
struct Best {
  int priority = -1;
  int line = 0;
  std::uint32_t rule = kNoRule;
};

// The path the matcher would match the URL's rules against, in the
// policy's comparison form, in the state's buffer, with scratch for the
// wildcard positions to go with it.
std::string_view PreparePath(const PolicyData& data, std::string_view url, QueryState* state) {
  std::string_view plain;
  if (PlainMatchPath(url, &plain)) {
    if (state->positions.size() < plain.size() + 1) state->positions.resize(plain.size() + 1);
    return plain;
  }
  const PathBytes seen = ExtractMatchPathNoting(url, &state->path);
  if (data.comparison == UrlComparison::Rfc9309 && seen.escapes_or_high &&
      RfcComparableForm(state->path, &state->compared)) {
    state->path.swap(state->compared);
  }
  // The matcher hands the path on as C text: it ends at a NUL byte (the
  // compared form makes none: an escaped NUL stays an escape).
  std::string_view path(state->path);
  if (seen.nul) {
    const void* nul = std::memchr(path.data(), '\0', path.size());
    path = path.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - path.data()));
  }
  if (state->positions.size() < path.size() + 1) state->positions.resize(path.size() + 1);
  return path;
}

// The matcher's verdict and matching_line() over the one scope that counts
// for the name: matches of empty patterns (priority 0) never decide the
// verdict, but they do give the line.
Verdict VerdictOf(const PolicyData& data, const Best& allow, const Best& disallow) {
  Verdict verdict;
  verdict.allowed = !(disallow.priority > allow.priority && disallow.priority > 0);
  const Best& decided = disallow.priority > allow.priority ? disallow : allow;
  verdict.line = decided.line;
  if (decided.rule != kNoRule) {
    const Rule& rule = data.rules[decided.rule];
    verdict.rule_index = static_cast<int>(rule.ordinal);
    verdict.rule = data.View(rule.value);
    verdict.via_index_rule = rule.derived;
    verdict.allow_rule = rule.allow;
  }
  return verdict;
}

Verdict RobotsTxtVerdict() {
  Verdict verdict;
  verdict.robots_txt = true;
  return verdict;
}

bool IsCrawlDelay(std::string_view key) {
  static constexpr std::string_view kWord = "crawl-delay";
  if (key.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (ToLowerAscii(key[i]) != kWord[i]) return false;
  }
  return true;
}

}  // namespace

RuleForm FormOf(std::string_view pattern, std::uint32_t* prefix_len) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    const bool anchored = !pattern.empty() && pattern.back() == '$';
    *prefix_len = static_cast<std::uint32_t>(pattern.size() - (anchored ? 1 : 0));
    return anchored ? RuleForm::kExact : RuleForm::kLiteral;
  }
  *prefix_len = static_cast<std::uint32_t>(star);
  std::string_view rest = pattern.substr(star);
  if (rest.back() == '$') rest.remove_suffix(1);
  return rest.find_first_not_of('*') == std::string_view::npos ? RuleForm::kOpenTail
                                                               : RuleForm::kWildcard;
}

// Where the path of `url` starts (npos when it has none, or when a "#"
// comes first: the target is then "/"), found in one pass over the bytes
// before it. A leading "//" starts a URL without its scheme. The authority
// follows the first "://", unless a "/", "?" or ";" comes before it (then
// there is none); the path starts at the first of those three after it.
namespace {
std::size_t PathStart(std::string_view url) {
  const std::size_t n = url.size();
  std::size_t i = (n >= 2 && url[0] == '/' && url[1] == '/') ? 2 : 0;
  bool after_scheme = false;
  for (; i < n; ++i) {
    const char c = url[i];
    if (c == '/' || c == '?' || c == ';') return i;
    if (c == '#') return std::string_view::npos;
    if (c == ':' && !after_scheme && i + 2 < n && url[i + 1] == '/' && url[i + 2] == '/') {
      after_scheme = true;
      i += 2;
    }
  }
  return std::string_view::npos;
}
}  // namespace

PathBytes ExtractMatchPathNoting(std::string_view url, std::string* out) {
  out->clear();
  PathBytes seen;
  const std::size_t path_start = PathStart(url);
  if (path_start == std::string_view::npos) {
    out->push_back('/');
    return seen;
  }
  if (url[path_start] != '/') out->push_back('/');
  // The path runs to the first "#". What it holds is gathered without a
  // branch per byte, so that the loop runs on whole vectors of bytes.
  const char* const first = url.data() + path_start;
  const std::size_t rest = url.size() - path_start;
  const void* hash = std::memchr(first, '#', rest);
  const std::size_t size = hash == nullptr ? rest : static_cast<const char*>(hash) - first;
  unsigned char high = 0, percent = 0, nul = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(first[i]);
    high |= c;
    percent |= static_cast<unsigned char>(c == '%');
    nul |= static_cast<unsigned char>(c == 0);
  }
  out->append(first, size);
  seen.escapes_or_high = percent != 0 || (high & 0x80) != 0;
  seen.nul = nul != 0;
  return seen;
}

namespace {
// The bytes that end a plain path ("#") or make it need more ("%", NUL and
// bytes of 0x80 and above): one look-up a byte, and most bytes are none.
struct PathStops {
  bool stop[256] = {};
  constexpr PathStops() {
    stop[static_cast<unsigned char>('#')] = stop[static_cast<unsigned char>('%')] = stop[0] = true;
    for (int c = 0x80; c < 256; ++c) stop[c] = true;
  }
};
constexpr PathStops kPathStops;
}  // namespace

bool PlainMatchPath(std::string_view url, std::string_view* path) {
  const std::size_t path_start = PathStart(url);
  if (path_start == std::string_view::npos || url[path_start] != '/') return false;
  std::size_t i = path_start;
  for (; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (kPathStops.stop[c]) {
      if (c != '#') return false;
      break;
    }
  }
  *path = url.substr(path_start, i - path_start);
  return true;
}

void ExtractMatchPathTo(std::string_view url, std::string* out) { ExtractMatchPathNoting(url, out); }

bool SelectGroups(const PolicyData& data, std::string_view user_agent, QueryState* state) {
  if (state->has_agent && state->agent == user_agent) return state->specific;
  state->agent.assign(user_agent.data(), user_agent.size());
  state->has_agent = true;
  if (state->stamp.size() != data.groups.size()) {
    state->stamp.assign(data.groups.size(), 0);
    state->epoch = 0;
  }
  if (++state->epoch == 0) {
    std::fill(state->stamp.begin(), state->stamp.end(), 0);
    state->epoch = 1;
  }
  // Tokens are stored lower-cased; fold the name the same way (ASCII only).
  std::string& key = state->key;
  key.assign(user_agent.data(), user_agent.size());
  for (char& c : key) c = ToLowerAscii(c);
  const auto it = std::lower_bound(
      data.tokens.begin(), data.tokens.end(), std::string_view(key),
      [&](const TokenEntry& e, std::string_view k) { return data.View(e.key) < k; });
  const bool specific = it != data.tokens.end() && data.View(it->key) == key;
  // How many groups apply, each counted once: when all do, the walk need
  // not look each rule's group up.
  std::size_t applying = 0;
  const auto mark = [&](std::uint32_t g) {
    applying += state->stamp[g] != state->epoch;
    state->stamp[g] = state->epoch;
  };
  if (specific) {
    for (std::uint32_t i = it->groups_begin; i < it->groups_end; ++i) mark(data.token_groups[i]);
  } else {
    for (std::uint32_t g : data.star_groups) mark(g);
  }
  state->every_group = applying == data.groups.size();
  state->specific = specific;
  return specific;
}

const GramEntry* FindGram(const PolicyData& data, std::uint32_t gram) {
  if (data.gram_slots.empty()) return nullptr;
  const std::size_t mask = data.gram_slots.size() - 1;
  for (std::size_t slot = GramSlot(gram, mask);; slot = (slot + 1) & mask) {
    const std::uint32_t e = data.gram_slots[slot];
    if (e == 0) return nullptr;
    if (data.grams[e - 1].gram == gram) return &data.grams[e - 1];
  }
}

std::size_t PolicyData::MemoryBytes() const {
  return sizeof(PolicyData) + text.capacity() + Held(rules) + Held(agents) + Held(groups) +
         Held(tokens) + Held(token_groups) + Held(star_groups) + Held(sitemaps) + Held(unknowns) +
         Held(usage) + Held(usage_members) + Held(nodes) + Held(firsts) + Held(node_rules) + Held(grams) + Held(gram_slots) + Held(gram_rules);
}

}  // namespace detail

void MatchPathInto(std::string_view url, std::string* out) { detail::ExtractMatchPathTo(url, out); }

std::string_view MatchPathOf(std::string_view url, std::string* buffer) {
  const std::size_t start = detail::PathStart(url);
  if (start != std::string_view::npos && url[start] == '/') {
    std::size_t end = start;
    while (end < url.size() && url[end] != '#') ++end;
    return url.substr(start, end - start);
  }
  detail::ExtractMatchPathTo(url, buffer);
  return *buffer;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// What the byte or escape at src[i] becomes, or -1 when it stays as it is;
// *width is how many bytes it takes.
int Rewrite(std::string_view src, std::size_t i, std::size_t* width) {
  const auto c = static_cast<unsigned char>(src[i]);
  *width = 1;
  if (c >= 0x80) return c;  // written as an escape
  if (c != '%' || i + 2 >= src.size()) return -1;
  const int hi = HexValue(src[i + 1]);
  const int lo = HexValue(src[i + 2]);
  if (hi < 0 || lo < 0) return -1;
  *width = 3;
  const auto octet = static_cast<unsigned char>(hi * 16 + lo);
  const bool lower_digit = (src[i + 1] >= 'a' && src[i + 1] <= 'f') ||
                           (src[i + 2] >= 'a' && src[i + 2] <= 'f');
  return IsUnreserved(octet) || lower_digit ? octet : -1;
}

}  // namespace

bool RfcComparableForm(std::string_view src, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  std::size_t width = 1;
  // Most paths and patterns are already in the form: find the first change,
  // looking closer only at a "%" or a high byte.
  for (; i < src.size(); i += width) {
    const auto c = static_cast<unsigned char>(src[i]);
    width = 1;
    if ((c == '%' || c >= 0x80) && Rewrite(src, i, &width) >= 0) break;
  }
  if (i >= src.size()) return false;
  out->assign(src.data(), i);
  for (; i < src.size(); i += width) {
    const int octet = Rewrite(src, i, &width);
    if (octet < 0) {
      out->append(src.data() + i, width);
    } else if (IsUnreserved(static_cast<unsigned char>(octet))) {
      out->push_back(static_cast<char>(octet));
    } else {
      out->push_back('%');
      out->push_back(kHex[octet >> 4]);
      out->push_back(kHex[octet & 0x0f]);
    }
  }
  return true;
}

bool IsRobotsTxtPath(std::string_view path) {
  static constexpr std::string_view kPath = "/robots.txt";
  return path.substr(0, kPath.size()) == kPath &&
         (path.size() == kPath.size() || path[kPath.size()] == '?');
}

CompiledPolicy::CompiledPolicy(std::string_view robots_body, UrlComparison comparison,
                               ParseHandler* observer, PolicyUse use)
    : data_(new detail::PolicyData) {
  detail::PolicyData& data = *data_;
  data.body_bytes = robots_body.size();
  data.comparison = comparison;
  detail::Recorder recorder(&data);
  if (observer == nullptr) {
    ParseRobotsBody(robots_body, &recorder);
  } else {
    ParseFanout both({&recorder, observer});
    ParseRobotsBody(robots_body, &both);
  }
  detail::BuildTokens(&data);
  // A policy for a few URLs is asked too few questions for the index to
  // pay for itself.
  if (use == PolicyUse::FewUrls) {
    data.indexed = false;
  } else {
    detail::BuildTrie(&data, detail::BuildGrams(&data));
  }
  data.text.shrink_to_fit();
  detail::Fit(&data.rules);
  detail::Fit(&data.agents);
  detail::Fit(&data.groups);
  detail::Fit(&data.tokens);
  detail::Fit(&data.token_groups);
  detail::Fit(&data.star_groups);
  detail::Fit(&data.sitemaps);
  detail::Fit(&data.unknowns);
  detail::Fit(&data.usage);
  detail::Fit(&data.usage_members);
  detail::Fit(&data.nodes);
  detail::Fit(&data.firsts);
  detail::Fit(&data.node_rules);
  detail::Fit(&data.grams);
  detail::Fit(&data.gram_rules);
}

CompiledPolicy::~CompiledPolicy() = default;

std::size_t CompiledPolicy::body_bytes() const { return data_->body_bytes; }
int CompiledPolicy::line_count() const { return data_->lines; }
int CompiledPolicy::group_count() const { return static_cast<int>(data_->groups.size()); }

int CompiledPolicy::rule_count() const { return data_->rule_lines; }

bool CompiledPolicy::indexed() const { return data_->indexed; }

UrlComparison CompiledPolicy::comparison() const { return data_->comparison; }

int CompiledPolicy::repaired_line_count() const { return data_->repaired_lines; }

int CompiledPolicy::usage_line_count() const { return static_cast<int>(data_->usage.size()); }

// The token entry a name finds, as SelectGroups finds it, by its place.
int CompiledPolicy::GroupSelection(std::string_view user_agent) const {
  const detail::PolicyData& data = *data_;
  std::string folded(user_agent);
  for (char& c : folded) c = detail::ToLowerAscii(c);
  const std::string_view name(folded);
  const auto entry = std::partition_point(
      data.tokens.begin(), data.tokens.end(),
      [&](const detail::TokenEntry& e) { return data.View(e.key) < name; });
  if (entry == data.tokens.end() || data.View(entry->key) != name) return -1;
  return static_cast<int>(entry - data.tokens.begin());
}

std::size_t CompiledPolicy::memory_bytes() const {
  return sizeof(CompiledPolicy) + data_->MemoryBytes();
}

PolicyQuery::PolicyQuery(const CompiledPolicy& policy)
    : data_(policy.data_.get()), state_(new detail::QueryState) {}

PolicyQuery::~PolicyQuery() = default;

namespace {

// Whether rule r, whose literal prefix the path begins with (ending at
// `depth`), matches it: what the prefix leaves open is settled here.
inline bool RestMatches(const detail::PolicyData& data, detail::QueryState& state,
                        std::string_view path, std::uint32_t r, detail::RuleForm form,
                        std::size_t depth) {
  if (form == detail::RuleForm::kExact) return depth == path.size();
  if (form != detail::RuleForm::kWildcard) return true;
  const detail::Rule& rule = data.rules[r];
  const std::string_view rest(data.text.data() + rule.pattern.off + rule.prefix_len,
                              rule.pattern.len - rule.prefix_len);
  return detail::MatchesFrom(path, depth, rest, state.positions.data());
}

// Every rule that can match the path, each met once, of whatever group
// (without the index, of the groups that count):
// `consider(r, group, allow, priority, line, form, depth)` with `depth`
// where its literal prefix ended in the path. The rules of the nodes down
// the trie along the path come first, then those keyed by a piece the path
// holds; no other rule can match.
template <typename Consider>
inline void ForEachCandidate(const detail::PolicyData& data, detail::QueryState& state,
                             std::string_view path, Consider consider) {
  const char* const text = data.text.data();
  // Without the index: the rules of the groups that count (every caller
  // turns the others' away) whose literal prefix begins the path, in body
  // order.
  if (!data.indexed) {
    const bool every_group = state.every_group;
    const detail::Rule* const rules = data.rules.data();
    for (std::uint32_t g = 0, n = static_cast<std::uint32_t>(data.groups.size()); g < n; ++g) {
      if (!every_group && state.stamp[g] != state.epoch) continue;
      const detail::Group& group = data.groups[g];
      for (std::uint32_t r = group.rules_begin; r < group.rules_end; ++r) {
        const detail::Rule& rule = rules[r];
        if (rule.prefix_len > path.size() ||
            std::memcmp(path.data(), text + rule.pattern.off, rule.prefix_len) != 0) {
          continue;
        }
        consider(r, rule.group, rule.allow, rule.pattern.len, rule.line, rule.form,
                 rule.prefix_len);
      }
    }
    return;
  }

  // Down the trie along the path: every node reached holds rules whose
  // literal prefix is a prefix of the path, and no others can match.
  const detail::Node* const nodes = data.nodes.data();
  const unsigned char* const firsts = data.firsts.data();
  const detail::NodeRule* const node_rules = data.node_rules.data();
  const detail::Node* node = nodes;
  std::size_t depth = 0;
  while (true) {
    const detail::NodeRule* nr = node_rules + node->rules_begin;
    for (const detail::NodeRule* end = nr + node->rules_count; nr != end; ++nr) {
      consider(nr->rule, nr->group, nr->allow, nr->priority, nr->line, nr->form, depth);
    }
    if (depth == path.size() || node->children_count == 0) break;
    const auto c = static_cast<unsigned char>(path[depth]);
    // The children are sorted by their first byte: a few are scanned, many
    // searched.
    const unsigned char* const lo = firsts + node->children_begin;
    const unsigned char* const hi = lo + node->children_count;
    const unsigned char* at = lo;
    if (node->children_count <= 16) {
      while (at != hi && *at < c) ++at;
    } else {
      at = std::lower_bound(lo, hi, c);
    }
    if (at == hi || *at != c) break;
    const detail::Node* child = nodes + (at - firsts);
    const std::size_t len = child->label_len;
    if (path.size() - depth < len) break;
    // The first byte is the one just found; labels are short, so the rest
    // is compared here rather than by a call.
    const char* const label = text + child->label_off;
    const char* const here = path.data() + depth;
    std::size_t k = 1;
    while (k < len && here[k] == label[k]) ++k;
    if (k < len) break;
    depth += len;
    node = child;
  }

  // The rules keyed by a piece: those whose piece occurs in the path, each
  // tried once.
  if (!data.grams.empty() && path.size() >= detail::kGramBytes) {
    if (state.tried.size() != data.rules.size()) {
      state.tried.assign(data.rules.size(), 0);
      state.url_epoch = 0;
    }
    if (++state.url_epoch == 0) {
      std::fill(state.tried.begin(), state.tried.end(), 0);
      state.url_epoch = 1;
    }
    for (std::size_t i = 0; i + detail::kGramBytes <= path.size(); ++i) {
      const detail::GramEntry* entry = detail::FindGram(data, detail::GramAt(path.data() + i));
      if (entry == nullptr) continue;
      for (std::uint32_t k = entry->rules_begin; k < entry->rules_end; ++k) {
        const std::uint32_t r = data.gram_rules[k];
        if (state.tried[r] == state.url_epoch) continue;
        state.tried[r] = state.url_epoch;
        const detail::Rule& rule = data.rules[r];
        // The prefix is "" or "/".
        if (rule.prefix_len == 1 && path[0] != text[rule.pattern.off]) continue;
        consider(r, rule.group, rule.allow, rule.pattern.len, rule.line, rule.form,
                 rule.prefix_len);
      }
    }
  }
}

// The verdict for the path PreparePath made, over the groups SelectGroups
// marked.
Verdict VerdictOfPath(const detail::PolicyData& data, detail::QueryState& state,
                      std::string_view path) {
  if (data.comparison == UrlComparison::Rfc9309 && IsRobotsTxtPath(path)) {
    return detail::RobotsTxtVerdict();
  }
  detail::Best allow, disallow;
  const bool every_group = state.every_group;
  // `priority` is the pattern's length.
  ForEachCandidate(data, state, path,
                   [&](std::uint32_t r, std::uint32_t group, bool allow_rule,
                       std::uint32_t priority, int line, detail::RuleForm form,
                       std::size_t depth) {
                     if (!every_group && state.stamp[group] != state.epoch) return;
                     detail::Best& best = allow_rule ? allow : disallow;
                     const int p = static_cast<int>(priority);
                     // Only a longer match, or an equal one from an earlier
                     // line, can change what the matcher keeps.
                     if (p < best.priority || (p == best.priority && line >= best.line)) return;
                     if (RestMatches(data, state, path, r, form, depth)) {
                       best = detail::Best{p, line, r};
                     }
                   });
  return detail::VerdictOf(data, allow, disallow);
}

// The agents, the reason and the verdict of an explanation whose matches,
// in body order, are in `out`: what the matcher keeps of them is the first
// longest match of each kind.
void FinishExplanation(const detail::PolicyData& data, const detail::QueryState& state,
                       std::string_view path, Explanation* out) {
  detail::Best allow, disallow;
  for (std::size_t k = 0; k < out->matches.size(); ++k) {
    const Explanation::MatchedRule& m = out->matches[k];
    detail::Best& best = m.allow ? allow : disallow;
    if (m.priority > best.priority) best = detail::Best{m.priority, m.line, state.matched_rules[k]};
  }
  bool any_group = false;
  for (std::uint32_t g = 0; g < data.groups.size(); ++g) {
    if (state.stamp[g] != state.epoch) continue;
    any_group = true;
    const detail::Group& group = data.groups[g];
    const int number = static_cast<int>(g) + 1;
    for (std::uint32_t a = group.agents_begin; a < group.agents_end; ++a) {
      out->agents.push_back({number, data.agents[a].line, data.View(data.agents[a].value)});
    }
  }
  out->verdict = detail::VerdictOf(data, allow, disallow);
  // The robots.txt file is allowed whatever matches; the matches are still
  // listed, to show what the rule set aside.
  if (data.comparison == UrlComparison::Rfc9309 && IsRobotsTxtPath(path)) {
    out->verdict = detail::RobotsTxtVerdict();
    out->reason = ExplainReason::RobotsTxt;
  } else if (!any_group) {
    out->reason = ExplainReason::NoGroup;
  } else if (allow.priority < 0 && disallow.priority < 0) {
    out->reason = ExplainReason::NoMatchingRule;
  } else if (std::max(allow.priority, disallow.priority) == 0) {
    out->reason = disallow.priority > allow.priority ? ExplainReason::EmptyDisallow
                                                     : ExplainReason::EmptyAllow;
  } else if (allow.priority == disallow.priority) {
    out->reason = ExplainReason::AllowWinsTie;
  } else {
    out->reason = ExplainReason::LongestMatch;
  }
}

// Rule r of the groups that count matched: listed as the matcher meets it.
void AddMatch(const detail::PolicyData& data, detail::QueryState& state, std::uint32_t r,
              Explanation* out) {
  const detail::Rule& rule = data.rules[r];
  const std::string_view pattern = data.View(rule.pattern);
  out->matches.push_back({static_cast<int>(rule.group) + 1, rule.line, rule.allow, pattern,
                          data.View(rule.value), static_cast<int>(pattern.size()), rule.derived});
  state.matched_rules.push_back(r);
}

// Starts an explanation: the groups for the name, and the path.
std::string_view StartExplanation(const detail::PolicyData& data, detail::QueryState& state,
                                  std::string_view user_agent, std::string_view url,
                                  Explanation* out) {
  out->specific = detail::SelectGroups(data, user_agent, &state);
  const std::string_view path = detail::PreparePath(data, url, &state);
  out->path.assign(path.data(), path.size());
  out->agents.clear();
  out->matches.clear();
  state.matched_rules.clear();
  return path;
}

}  // namespace

Verdict PolicyQuery::Evaluate(std::string_view user_agent, std::string_view url) {
  detail::SelectGroups(*data_, user_agent, state_.get());
  return VerdictOfPath(*data_, *state_, detail::PreparePath(*data_, url, state_.get()));
}

Explanation PolicyQuery::Explain(std::string_view user_agent, std::string_view url) {
  Explanation out;
  Explain(user_agent, url, &out);
  return out;
}

void PolicyQuery::Explain(std::string_view user_agent, std::string_view url, Explanation* out) {
  const detail::PolicyData& data = *data_;
  detail::QueryState& state = *state_;
  const std::string_view path = StartExplanation(data, state, user_agent, url, out);
  // The rules the index leaves in, matched in full, then put in body order.
  std::vector<std::uint32_t>& found = state.candidates;
  found.clear();
  const bool every_group = state.every_group;
  ForEachCandidate(data, state, path,
                   [&](std::uint32_t r, std::uint32_t group, bool, std::uint32_t, int,
                       detail::RuleForm form, std::size_t depth) {
                     if (!every_group && state.stamp[group] != state.epoch) return;
                     if (RestMatches(data, state, path, r, form, depth)) found.push_back(r);
                   });
  std::sort(found.begin(), found.end());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const std::uint32_t r = found[k];
    // The matcher tries the directory rule only when its Allow, the rule
    // just before it, missed.
    if (data.rules[r].derived && k > 0 && found[k - 1] == r - 1) continue;
    AddMatch(data, state, r, out);
  }
  FinishExplanation(data, state, path, out);
}

Explanation PolicyQuery::ExplainEachRule(std::string_view user_agent, std::string_view url) {
  const detail::PolicyData& data = *data_;
  detail::QueryState& state = *state_;
  Explanation out;
  const std::string_view path = StartExplanation(data, state, user_agent, url, &out);
  // Every rule of the groups that count, in body order, as the matcher
  // meets them.
  for (std::uint32_t g = 0; g < data.groups.size(); ++g) {
    if (state.stamp[g] != state.epoch) continue;
    const detail::Group& group = data.groups[g];
    bool source_matched = false;
    for (std::uint32_t r = group.rules_begin; r < group.rules_end; ++r) {
      const detail::Rule& rule = data.rules[r];
      // The matcher tries the directory rule only when its Allow missed.
      if (rule.derived && source_matched) continue;
      const std::string_view pattern = data.View(rule.pattern);
      const bool matched =
          rule.prefix_len <= path.size() &&
          std::memcmp(path.data(), pattern.data(), rule.prefix_len) == 0 &&
          detail::MatchesFrom(path, 0, pattern, state.positions.data());
      if (!rule.derived) source_matched = matched;
      if (matched) AddMatch(data, state, r, &out);
    }
  }
  FinishExplanation(data, state, path, &out);
  return out;
}

std::vector<InfoLine> PolicyQuery::Info(std::string_view user_agent) {
  const detail::PolicyData& data = *data_;
  detail::QueryState& state = *state_;
  const bool specific = detail::SelectGroups(data, user_agent, &state);
  std::vector<InfoLine> out;
  auto sitemap = [&](const detail::OtherLine& o) {
    out.push_back(InfoLine{o.line, o.group + 1, std::string_view(), data.View(o.value),
                           InfoLine::Kind::Sitemap, InfoLine::Scope::File});
  };
  auto unknown = [&](const detail::OtherLine& o) {
    InfoLine::Scope scope = InfoLine::Scope::NoGroup;
    if (o.group >= 0) {
      if (state.stamp[static_cast<std::size_t>(o.group)] != state.epoch) return;
      scope = specific ? InfoLine::Scope::Specific : InfoLine::Scope::Global;
    }
    const std::string_view key = data.View(o.key);
    out.push_back(InfoLine{
        o.line, o.group + 1, key, data.View(o.value),
        detail::IsCrawlDelay(key) ? InfoLine::Kind::CrawlDelay : InfoLine::Kind::Unknown, scope});
  };
  // Both lists are in body order: merge them.
  std::size_t s = 0, u = 0;
  while (s < data.sitemaps.size() || u < data.unknowns.size()) {
    if (u == data.unknowns.size() ||
        (s < data.sitemaps.size() && data.sitemaps[s].line < data.unknowns[u].line)) {
      sitemap(data.sitemaps[s++]);
    } else {
      unknown(data.unknowns[u++]);
    }
  }
  return out;
}

namespace {

// How strongly a value holds against another of a line of the same path
// length: a refusal wins, then doubt, then consent.
int UsageRank(UsageValue v) {
  switch (v) {
    case UsageValue::None:
      return 0;
    case UsageValue::Yes:
      return 1;
    case UsageValue::Unknown:
      return 2;
    case UsageValue::No:
      return 3;
  }
  return 0;
}

void Combine(UsagePreference* p, UsageValue value, int line, std::string_view rule) {
  if (UsageRank(value) <= UsageRank(p->value)) return;  // body order: the first line keeps it
  p->value = value;
  p->line = line;
  p->rule = rule;
}

// The usage lines of one vocabulary that decide for the path PreparePath
// made, over the groups SelectGroups marked: those of the longest matching
// path, in body order. Usage lines are few in any body: every one of the
// groups that count is tried.
void UsageLinesOfPath(const detail::PolicyData& data, detail::QueryState& state,
                      std::string_view path, UsageVocabulary vocabulary,
                      std::vector<std::uint32_t>* hits) {
  hits->clear();
  int best = -1;
  for (std::uint32_t i = 0; i < data.usage.size(); ++i) {
    const detail::UsageLine& u = data.usage[i];
    if (u.vocabulary != vocabulary || u.group < 0) continue;
    if (state.stamp[static_cast<std::size_t>(u.group)] != state.epoch) continue;
    const int priority = static_cast<int>(u.pattern.len);
    if (priority < best) continue;
    if (!detail::MatchesFrom(path, 0, data.View(u.pattern), state.positions.data())) continue;
    if (priority > best) hits->clear(), best = priority;
    hits->push_back(i);
  }
}

}  // namespace

UsageAnswer PolicyQuery::Usage(std::string_view user_agent, std::string_view url,
                               UsageVocabulary vocabulary) {
  UsageAnswer out;
  Usage(user_agent, url, vocabulary, &out);
  return out;
}

void PolicyQuery::Usage(std::string_view user_agent, std::string_view url,
                        UsageVocabulary vocabulary, UsageAnswer* answer) {
  const detail::PolicyData& data = *data_;
  detail::QueryState& state = *state_;
  std::vector<std::uint32_t>& hits = state.usage_hits;
  hits.clear();
  if (!data.usage.empty()) {
    detail::SelectGroups(data, user_agent, &state);
    UsageLinesOfPath(data, state, detail::PreparePath(data, url, &state), vocabulary, &hits);
  }
  UsageOfLines(vocabulary, hits, answer);
}

Verdict PolicyQuery::EvaluateWithUsage(std::string_view user_agent, std::string_view url,
                                       std::vector<std::uint32_t>* usage_hits,
                                       std::vector<std::uint32_t>* signal_hits) {
  const detail::PolicyData& data = *data_;
  detail::QueryState& state = *state_;
  usage_hits->clear();
  signal_hits->clear();
  detail::SelectGroups(data, user_agent, &state);
  const std::string_view path = detail::PreparePath(data, url, &state);
  const Verdict verdict = VerdictOfPath(data, state, path);
  if (verdict.allowed && !data.usage.empty()) {
    UsageLinesOfPath(data, state, path, UsageVocabulary::ContentUsage, usage_hits);
    UsageLinesOfPath(data, state, path, UsageVocabulary::ContentSignal, signal_hits);
  }
  return verdict;
}

void PolicyQuery::UsageOfLines(UsageVocabulary vocabulary, const std::vector<std::uint32_t>& hits,
                               UsageAnswer* answer) const {
  const detail::PolicyData& data = *data_;
  UsageAnswer& out = *answer;
  out.vocabulary = vocabulary;
  out.line = 0;
  out.priority = -1;
  out.labels.clear();
  for (std::string_view label : UsageLabels(vocabulary)) {
    out.labels.push_back(UsagePreference{label, UsageValue::None, 0, std::string_view()});
  }
  if (hits.empty()) return;
  out.priority = static_cast<int>(data.usage[hits.front()].pattern.len);
  out.line = data.usage[hits.front()].line;
  const std::size_t defined = out.labels.size();
  for (std::uint32_t h : hits) {
    const detail::UsageLine& u = data.usage[h];
    const std::string_view rule = data.View(u.value);
    if (!u.parsed) {
      for (std::size_t k = 0; k < defined; ++k) {
        Combine(&out.labels[k], UsageValue::Unknown, u.line, rule);
      }
      continue;
    }
    for (std::uint32_t m = u.members_begin; m < u.members_end; ++m) {
      const std::string_view key = data.View(data.usage_members[m].key);
      auto it = std::find_if(out.labels.begin(), out.labels.end(),
                             [&](const UsagePreference& p) { return p.label == key; });
      if (it == out.labels.end()) {
        out.labels.push_back(UsagePreference{key, UsageValue::None, 0, std::string_view()});
        it = out.labels.end() - 1;
      }
      Combine(&*it, data.usage_members[m].value, u.line, rule);
    }
  }
  const std::string_view first_rule = data.View(data.usage[hits.front()].value);
  for (UsagePreference& p : out.labels) {
    if (p.value == UsageValue::None) p.line = out.line, p.rule = first_rule;
  }
}

std::vector<UsageLineInfo> PolicyQuery::UsageLines() const {
  const detail::PolicyData& data = *data_;
  std::vector<UsageLineInfo> out;
  out.reserve(data.usage.size());
  for (const detail::UsageLine& u : data.usage) {
    UsageLineInfo info;
    info.line = u.line;
    info.group = u.group + 1;
    info.vocabulary = u.vocabulary;
    info.value = data.View(u.value);
    info.path = data.View(u.path);
    info.preference = data.View(u.preference);
    info.has_path = u.has_path;
    info.parsed = u.parsed;
    for (std::uint32_t m = u.members_begin; m < u.members_end; ++m) {
      info.members.push_back(
          UsageMember{data.View(data.usage_members[m].key), data.usage_members[m].value});
    }
    if (u.group >= 0) {
      const detail::Group& g = data.groups[static_cast<std::size_t>(u.group)];
      for (std::uint32_t a = g.agents_begin; a < g.agents_end; ++a) {
        const detail::AgentLine& agent = data.agents[a];
        info.group_agents.push_back(agent.star ? std::string_view("*")
                                               : AccessMatcher::ExtractProductToken(
                                                     data.View(agent.value)));
      }
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace rulewardrep
