// Crawler profiles, rule selection, pattern matching and the decision.

#include <algorithm>
#include <array>
#include <cstring>

#include "detail.h"

namespace rulewardyandex {
namespace detail {

namespace {

// Decides whether a named crawler may fetch a request target, and explains the decision. A direct
// path selects the crawler's groups, collects their rules and scans them all for the best match. A
// prepared path does the selection once, sorts the rules by precedence, indexes them by the second
// byte of a target, and then stops at the first match. Both paths share group selection, pattern
// matching and specificity, but each has its own code for precedence, so a change to the tie rules
// must be made in both. Explanations take the prepared decision first and then gather every rule
// that matched.
constexpr std::string_view kEmpty = {};
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// SelectGroups compares tokens with these spellings, while ParseCrawlerProfile holds its own
// copies of them. The two must agree, or a crawler would be accepted and then find none of its
// groups.
std::string_view CanonicalName(CrawlerProfile profile) {
  return profile == CrawlerProfile::yandex ? std::string_view("Yandex")
                                           : std::string_view("YandexAdditionalBot");
}

bool Names(const Group& group, std::string_view name) {
  for (const CrawlerToken& token : group.tokens) {
    if (EqualsIgnoreAsciiCase(token.value, name)) return true;
  }
  return false;
}

bool NamesStar(const Group& group) {
  for (const CrawlerToken& token : group.tokens) {
    if (token.value == "*") return true;
  }
  return false;
}

// Leftmost occurrence of `needle` (non-empty) in `hay`, by Knuth-Morris-Pratt
// so that hostile patterns such as "*aaaaaaab*" stay linear in the target.
template <typename Table>
std::size_t KmpFind(std::string_view hay, std::string_view needle, Table& fail) {
  const std::size_t m = needle.size();
  // fail[i] is the length of the longest proper prefix of the needle that also ends at i. For
  // "aab" the table is 0, 1, 0.
  fail[0] = 0;
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  // k is how many needle bytes match up to hay[i]; a mismatch shortens k and never moves i back.
  // Finding "aab" in "aaab", the third 'a' drops k from 2 to 1 and raises it to 2 again, then 'b'
  // completes the match at 3 + 1 - 3 = 1.
  for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == m) return i + 1 - m;
  }
  return kNotFound;
}

std::size_t FindPiece(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return kNotFound;
  if (needle.size() == 1) {
    const void* at = std::memchr(hay.data(), needle[0], hay.size());
    return at == nullptr ? kNotFound
                         : static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
  }
  // Most pieces are short: keep their failure table off the heap.
  constexpr std::size_t kSmall = 64;
  if (needle.size() <= kSmall) {
    // Left uninitialised on purpose: KmpFind writes each entry before it reads it, and only the
    // first needle.size() entries are used.
    std::array<std::size_t, kSmall> fail;
    return KmpFind(hay, needle, fail);
  }
  std::vector<std::size_t> fail(needle.size());
  return KmpFind(hay, needle, fail);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // Equal lengths are required, so "Yandex/3.0" is not "Yandex". Bytes outside A to Z compare
  // exactly, whatever the locale.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<CrawlerProfile> ParseCrawlerProfile(std::string_view name) {
  if (EqualsIgnoreAsciiCase(name, "Yandex")) return CrawlerProfile::yandex;
  if (EqualsIgnoreAsciiCase(name, "YandexAdditionalBot")) {
    return CrawlerProfile::yandex_additional_bot;
  }
  return std::nullopt;
}

bool SelectableToken(std::string_view value) {
  return value == "*" || ParseCrawlerProfile(value).has_value();
}

// Returns pointers into the caller's groups, in body order, so the groups must outlive the result.
// The result is empty when no group applies.
std::vector<const Group*> SelectGroups(Slice<Group> groups, CrawlerProfile profile) {
  const std::string_view name = CanonicalName(profile);
  bool named = false;
  // This needs a pass of its own: a group naming the crawler may stand after a star group, which
  // must then be left out.
  for (const Group& group : groups) {
    if (Names(group, name)) {
      named = true;
      break;
    }
  }
  // A group naming the crawler keeps the star groups out even when it has
  // no rules; YandexAdditionalBot never reads star groups.
  const bool star_fallback = profile == CrawlerProfile::yandex && !named;

  std::vector<const Group*> out;
  for (const Group& group : groups) {
    // One test per group keeps a group that names both "*" and the crawler, or the crawler twice,
    // from being added twice.
    if (Names(group, name) || (star_fallback && NamesStar(group))) out.push_back(&group);
  }
  return out;
}

// The position of a rule in this list is the number PrepareCrawler gives it, so both must walk
// groups and rules in the same order and count every rule.
std::vector<AccessRuleView> SelectAccessRules(Slice<Group> groups, CrawlerProfile profile) {
  std::vector<AccessRuleView> out;
  for (const Group* group : SelectGroups(groups, profile)) {
    for (const AccessRule& rule : group->rules) {
      out.push_back(AccessRuleView{rule.line_number, rule.kind, rule.pattern});
    }
  }
  return out;
}

// Fixes the text before the first '*' at the start of the target and, if anchored, the text after
// the last '*' at its end, then looks for the remaining pieces in order between them. For
// "/a*b*c$" and "/aXbYc", the prefix leaves pos at 2, the suffix "c" leaves end at 5, and "b" is
// found within "XbY".
bool AccessPatternMatches(std::string_view pattern, std::string_view target) {
  // An empty pattern matches nothing here; callers handle an empty Disallow themselves before or
  // beside this call.
  if (pattern.empty()) return false;
  // Only a final '$' is an anchor. In "/a$b" it is an ordinary byte.
  const bool anchored = pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);

