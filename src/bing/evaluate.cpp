// The winner decision: longest matching pattern, an Allow winning a tie,
// allowed by default; and Policy::Evaluate around it.
#include <cstring>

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

Explanation Policy::Explain(std::string_view product_token, std::string_view request_target) const {
  using namespace detail;
  Explanation out;
  out.evaluation = Evaluate(product_token, request_target);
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
    // Running out of work does not return early: the agents and the matches found before the stop
    // are still listed.
    case EvaluationStatus::work_limit_exceeded:
    case EvaluationStatus::evaluated: break;
  }
  const AccessGroupingIr& ir = impl_->grouping_ir;
  // The dereference relies on profile_of knowing every token that Evaluate accepts; the others
  // have returned above.
  const std::vector<std::uint64_t> groups = select_groups(*profile_of(product_token), ir);
  const Decision* decision = out.evaluation.decision ? &*out.evaluation.decision : nullptr;
  // Zero can stand for "no rule decided" because the parser numbers lines from 1.
  const std::uint64_t decided =
      decision != nullptr && decision->matched_rule ? decision->matched_rule->line : 0;

  // Every rule of the groups, matched in decide_winner's order under one
  // budget of its own, so that the list stops where the evaluation did.
  WorkBudget budget{evaluation_work_units, false};
  // Once set, no more rules are matched, but the loop goes on so that later groups still list
  // their agents.
  bool out_of_work = false;
  for (std::uint64_t g : groups) {
    const AccessGroup& group = ir.groups[g];
    for (std::uint64_t a : group.agent_records) {
      // Groups are indexed from 0 but shown from 1.
      out.agents.push_back(
          Explanation::AgentLine{g + 1, ir.records[a].line_number, ir.records[a].value()});
    }
    for (std::uint64_t index : group.rule_records) {
      const ClassifiedRecord& r = ir.records[index];
      // Skipping the same records as build_matchable_rules keeps this budget in step with the
      // evaluation's.
      if (out_of_work || is_inert_access_record(r)) continue;
      const PatternMatchResult m =
          match_pattern(compile_pattern(r.value()), request_target, budget);
      if (m.status == MatchStatus::work_limit_exceeded) {
        out_of_work = true;
        continue;
      }
      if (!m.matched) continue;
      const RuleType type = r.kind == DirectiveKind::allow ? RuleType::allow : RuleType::disallow;
      out.matches.push_back(
          Explanation::MatchLine{r.line_number, type, r.value(), r.line_number == decided});
    }
  }
  // This test comes first because an exhausted evaluation has no decision, and would otherwise
  // pass for no_group or no_matching_rule.
  if (out.evaluation.status == EvaluationStatus::work_limit_exceeded) {
    out.reason = ExplainReason::work_limit_exceeded;
  } else if (groups.empty()) {
    out.reason = ExplainReason::no_group;
  } else if (decided == 0) {
    out.reason = ExplainReason::no_matching_rule;
  } else {
    // An Allow won a tie when a Disallow as long matched too.
    const RuleMatch& winner = *decision->matched_rule;
    // Only an Allow winner can make a tie: Allow "/a/b" over a matching Disallow "/a/b" gives
    // allow_wins_tie, over Disallow "/a" longest_match.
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
