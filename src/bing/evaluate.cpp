// The winner decision: longest matching pattern, an Allow winning a tie,
// allowed by default; and Policy::Evaluate around it.
#include <cstring>
#include <memory>
#include <optional>

#include "detail.h"

namespace rulewardbing {
namespace detail {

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

RuleMatch make_rule_match(RuleType type, std::string_view value, std::uint64_t line) {
  return RuleMatch{type, std::string(value), line};
}

WinnerOutcome decide_winner(const std::vector<MatchableRule>& rules, std::string_view target,
                            WorkBudget& budget) {
  const MatchableRule* best = nullptr;
  for (const MatchableRule& rule : rules) {
    const CompiledPattern pattern = compile_pattern(rule.pattern);
    const PatternMatchResult m = match_pattern(pattern, target, budget);
    // Running out voids the whole evaluation, even after an earlier match:
    // a later, longer rule might have decided otherwise.
    if (m.status == MatchStatus::work_limit_exceeded) {
      return WinnerOutcome{MatchStatus::work_limit_exceeded,
                           Decision{Verdict::allowed, DecisionSource::rule, std::nullopt}};
    }
    if (!m.matched) continue;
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
  const bool bingbot = equals_ascii_folded(product_token, "bingbot");
  if (!bingbot && !equals_ascii_folded(product_token, "adidxbot")) {
    return Evaluation{EvaluationStatus::unsupported_profile, std::nullopt};
  }
  if (request_target.empty() || request_target.front() != '/' ||
      std::memchr(request_target.data(), '#', request_target.size()) != nullptr) {
    return Evaluation{EvaluationStatus::invalid_request_target, std::nullopt};
  }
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
// its groups (their User-agent lines and the compiled patterns of the rules
// that can match), and the prepared policy that decides.
struct ProductExplainer::Impl {
  struct Rule {
    std::uint64_t line;
    RuleType type;
    std::string_view value;
    detail::CompiledPattern pattern;
  };
  struct Group {
    std::uint64_t number;  // 1-based
    std::vector<Explanation::AgentLine> agents;
    std::vector<Rule> rules;
  };
  std::shared_ptr<const Policy::Impl> policy;  // keeps the views alive
  ProductPolicy decide;
  bool supported = false;
  std::vector<Group> groups;
};

ProductExplainer::ProductExplainer(std::shared_ptr<const Impl> impl) noexcept
    : impl_(std::move(impl)) {}

ProductExplainer Policy::ExplainerFor(std::string_view product_token) const {
  using namespace detail;
  auto impl = std::make_shared<ProductExplainer::Impl>(
      ProductExplainer::Impl{impl_, ForProduct(product_token), false, {}});
  const std::optional<GroupSelectionProfile> profile = profile_of(product_token);
  impl->supported = profile.has_value();
  if (profile) {
    const AccessGroupingIr& ir = impl_->grouping_ir;
    for (std::uint64_t g : select_groups(*profile, ir)) {
      const AccessGroup& group = ir.groups[g];
      ProductExplainer::Impl::Group out{g + 1, {}, {}};
      for (std::uint64_t a : group.agent_records) {
        out.agents.push_back(
            Explanation::AgentLine{g + 1, ir.records[a].line_number, ir.records[a].value()});
      }
      for (std::uint64_t index : group.rule_records) {
        const ClassifiedRecord& r = ir.records[index];
        if (is_inert_access_record(r)) continue;
        out.rules.push_back(ProductExplainer::Impl::Rule{
            r.line_number, r.kind == DirectiveKind::allow ? RuleType::allow : RuleType::disallow,
            r.value(), compile_pattern(r.value())});
      }
      impl->groups.push_back(std::move(out));
    }
  }
  return ProductExplainer(std::move(impl));
}

Explanation Policy::Explain(std::string_view product_token, std::string_view request_target) const {
  return ExplainerFor(product_token).Explain(request_target);
}

Explanation ProductExplainer::Explain(std::string_view request_target) const {
  using namespace detail;
  Explanation out;
  out.evaluation = impl_->decide.Evaluate(request_target);
  switch (out.evaluation.status) {
    case EvaluationStatus::unsupported_profile:
      out.reason = ExplainReason::unsupported_profile;
      return out;
    case EvaluationStatus::invalid_request_target:
      out.reason = ExplainReason::invalid_request_target;
      return out;
    case EvaluationStatus::request_target_limit_exceeded:
      out.reason = ExplainReason::request_target_limit_exceeded;
      return out;
    case EvaluationStatus::work_limit_exceeded:
    case EvaluationStatus::evaluated: break;
  }
  const Decision* decision = out.evaluation.decision ? &*out.evaluation.decision : nullptr;
  const std::uint64_t decided =
      decision != nullptr && decision->matched_rule ? decision->matched_rule->line : 0;

  // Every rule of the groups, matched in decide_winner's order under one
  // budget of its own, so that the list stops where the evaluation did.
  WorkBudget budget{evaluation_work_units, false};
  bool out_of_work = false;
  for (const Impl::Group& group : impl_->groups) {
    out.agents.insert(out.agents.end(), group.agents.begin(), group.agents.end());
    for (const Impl::Rule& r : group.rules) {
      if (out_of_work) continue;
      const PatternMatchResult m = match_pattern(r.pattern, request_target, budget);
      if (m.status == MatchStatus::work_limit_exceeded) {
        out_of_work = true;
        continue;
      }
      if (!m.matched) continue;
      out.matches.push_back(Explanation::MatchLine{r.line, r.type, r.value, r.line == decided});
    }
  }
  if (out.evaluation.status == EvaluationStatus::work_limit_exceeded) {
    out.reason = ExplainReason::work_limit_exceeded;
  } else if (impl_->groups.empty()) {
    out.reason = ExplainReason::no_group;
  } else if (decided == 0) {
    out.reason = ExplainReason::no_matching_rule;
  } else {
    // An Allow won a tie when a Disallow as long matched too.
    const RuleMatch& winner = *decision->matched_rule;
    bool tie = false;
    for (const Explanation::MatchLine& m : out.matches) {
      tie = tie || (winner.type == RuleType::allow && m.type == RuleType::disallow &&
                    m.value.size() == winner.value.size());
    }
    out.reason = tie ? ExplainReason::allow_wins_tie : ExplainReason::longest_match;
  }
  return out;
}

}  // namespace rulewardbing