  const std::size_t first_star = pattern.find('*');
  if (first_star == std::string_view::npos) {
    return anchored ? target == pattern : StartsWith(target, pattern);
  }

  // [pos, end) is the part of the target still open to the middle pieces.
  std::size_t pos = 0;
  std::size_t end = target.size();
  std::size_t middle_begin = 0;
  std::size_t middle_end = pattern.size();
  if (first_star > 0) {
    const std::string_view prefix = pattern.substr(0, first_star);
    if (!StartsWith(target, prefix)) return false;
    pos = prefix.size();
    middle_begin = first_star;
  }
  // When a '*' stands right before the '$', as in "/a*$", the star takes the rest of the target
  // and there is no suffix to compare.
  if (anchored && pattern.back() != '*') {
    // With a single star, last_star equals first_star, so the middle becomes empty and the loop
    // below does not run.
    const std::size_t last_star = pattern.rfind('*');
    const std::string_view suffix = pattern.substr(last_star + 1);
    // The suffix may not overlap the prefix.
    if (end - pos < suffix.size()) return false;
    // The length test before this keeps the offset at or after pos: "/ab*b$" refuses "/ab", whose
    // only 'b' already belongs to the prefix.
    if (target.compare(end - suffix.size(), suffix.size(), suffix) != 0) return false;
    end -= suffix.size();
    middle_end = last_star;
  }

  std::string_view middle = pattern.substr(middle_begin, middle_end - middle_begin);
  // Taking the leftmost place for each piece is enough, since it leaves the longest remainder for
  // the pieces after it. No backtracking is needed.
  while (!middle.empty()) {
    const std::size_t star = middle.find('*');
    const std::string_view piece = middle.substr(0, star);
    middle = star == std::string_view::npos ? kEmpty : middle.substr(star + 1);
    // Empty pieces come from neighbouring stars and from the star that opens the middle; FindPiece
    // needs a non-empty needle.
    if (piece.empty()) continue;
    const std::size_t at = FindPiece(target.substr(pos, end - pos), piece);
    if (at == kNotFound) return false;
    pos += at + piece.size();
  }
  return true;
}

// Counts the bytes that are neither '*' nor a final '$': "/a*b$" gives 3, while "/a$b" gives 4
// because its '$' is literal.
std::uint64_t AccessRuleSpecificity(std::string_view pattern) {
  if (!pattern.empty() && pattern.back() == '$') pattern.remove_suffix(1);
  std::uint64_t n = 0;
  for (char c : pattern) {
    if (c != '*') ++n;
  }
  return n;
}

