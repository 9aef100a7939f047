// Crawler profiles, rule selection, pattern matching and the decision.

#include <array>
#include <cstring>

#include "detail.h"

namespace rulewardyandex {
namespace detail {

namespace {

constexpr std::string_view kEmpty = {};
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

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
  fail[0] = 0;
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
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

std::vector<AccessRuleView> SelectAccessRules(const std::vector<Group>& groups,
                                              CrawlerProfile profile) {
  const std::string_view name = CanonicalName(profile);
  bool named = false;
  for (const Group& group : groups) {
    if (Names(group, name)) {
      named = true;
      break;
    }
  }
  // A group naming the crawler keeps the star groups out even when it has
  // no rules; YandexAdditionalBot never reads star groups.
  const bool star_fallback = profile == CrawlerProfile::yandex && !named;

  std::vector<AccessRuleView> out;
  for (const Group& group : groups) {
    if (!(Names(group, name) || (star_fallback && NamesStar(group)))) continue;
    for (const AccessRule& rule : group.rules) {
      out.push_back(AccessRuleView{rule.line_number, rule.kind, rule.pattern});
    }
  }
  return out;
}

bool AccessPatternMatches(std::string_view pattern, std::string_view target) {
  if (pattern.empty()) return false;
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
  if (anchored && pattern.back() != '*') {
    const std::size_t last_star = pattern.rfind('*');
    const std::string_view suffix = pattern.substr(last_star + 1);
    // The suffix may not overlap the prefix.
    if (end - pos < suffix.size()) return false;
    if (target.compare(end - suffix.size(), suffix.size(), suffix) != 0) return false;
    end -= suffix.size();
    middle_end = last_star;
  }

  std::string_view middle = pattern.substr(middle_begin, middle_end - middle_begin);
  while (!middle.empty()) {
    const std::size_t star = middle.find('*');
    const std::string_view piece = middle.substr(0, star);
    middle = star == std::string_view::npos ? kEmpty : middle.substr(star + 1);
    if (piece.empty()) continue;
    const std::size_t at = FindPiece(target.substr(pos, end - pos), piece);
    if (at == kNotFound) return false;
    pos += at + piece.size();
  }
  return true;
}

std::uint64_t AccessRuleSpecificity(std::string_view pattern) {
  if (!pattern.empty() && pattern.back() == '$') pattern.remove_suffix(1);
  std::uint64_t n = 0;
  for (char c : pattern) {
    if (c != '*') ++n;
  }
  return n;
}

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
      allow_side = true;
      empty_disallow = true;
    } else {
      if (!AccessPatternMatches(rule.pattern, target)) continue;
      specificity = AccessRuleSpecificity(rule.pattern);
      allow_side = rule.kind == AccessRuleKind::allow;
    }
    const bool better =
        best == nullptr || specificity > best_specificity ||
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
  if (target.empty() || target[0] != '/') {
    return CheckedEvaluation{EvaluationStatus::invalid_request_target, std::nullopt};
  }
  return CheckedEvaluation{EvaluationStatus::evaluated,
                           MatchAccessRules(SelectAccessRules(ir.groups, *profile), target)};
}

AccessEvaluation EvaluateAccess(const ParserIr& ir, std::string_view crawler,
                                std::string_view target) {
  CheckedEvaluation checked = EvaluateAccessChecked(ir, crawler, target);
  if (checked.evaluation) return std::move(*checked.evaluation);
  return AccessEvaluation{AccessDecision::allow, DecisionSource::default_allow, std::nullopt};
}

}  // namespace detail
}  // namespace rulewardyandex
