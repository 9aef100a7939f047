// The winner decision: longest matching pattern, an Allow winning a tie,
// allowed by default; and Policy::Evaluate around it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "detail.h"

namespace rulewardbing {
namespace detail {

// Decides whether a crawler may fetch a target, and explains that decision. Evaluate checks the
// token and the target, gathers the rules of the selected groups and lets decide_winner compare
// them under one shared work budget. Explain calls Evaluate first, then walks the same groups
// again to list agents and matching rules. Rules with an empty value are skipped in both walks, so
// a bare "Disallow:" blocks nothing.
std::vector<MatchableRule> build_matchable_rules(const AccessGroupingIr& ir,
                                                 const std::vector<std::uint64_t>& candidates) {
  std::vector<MatchableRule> out;
  out.reserve(candidates.size());
  for (std::uint64_t index : candidates) {
    const ClassifiedRecord& r = ir.records[index];
    if (is_inert_access_record(r)) continue;
    out.push_back(
        MatchableRule{r.kind == DirectiveKind::allow ? RuleType::allow : RuleType::disallow,
                      r.value(), r.line_number});
  }
  return out;
}

// The pattern text is copied into a std::string here, once, for the winning rule only.
RuleMatch make_rule_match(RuleType type, std::string_view value, std::uint64_t line) {
  return RuleMatch{type, std::string(value), line};
}

// Length is the byte count of the pattern as written, not of the text it matched. With Disallow
// "/shop" (5) and Allow "/shop/a" (7), the target "/shop/a1" is allowed; with Disallow "/shop/a"
// as well, the lengths tie and Allow wins in either order. The budget is passed by reference, so
// all rules draw on the same one.
WinnerOutcome decide_winner(const std::vector<MatchableRule>& rules, std::string_view target,
                            WorkBudget& budget) {
  const MatchableRule* best = nullptr;
  for (const MatchableRule& rule : rules) {
    const CompiledPattern pattern = compile_pattern(rule.pattern);
    const PatternMatchResult m = match_pattern(pattern, target, budget);
    // Running out voids the whole evaluation, even after an earlier match:
    // a later, longer rule might have decided otherwise.
    if (m.status == MatchStatus::work_limit_exceeded) {
      // The decision here is only a filler: Evaluate looks at the status first and returns no
      // decision.
      return WinnerOutcome{MatchStatus::work_limit_exceeded,
                           Decision{Verdict::allowed, DecisionSource::rule, std::nullopt}};
    }
    if (!m.matched) continue;
    // Between equals of the same type the earlier rule stays, so the reported line is the first
    // one.
    if (best == nullptr || rule.pattern.size() > best->pattern.size() ||
        (rule.pattern.size() == best->pattern.size() && rule.type == RuleType::allow &&
         best->type == RuleType::disallow)) {
      best = &rule;
    }
  }
  WinnerOutcome out;
  out.status = MatchStatus::completed;
  if (best != nullptr) {
    out.decision =
        Decision{best->type == RuleType::disallow ? Verdict::disallowed : Verdict::allowed,
                 DecisionSource::rule, make_rule_match(best->type, best->pattern, best->line)};
  } else {
    out.decision = Decision{Verdict::allowed, DecisionSource::default_allow, std::nullopt};
  }
  return out;
}

}  // namespace detail

Evaluation Policy::Evaluate(std::string_view product_token, std::string_view request_target) const {
  using namespace detail;
  // The token is checked before the target, so an unknown crawler with a malformed target reports
  // unsupported_profile.
  const bool bingbot = equals_ascii_folded(product_token, "bingbot");
  if (!bingbot && !equals_ascii_folded(product_token, "adidxbot")) {
    return Evaluation{EvaluationStatus::unsupported_profile, std::nullopt};
  }
  // The empty test must come first, since front() needs at least one character. A '#' anywhere is
  // refused, so "/a#b" is invalid.
  if (request_target.empty() || request_target.front() != '/' ||
      std::memchr(request_target.data(), '#', request_target.size()) != nullptr) {
    return Evaluation{EvaluationStatus::invalid_request_target, std::nullopt};
  }
  // A target of exactly the maximum length still passes.
  if (request_target.size() > max_request_target_bytes) {
    return Evaluation{EvaluationStatus::request_target_limit_exceeded, std::nullopt};
  }
  const GroupSelectionProfile profile =
      bingbot ? bingbot_group_selection_profile() : adidxbot_group_selection_profile();
  const AccessGroupingIr& ir = impl_->grouping_ir;
  const std::vector<MatchableRule> rules =
      build_matchable_rules(ir, select_candidate_access_records(profile, ir));
  WorkBudget budget{evaluation_work_units, false};
  WinnerOutcome outcome = decide_winner(rules, request_target, budget);
  if (outcome.status == MatchStatus::work_limit_exceeded) {
    return Evaluation{EvaluationStatus::work_limit_exceeded, std::nullopt};
  }
  return Evaluation{EvaluationStatus::evaluated, std::move(outcome.decision)};
}

// What an explanation of one product needs of the body, worked out once:
// its groups' User-agent lines, and the product prepared for deciding,
// whose rules (the groups' rules that can match, in the groups' order) and
// prefix trie the explanation reads too.
struct ProductExplainer::Impl {
  std::shared_ptr<const Policy::Impl> policy;  // keeps the views alive
  ProductPolicy decide;
  bool supported = false;
  bool any_group = false;
  std::vector<Explanation::AgentLine> agents;  // of every group the product reads
};

ProductExplainer::ProductExplainer(std::shared_ptr<const Impl> impl) noexcept
    : impl_(std::move(impl)) {}

ProductExplainer Policy::ExplainerFor(std::string_view product_token) const {
  using namespace detail;
  auto impl = std::make_shared<ProductExplainer::Impl>(
      ProductExplainer::Impl{impl_, ForProduct(product_token), false, false, {}});
  const std::optional<GroupSelectionProfile> profile = profile_of(product_token);
  impl->supported = profile.has_value();
  if (profile) {
    const AccessGroupingIr& ir = impl_->grouping_ir;
    for (std::uint64_t g : select_groups(*profile, ir)) {
      impl->any_group = true;
      for (std::uint64_t a : ir.groups[g].agent_records) {
        impl->agents.push_back(
            Explanation::AgentLine{g + 1, ir.records[a].line_number, ir.records[a].value()});
      }
    }
  }
  return ProductExplainer(std::move(impl));
}

Explanation Policy::Explain(std::string_view product_token, std::string_view request_target) const {
  return ExplainerFor(product_token).Explain(request_target);
}

namespace {

// Starts an explanation: the decision, and whether the rules are looked at.
bool StartExplanation(const ProductPolicy& decide, std::string_view request_target,
                      Explanation* out) {
  out->evaluation = decide.Evaluate(request_target);
  out->agents.clear();
  out->matches.clear();
  switch (out->evaluation.status) {
    case EvaluationStatus::unsupported_profile:
      out->reason = ExplainReason::unsupported_profile;
      return false;
    case EvaluationStatus::invalid_request_target:
      out->reason = ExplainReason::invalid_request_target;
      return false;
    case EvaluationStatus::request_target_limit_exceeded:
      out->reason = ExplainReason::request_target_limit_exceeded;
      return false;
    case EvaluationStatus::work_limit_exceeded:
    case EvaluationStatus::evaluated: break;
  }
  return true;
}

// The line of the deciding rule, 0 when none decided.
std::uint64_t DecidedLine(const Explanation& e) {
  const Decision* decision = e.evaluation.decision ? &*e.evaluation.decision : nullptr;
  return decision != nullptr && decision->matched_rule ? decision->matched_rule->line : 0;
}

void AddMatch(const detail::MatchableRule& rule, std::uint64_t decided, Explanation* out) {
  out->matches.push_back(
      Explanation::MatchLine{rule.line, rule.type, rule.pattern, rule.line == decided});
}

// The reason of an explanation whose matches are listed.
void FinishExplanation(bool any_group, Explanation* out) {
  const std::uint64_t decided = DecidedLine(*out);
  if (out->evaluation.status == EvaluationStatus::work_limit_exceeded) {
    out->reason = ExplainReason::work_limit_exceeded;
  } else if (!any_group) {
    out->reason = ExplainReason::no_group;
  } else if (decided == 0) {
    out->reason = ExplainReason::no_matching_rule;
  } else {
    // An Allow won a tie when a Disallow as long matched too.
    const RuleMatch& winner = *out->evaluation.decision->matched_rule;
    bool tie = false;
    for (const Explanation::MatchLine& m : out->matches) {
      tie = tie || (winner.type == RuleType::allow && m.type == RuleType::disallow &&
                    m.value.size() == winner.value.size());
    }
    out->reason = tie ? ExplainReason::allow_wins_tie : ExplainReason::longest_match;
  }
}

// Every rule matched in decide_winner's order under one budget of its own,
// so that the list stops where the evaluation did; false when the budget
// ran out.
bool MatchEachRule(const detail::PreparedProduct& product, std::string_view target,
                   std::uint64_t decided, Explanation* out) {
  detail::WorkBudget budget{evaluation_work_units, false};
  for (const detail::PreparedRule& r : product.rules) {
    const detail::PatternMatchResult m = detail::match_pattern(r.pattern, target, budget);
    if (m.status == detail::MatchStatus::work_limit_exceeded) return false;
    if (m.matched) AddMatch(r.rule, decided, out);
  }
  return true;
}

// The child of `node` by the byte c, or nullptr (children sorted by byte).
const detail::PrefixNode* ChildByByte(const detail::PreparedProduct& p,
                                      const detail::PrefixNode& node, unsigned char c) {
  const unsigned char* const lo = p.child_bytes.data() + node.first_child;
  const unsigned char* const hi = lo + node.child_count;
  const unsigned char* const at = std::lower_bound(lo, hi, c);
  if (at == hi || *at != c) return nullptr;
  return &p.nodes[p.child_nodes[node.first_child + static_cast<std::uint32_t>(at - lo)]];
}

// The rules that match the target, found down the product's prefix trie
// (only a rule whose first literal the target begins with can match) and
// among the rules that begin with a wildcard, listed in line order (one
// rule a line: the rules' order). A target that was evaluated within the
// budget is matched against a part of the rules decide_winner matches, so
// the budget never runs out here.
void MatchIndexed(const detail::PreparedProduct& product, std::string_view target,
                  std::uint64_t decided, Explanation* out) {
  detail::WorkBudget budget{evaluation_work_units, false};
  auto add = [&](std::uint32_t i) { AddMatch(product.rules[i].rule, decided, out); };
  auto match = [&](std::uint32_t i) {
    if (detail::match_pattern(product.rules[i].pattern, target, budget).matched) add(i);
  };
  const std::size_t size = target.size();
  const detail::PrefixNode* node = &product.nodes[0];
  for (;;) {
    const std::size_t depth = node->depth;
    const std::uint32_t* ends = product.rule_lists.data() + node->first_end;
    // Their literal is the target's first `depth` bytes, and nothing follows
    // it but wildcards: they match.
    for (std::uint32_t e = 0; e < node->prefix_ends; ++e) add(ends[e]);
    for (std::uint32_t e = node->prefix_ends; e < node->end_count; ++e) match(ends[e]);
    if (depth == detail::prefix_depth) {
      const std::uint32_t* deep = product.rule_lists.data() + node->first_deep;
      for (std::uint32_t e = 0; e < node->deep_count; ++e) match(deep[e]);
      break;
    }
    if (depth == size) break;
    if (node->run_length != 0) {
      // A chain of single children with no rule ending inside it.
      if (size - depth < node->run_length ||
          std::memcmp(product.run_bytes.data() + node->first_run, target.data() + depth,
                      node->run_length) != 0) {
        break;
      }
      node = &product.nodes[node->run_node];
      continue;
    }
    node = ChildByByte(product, *node, static_cast<unsigned char>(target[depth]));
    if (node == nullptr) break;
  }
  for (std::uint32_t i : product.open) match(i);
  std::sort(out->matches.begin(), out->matches.end(),
            [](const Explanation::MatchLine& a, const Explanation::MatchLine& b) {
              return a.line < b.line;
            });
}

}  // namespace

Explanation ProductExplainer::Explain(std::string_view request_target) const {
  Explanation out;
  Explain(request_target, &out);
  return out;
}

void ProductExplainer::Explain(std::string_view request_target, Explanation* out) const {
  const Impl& impl = *impl_;
  if (!StartExplanation(impl.decide, request_target, out)) return;
  out->agents = impl.agents;
  const detail::PreparedProduct& product = *impl.decide.impl_->prepared;
  const std::uint64_t decided = DecidedLine(*out);
  if (out->evaluation.status == EvaluationStatus::work_limit_exceeded || !product.indexed) {
    // Where the list stops depends on the order the rules are met in; a
    // product without its trie has every rule matched anyway.
    MatchEachRule(product, request_target, decided, out);
  } else {
    MatchIndexed(product, request_target, decided, out);
  }
  FinishExplanation(impl.any_group, out);
}

Explanation ProductExplainer::ExplainEachRule(std::string_view request_target) const {
  const Impl& impl = *impl_;
  Explanation out;
  if (!StartExplanation(impl.decide, request_target, &out)) return out;
  out.agents = impl.agents;
  MatchEachRule(*impl.decide.impl_->prepared, request_target, DecidedLine(out), &out);
  FinishExplanation(impl.any_group, &out);
  return out;
}

}  // namespace rulewardbing