// Looks at every rule and keeps the best match so far, so the rules may come in any order.
// Precedes states the same precedence for the prepared path.
AccessEvaluation MatchAccessRules(const std::vector<AccessRuleView>& rules,
                                  std::string_view target) {
  const AccessEvaluation default_allow{AccessDecision::allow, DecisionSource::default_allow,
                                       std::nullopt};
  if (target.empty() || target[0] != '/' || rules.empty()) return default_allow;

  const AccessRuleView* best = nullptr;
  std::uint64_t best_specificity = 0;
  bool best_allow_side = false;
  bool best_empty_disallow = false;
  for (const AccessRuleView& rule : rules) {
    std::uint64_t specificity;
    bool allow_side;
    bool empty_disallow = false;
    if (rule.pattern.empty()) {
      if (rule.kind == AccessRuleKind::allow) continue;
      // An empty Disallow forbids nothing: it counts as a one-byte Allow
      // that matches every target.
      specificity = 1;
      // On the Allow side with one byte, an empty Disallow beats "Disallow: /" in a tie, yet loses
      // to "Disallow: /a" with two bytes where that matches.
      allow_side = true;
      empty_disallow = true;
    } else {
      if (!AccessPatternMatches(rule.pattern, target)) continue;
      specificity = AccessRuleSpecificity(rule.pattern);
      allow_side = rule.kind == AccessRuleKind::allow;
    }
    const bool better = best == nullptr || specificity > best_specificity ||
                        (specificity == best_specificity && allow_side && !best_allow_side) ||
                        (specificity == best_specificity && allow_side == best_allow_side &&
                         rule.line_number < best->line_number);
    if (better) {
      best = &rule;
      best_specificity = specificity;
      best_allow_side = allow_side;
      best_empty_disallow = empty_disallow;
    }
  }
  if (best == nullptr) return default_allow;

  AccessEvaluation out{AccessDecision::disallow, DecisionSource::rule_disallow,
                       MatchedRule{best->line_number, best->kind, std::string(best->pattern)}};
  // Tested before best_allow_side, which is also true for an empty Disallow and would report the
  // wrong source.
  if (best_empty_disallow) {
    out.decision = AccessDecision::allow;
    out.source = DecisionSource::effective_empty_disallow;
  } else if (best_allow_side) {
    out.decision = AccessDecision::allow;
    out.source = DecisionSource::rule_allow;
  }
  return out;
}

CheckedEvaluation EvaluateAccessChecked(const ParserIr& ir, std::string_view crawler,
                                        std::string_view target) {
  // The crawler is checked first: a request with both faults reports it.
  const std::optional<CrawlerProfile> profile = ParseCrawlerProfile(crawler);
  if (!profile) return CheckedEvaluation{EvaluationStatus::unsupported_crawler, std::nullopt};
  // MatchAccessRules would turn such a target into a default allow; testing it here lets the
  // caller see that nothing was evaluated.
  if (target.empty() || target[0] != '/') {
    return CheckedEvaluation{EvaluationStatus::invalid_request_target, std::nullopt};
  }
  // The list of views is a temporary, which is fine because the result holds its own copy of the
  // deciding pattern.
  return CheckedEvaluation{EvaluationStatus::evaluated,
                           MatchAccessRules(SelectAccessRules(ir.groups, *profile), target)};
}

AccessEvaluation EvaluateAccess(const ParserIr& ir, std::string_view crawler,
                                std::string_view target) {
  CheckedEvaluation checked = EvaluateAccessChecked(ir, crawler, target);
  if (checked.evaluation) return std::move(*checked.evaluation);
  return AccessEvaluation{AccessDecision::allow, DecisionSource::default_allow, std::nullopt};
}

