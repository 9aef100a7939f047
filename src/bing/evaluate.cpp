// The winner decision: longest matching pattern, an Allow winning a tie,
// allowed by default; and Policy::Evaluate around it.
#include <cstring>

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
    out.push_back(MatchableRule{r.kind == DirectiveKind::allow ? RuleType::allow : RuleType::disallow,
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
    out.decision = Decision{best->type == RuleType::disallow ? Verdict::disallowed : Verdict::allowed,
                            DecisionSource::rule,
                            make_rule_match(best->type, best->pattern, best->line)};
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

}  // namespace rulewardbing
