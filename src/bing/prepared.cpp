// A policy prepared for one product: the candidate rules selected and their
// patterns compiled once, and an index that leaves out the rules a target
// cannot match while still charging the work budget for them.
//
// Why the charge can be counted without the work: decide_winner matches
// every rule against the target, one budget for all, and gives
// work_limit_exceeded as soon as a comparison is due with nothing left.
// Matching one rule spends the same units whatever the rules before it did,
// as long as the budget lasts; so the budget runs out exactly when the sum
// of what every rule would spend exceeds it, and otherwise ends at the same
// remainder. Rules whose first literal cannot begin the target spend a
// known amount (see PreparedProduct), which is charged up front; the others
// are matched as decide_winner matches them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "detail.h"

namespace rulewardbing {
namespace detail {

namespace {

constexpr std::uint32_t kOpen = 256;
constexpr std::uint32_t kDead = 257;

// Where a rule goes in the index, from its compiled pattern.
std::uint32_t key_of(const CompiledPattern& pattern) {
  if (pattern.primitives.empty() || pattern.primitives[0].kind != PrimitiveKind::literal) return kOpen;
  const std::string& head = pattern.primitives[0].text;
  // Every valid target begins with '/'.
  if (head[0] != '/') return kDead;
  if (head.size() < 2) return kOpen;
  return static_cast<unsigned char>(head[1]);
}

// How many of the sorted lengths are at most n.
std::size_t count_at_most(const std::size_t* begin, const std::size_t* end, std::size_t n) {
  return static_cast<std::size_t>(std::upper_bound(begin, end, n) - begin);
}

}  // namespace

PreparedProduct prepare_product(const AccessGroupingIr& ir, std::string_view product_token) {
  PreparedProduct out;
  const bool bingbot = equals_ascii_folded(product_token, "bingbot");
  out.supported = bingbot || equals_ascii_folded(product_token, "adidxbot");
  if (!out.supported) return out;
  const GroupSelectionProfile profile =
      bingbot ? bingbot_group_selection_profile() : adidxbot_group_selection_profile();
  const std::vector<MatchableRule> rules =
      build_matchable_rules(ir, select_candidate_access_records(profile, ir));

  out.rules.reserve(rules.size());
  std::uint32_t counts[256] = {};
  std::vector<std::uint32_t> keys(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    PreparedRule r{rules[i], compile_pattern(rules[i].pattern), 0};
    keys[i] = key_of(r.pattern);
    if (keys[i] != kOpen) r.head_length = r.pattern.primitives[0].text.size();
    if (keys[i] == kOpen) {
      out.open.push_back(static_cast<std::uint32_t>(i));
    } else if (keys[i] == kDead) {
      out.dead_lengths.push_back(r.head_length);
    } else {
      ++counts[keys[i]];
      out.keyed_lengths.push_back(r.head_length);
    }
    out.rules.push_back(std::move(r));
  }
  for (std::uint32_t b = 0; b < 256; ++b) out.keyed_start[b + 1] = out.keyed_start[b] + counts[b];
  out.keyed.resize(out.keyed_start[256]);
  out.keyed_lengths_by_byte.resize(out.keyed_start[256]);
  std::uint32_t fill[256];
  std::copy(out.keyed_start, out.keyed_start + 256, fill);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (keys[i] >= kOpen) continue;
    const std::uint32_t at = fill[keys[i]]++;
    out.keyed[at] = static_cast<std::uint32_t>(i);
    out.keyed_lengths_by_byte[at] = out.rules[i].head_length;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::sort(out.keyed_lengths_by_byte.begin() + out.keyed_start[b],
              out.keyed_lengths_by_byte.begin() + out.keyed_start[b + 1]);
  }
  std::sort(out.keyed_lengths.begin(), out.keyed_lengths.end());
  std::sort(out.dead_lengths.begin(), out.dead_lengths.end());
  return out;
}

DecisionView decide_prepared(const PreparedProduct& product, std::string_view target,
                             WorkBudget& budget) noexcept {
  DecisionView d;
  // The checks of Policy::Evaluate, in its order.
  if (!product.supported) {
    d.status = EvaluationStatus::unsupported_profile;
    return d;
  }
  if (target.empty() || target.front() != '/' ||
      std::memchr(target.data(), '#', target.size()) != nullptr) {
    d.status = EvaluationStatus::invalid_request_target;
    return d;
  }
  if (target.size() > max_request_target_bytes) {
    d.status = EvaluationStatus::request_target_limit_exceeded;
    return d;
  }
  auto out_of_work = [&d, &budget]() {
    budget.remaining = 0;
    budget.exhausted = true;
    d.status = EvaluationStatus::work_limit_exceeded;
    return d;
  };

  // The rules left out: keyed by another second byte, or dead.
  const std::size_t size = target.size();
  const std::uint32_t b = size >= 2 ? static_cast<unsigned char>(target[1]) : 0;
  const std::uint32_t* keyed = product.keyed.data() + product.keyed_start[b];
  const std::uint32_t* const keyed_end = product.keyed.data() + product.keyed_start[b + 1];
  std::uint64_t skipped = 0;
  if (size >= 2) {
    const std::size_t* lengths = product.keyed_lengths.data();
    const std::size_t* by_byte = product.keyed_lengths_by_byte.data();
    skipped = 2 * (count_at_most(lengths, lengths + product.keyed_lengths.size(), size) -
                   count_at_most(by_byte + product.keyed_start[b],
                                 by_byte + product.keyed_start[b + 1], size));
  } else {
    keyed = keyed_end;  // every keyed literal is longer than the target
  }
  skipped += count_at_most(product.dead_lengths.data(),
                           product.dead_lengths.data() + product.dead_lengths.size(), size);
  if (skipped > budget.remaining) return out_of_work();
  budget.remaining -= skipped;

  // The others in candidate order: the open rules and the rules keyed by the
  // target's second byte, merged.
  const std::uint32_t* open = product.open.data();
  const std::uint32_t* const open_end = open + product.open.size();
  const PreparedRule* best = nullptr;
  std::uint32_t best_index = 0;
  while (open != open_end || keyed != keyed_end) {
    std::uint32_t i;
    if (keyed == keyed_end || (open != open_end && *open < *keyed)) {
      i = *open++;
    } else {
      i = *keyed++;
    }
    const PreparedRule& r = product.rules[i];
    const PatternMatchResult m = match_pattern(r.pattern, target, budget);
    if (m.status == MatchStatus::work_limit_exceeded) return out_of_work();
    if (!m.matched) continue;
    // decide_winner's choice: the longer value, an Allow over a Disallow of
    // the same length, else the earlier rule.
    const std::size_t length = r.rule.pattern.size();
    if (best == nullptr || length > best->rule.pattern.size() ||
        (length == best->rule.pattern.size() && r.rule.type == RuleType::allow &&
         best->rule.type == RuleType::disallow)) {
      best = &r;
      best_index = i;
    }
  }
  d.status = EvaluationStatus::evaluated;
  if (best == nullptr) {
    d.verdict = Verdict::allowed;
    d.source = DecisionSource::default_allow;
    return d;
  }
  d.verdict = best->rule.type == RuleType::disallow ? Verdict::disallowed : Verdict::allowed;
  d.source = DecisionSource::rule;
  d.rule = best_index;
  d.type = best->rule.type;
  d.value = best->rule.pattern;
  d.line = best->rule.line;
  return d;
}

Evaluation to_evaluation(const DecisionView& view) {
  if (view.status != EvaluationStatus::evaluated) return Evaluation{view.status, std::nullopt};
  Decision decision{view.verdict, view.source, std::nullopt};
  if (view.rule != DecisionView::no_rule) {
    decision.matched_rule = make_rule_match(view.type, view.value, view.line);
  }
  return Evaluation{EvaluationStatus::evaluated, std::move(decision)};
}

}  // namespace detail

ProductPolicy::ProductPolicy(std::shared_ptr<const Impl> impl) noexcept : impl_(std::move(impl)) {}

DecisionView ProductPolicy::Decide(std::string_view request_target) const noexcept {
  detail::WorkBudget budget{evaluation_work_units, false};
  return detail::decide_prepared(impl_->prepared, request_target, budget);
}

Evaluation ProductPolicy::Evaluate(std::string_view request_target) const {
  return detail::to_evaluation(Decide(request_target));
}

bool ProductPolicy::supported() const noexcept { return impl_->prepared.supported; }

std::size_t ProductPolicy::rule_count() const noexcept { return impl_->prepared.rules.size(); }

ProductPolicy Policy::ForProduct(std::string_view product_token) const {
  return ProductPolicy(std::make_shared<const ProductPolicy::Impl>(
      ProductPolicy::Impl{impl_, detail::prepare_product(impl_->grouping_ir, product_token)}));
}

}  // namespace rulewardbing