namespace {

// The caller must leave out empty Allow rules, since any empty pattern is prepared here as one
// that matches every target. Index is the rule's number before sorting.
PreparedRule Prepare(std::uint32_t index, const AccessRule& rule) {
  PreparedRule r{rule.pattern, rule.line_number, 0, index, false, false, false, false};
  if (rule.pattern.empty()) {
    // Only an empty Disallow is usable; it counts as a one-byte Allow.
    r.specificity = 1;
    r.allow_side = true;
    r.matches_any = true;
    return r;
  }
  r.specificity = AccessRuleSpecificity(rule.pattern);
  r.allow_side = rule.kind == AccessRuleKind::allow;
  r.anchored = rule.pattern.back() == '$';
  // The '$' is dropped from text and remembered in anchored, so text holds only bytes to compare
  // and stars.
  if (r.anchored) r.text.remove_suffix(1);
  r.literal = r.text.find('*') == std::string_view::npos;
  return r;
}

// Precedence of MatchAccessRules: the first of two is the better candidate.
bool Precedes(const PreparedRule& a, const PreparedRule& b) {
  // Sorting by this puts the winner first among any set of matching rules. The final comparison is
  // strict, so a rule never precedes itself, as std::sort requires.
  if (a.specificity != b.specificity) return a.specificity > b.specificity;
  if (a.allow_side != b.allow_side) return a.allow_side;
  return a.line_number < b.line_number;
}

// The first n bytes of a and b are equal; eight at a time.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  std::size_t k = 0;
  // Copying into words avoids any alignment demand on a and b, and no read passes n. For n = 11,
  // one word is compared and then bytes 8, 9 and 10.
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) return false;
  }
  for (; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

bool Matches(const PreparedRule& r, std::string_view target) {
  if (r.matches_any) return true;
  if (r.literal) {
    const std::size_t n = r.text.size();
    // The length must be settled first, because SameBytes reads n bytes of the target. An anchored
    // literal needs an equal length, others only a long enough target.
    if (r.anchored ? target.size() != n : target.size() < n) return false;
    return SameBytes(r.text.data(), target.data(), n);
  }
  return AccessPatternMatches(r.pattern(), target);
}

// The first min(n, 8) bytes of `bytes` in a word, the rest zero.
std::uint64_t HeadWord(const char* bytes, std::size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, bytes, n < 8 ? n : 8);
  return w;
}

// Builds a quick refusal test: a target can match only if its head word under the mask equals
// bytes. For "/ab*c" the mask covers the three bytes of "/ab". Passing proves nothing beyond the
// first eight bytes, so Matches must still be called.
RuleHead HeadOf(const PreparedRule& r) {
  RuleHead h;
  if (r.matches_any) return h;
  const std::string_view prefix = r.text.substr(0, r.text.find('*'));
  static constexpr char kOnes[8] = {'\xff', '\xff', '\xff', '\xff',
                                    '\xff', '\xff', '\xff', '\xff'};
  h.bytes = HeadWord(prefix.data(), prefix.size());
  // The mask is laid out by the same copy as the bytes, so the test works in either byte order.
  h.mask = HeadWord(kOnes, prefix.size());
  return h;
}

// Both constants lie above every byte value, so key < kNoKey means that the key is a real second
// byte.
constexpr std::uint32_t kNoKey = 256;
constexpr std::uint32_t kNeverMatches = 257;

// The byte a target's second byte must equal for the rule to match, from
// the part of the pattern before its first '*' (which the target must begin
// with); kNoKey when that part is shorter than two bytes.
std::uint32_t KeyOf(const PreparedRule& r) {
  if (r.matches_any) return kNoKey;
  const std::string_view prefix = r.text.substr(0, r.text.find('*'));
  if (prefix.empty()) return kNoKey;
  // Every valid target begins with '/'.
  if (prefix[0] != '/') return kNeverMatches;
  if (prefix.size() < 2) return kNoKey;
  // The cast keeps bytes from 0x80 up from becoming negative before they are used as an index.
  return static_cast<unsigned char>(prefix[1]);
}

// Tests matches_any before allow_side because Prepare sets both for an empty Disallow.
CheckedDecision DecidedBy(const PreparedRule& r) {
  CheckedDecision d;
  d.status = EvaluationStatus::evaluated;
  d.rule = r.rule;
  d.line_number = r.line_number;
  d.kind = r.kind();
  d.pattern = r.pattern();
  if (r.matches_any) {
    d.decision = AccessDecision::allow;
    d.source = DecisionSource::effective_empty_disallow;
  } else if (r.allow_side) {
    d.decision = AccessDecision::allow;
    d.source = DecisionSource::rule_allow;
  } else {
    d.decision = AccessDecision::disallow;
    d.source = DecisionSource::rule_disallow;
  }
  return d;
}

}  // namespace

PreparedCrawler PrepareCrawler(const ParserIr& ir, std::string_view crawler) {
  PreparedCrawler out;
  out.profile = ParseCrawlerProfile(crawler);
  if (!out.profile) return out;
  // The rules are read from their groups in SelectAccessRules' order,
  // without a list of views between: prepared rules and their ranks are
  // the only arrays as long as the crawler's rules.
  const std::vector<const Group*> groups = SelectGroups(ir.groups, *out.profile);
  // Includes empty Allow rules that are not prepared, so rule numbers stay below rule_count even
  // though ranked may be shorter.
  for (const Group* group : groups) out.rule_count += group->rules.size();
  out.ranked.reserve(out.rule_count);
  std::uint32_t index = 0;
  for (const Group* group : groups) {
    for (const AccessRule& rule : group->rules) {
      // An empty Allow decides nothing.
      if (!rule.pattern.empty() || rule.kind != AccessRuleKind::allow) {
        out.ranked.push_back(Prepare(index, rule));
      }
      // Advances for skipped rules too; otherwise later rules would get numbers that differ from
      // their place among the crawler's rules.
      ++index;
    }
  }
  // From here on a rule's position is its rank, lower being better. Heads, open and keyed all
  // refer to ranks, so they must be built after this sort.
  std::sort(out.ranked.begin(), out.ranked.end(), Precedes);
  out.heads.reserve(out.ranked.size());
  for (const PreparedRule& r : out.ranked) out.heads.push_back(HeadOf(r));

  std::uint32_t counts[257] = {};
  // First pass of a counting sort by second byte. Rules with kNeverMatches go into neither list,
  // as no valid target can reach them.
  for (std::size_t rank = 0; rank < out.ranked.size(); ++rank) {
    const std::uint32_t key = KeyOf(out.ranked[rank]);
    if (key == kNoKey) {
      out.open.push_back(static_cast<std::uint32_t>(rank));
    } else if (key < kNoKey) {
      ++counts[key];
    }
  }
  // Running totals turn counts into ranges: the ranks for byte b lie from keyed_start[b] up to
  // keyed_start[b + 1]. With two rules for 'a' and one for 'b' and nothing before them, 'a' takes
  // 0 to 2 and 'b' takes 2 to 3.
  for (std::uint32_t b = 0; b < 256; ++b) out.keyed_start[b + 1] = out.keyed_start[b] + counts[b];
  out.keyed.resize(out.keyed_start[256]);
  std::uint32_t fill[256];
  std::copy(out.keyed_start, out.keyed_start + 256, fill);
  // Walking the ranks upwards leaves each range in ascending order, which the merge in
  // DecidePrepared depends on. Fill holds moving copies of the starts so that keyed_start stays
  // intact.
  for (std::size_t rank = 0; rank < out.ranked.size(); ++rank) {
    const std::uint32_t key = KeyOf(out.ranked[rank]);
    if (key < kNoKey) out.keyed[fill[key]++] = static_cast<std::uint32_t>(rank);
  }
  return out;
}

CheckedDecision DecidePrepared(const PreparedCrawler& crawler, std::string_view target) noexcept {
  CheckedDecision d;
  if (!crawler.profile) {
    d.status = EvaluationStatus::unsupported_crawler;
    return d;
  }
  if (target.empty() || target[0] != '/') {
    d.status = EvaluationStatus::invalid_request_target;
    return d;
  }
  // The open rules and the rules keyed by the target's second byte, merged
  // in order of precedence: the first match decides.
  const std::uint32_t* open = crawler.open.data();
  const std::uint32_t* const open_end = open + crawler.open.size();
  const std::uint32_t* keyed = nullptr;
  const std::uint32_t* keyed_end = nullptr;
  // The target "/" has no second byte, so both keyed pointers stay null and equal, which the loop
  // takes as an empty list.
  if (target.size() >= 2) {
    const unsigned char b = static_cast<unsigned char>(target[1]);
    keyed = crawler.keyed.data() + crawler.keyed_start[b];
    keyed_end = crawler.keyed.data() + crawler.keyed_start[b + 1];
  }
  const PreparedRule* const ranked = crawler.ranked.data();
  const RuleHead* const heads = crawler.heads.data();
  const std::uint64_t head = HeadWord(target.data(), target.size());
  while (open != open_end || keyed != keyed_end) {
    std::uint32_t rank;
    // Takes the lower rank of the two ascending lists: open 1, 4 and keyed 0, 3 are tried as 0, 1,
    // 3, 4. A rank is in only one list, so the two are never equal.
    if (keyed == keyed_end || (open != open_end && *open < *keyed)) {
      rank = *open++;
    } else {
      rank = *keyed++;
    }
    // Refuses most rules without reading their patterns; it cannot refuse one that would match.
    if ((head & heads[rank].mask) != heads[rank].bytes) continue;
    if (Matches(ranked[rank], target)) return DecidedBy(ranked[rank]);
  }
  // No rule matched, and the default field values already say allowed by default_allow.
  d.status = EvaluationStatus::evaluated;
  return d;
}

PreparedExplainer PrepareExplainer(const ParserIr& ir, std::string_view crawler) {
  PreparedExplainer out;
  out.crawler = PrepareCrawler(ir, crawler);
  if (!out.crawler.profile) return out;
  const std::vector<const Group*> groups = SelectGroups(ir.groups, *out.crawler.profile);
  // Lets FinishExplanation tell a crawler without groups from one whose groups hold no matching
  // rule.
  out.any_group = !groups.empty();
  for (const Group* group : groups) {
    // The pointer difference gives the group's place among all parsed groups, counting those this
    // crawler skips.
    const std::uint64_t number = static_cast<std::uint64_t>(group - ir.groups.begin()) + 1;
    for (const CrawlerToken& token : group->tokens) {
      out.agents.push_back(Explanation::AgentLine{number, token.line_number, token.value});
    }
  }
  return out;
}

namespace {

// Starts an explanation: the decision, and whether the rules are looked at.
bool StartExplanation(const PreparedExplainer& p, std::string_view target, Explanation* out) {
  out->evaluation = ToCheckedEvaluation(DecidePrepared(p.crawler, target));
  // Clearing first means a request that is not evaluated leaves no lines from an earlier use of
  // the same object.
  out->agents.clear();
  out->matches.clear();
  if (out->evaluation.status != EvaluationStatus::evaluated) {
    out->reason = out->evaluation.status == EvaluationStatus::unsupported_crawler
                      ? ExplainReason::unsupported_crawler
                      : ExplainReason::invalid_request_target;
    return false;
  }
  out->agents = p.agents;
  return true;
}

std::uint64_t DecidedLine(const Explanation& e) {
  // Needs an engaged evaluation, so call it only after StartExplanation has returned true. Zero
  // stands for no rule, as lines count from 1.
  const AccessEvaluation& ev = *e.evaluation.evaluation;
  return ev.matched ? ev.matched->line_number : 0;
}

void AddMatch(const PreparedRule& r, std::uint64_t decided, Explanation* out) {
  out->matches.push_back(Explanation::MatchLine{r.line_number, r.kind(), r.pattern(),
                                                r.specificity, r.line_number == decided});
}

// The matches in line order (one rule a line: the order the groups hold
// them), and the reason.
void FinishExplanation(const PreparedExplainer& p, Explanation* out) {
  // Matches arrive in order of rank or list, and the Explanation promises line order.
  std::sort(out->matches.begin(), out->matches.end(),
            [](const Explanation::MatchLine& a, const Explanation::MatchLine& b) {
              return a.line_number < b.line_number;
            });
  const AccessEvaluation& e = *out->evaluation.evaluation;
  if (!p.any_group) {
    out->reason = ExplainReason::no_group;
  } else if (!e.matched) {
    out->reason = ExplainReason::no_matching_rule;
  } else if (e.source == DecisionSource::effective_empty_disallow) {
    out->reason = ExplainReason::empty_disallow;
  } else {
    // An Allow won a tie when a Disallow as specific matched too.
    const std::uint64_t specificity = AccessRuleSpecificity(e.matched->pattern);
    bool tie = false;
    for (const Explanation::MatchLine& m : out->matches) {
      // Only a non-empty Disallow counts as the loser of a tie. An empty one has the same
      // specificity as "Allow: /" but is on the Allow side as well.
      tie = tie || (e.source == DecisionSource::rule_allow && m.kind == AccessRuleKind::disallow &&
                    !m.pattern.empty() && m.specificity == specificity);
    }
    out->reason = tie ? ExplainReason::allow_wins_tie : ExplainReason::longest_match;
  }
}

}  // namespace

void ExplainPrepared(const PreparedExplainer& p, std::string_view target, Explanation* out) {
  if (!StartExplanation(p, target, out)) return;
  const std::uint64_t decided = DecidedLine(*out);
  // Every rule that can match the target: the open ones and those keyed by
  // its second byte (an empty Disallow matches every target, an empty Allow
  // none, a rule whose fixed part does not begin with '/' no valid
  // target), less those whose first bytes the target's refuse.
  const PreparedCrawler& c = p.crawler;
  const std::uint64_t head = HeadWord(target.data(), target.size());
  auto consider = [&](std::uint32_t rank) {
    if ((head & c.heads[rank].mask) != c.heads[rank].bytes) return;
    if (Matches(c.ranked[rank], target)) AddMatch(c.ranked[rank], decided, out);
  };
  // The two lists need no merging here: every match is wanted, and FinishExplanation sorts them.
  for (std::uint32_t rank : c.open) consider(rank);
  if (target.size() >= 2) {
    const unsigned char b = static_cast<unsigned char>(target[1]);
    for (std::uint32_t k = c.keyed_start[b]; k < c.keyed_start[b + 1]; ++k) consider(c.keyed[k]);
  }
  FinishExplanation(p, out);
}

Explanation ExplainEachRule(const PreparedExplainer& p, std::string_view target) {
  Explanation out;
  if (!StartExplanation(p, target, &out)) return out;
  const std::uint64_t decided = DecidedLine(out);
  for (const PreparedRule& r : p.crawler.ranked) {
    // The second test is needed for an empty Disallow, whose empty pattern AccessPatternMatches
    // refuses.
    if (AccessPatternMatches(r.pattern(), target) || r.matches_any) AddMatch(r, decided, &out);
  }
  FinishExplanation(p, &out);
  return out;
}

CheckedEvaluation ToCheckedEvaluation(const CheckedDecision& d) {
  if (d.status != EvaluationStatus::evaluated) return CheckedEvaluation{d.status, std::nullopt};
  AccessEvaluation e{d.decision, d.source, std::nullopt};
  // The pattern is copied into a string here, so the result no longer depends on the state that
  // the decision's view points into.
  if (d.rule != CheckedDecision::kNoRule) {
    e.matched = MatchedRule{d.line_number, d.kind, std::string(d.pattern)};
  }
  return CheckedEvaluation{EvaluationStatus::evaluated, std::move(e)};
}

}  // namespace detail

std::vector<std::string_view> SupportedCrawlers() {
  return {detail::CanonicalName(detail::CrawlerProfile::yandex),
          detail::CanonicalName(detail::CrawlerProfile::yandex_additional_bot)};
}

bool SupportsCrawler(std::string_view name) noexcept {
  return detail::ParseCrawlerProfile(name).has_value();
}

}  // namespace rulewardyandex
