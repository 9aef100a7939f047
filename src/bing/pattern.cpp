// Path patterns: compilation into literal / wildcard / end-anchor primitives
// and matching under a work budget.
//
// The budget counts byte comparisons exactly as a plain byte-by-byte matcher
// would make them, one unit taken before each comparison. The code below
// skips work where it can (memchr over start positions whose first byte
// differs, a whole-run mismatch search) but always charges the units the
// plain matcher would have spent, so when the budget runs out does not
// depend on these shortcuts.
#include <cstring>
#include <utility>

#include "detail.h"

namespace rulewardbing {
namespace detail {

namespace {

enum class Run { equal, differ, exhausted };

void exhaust(WorkBudget& budget) noexcept {
  budget.remaining = 0;
  budget.exhausted = true;
}

// Compares n bytes from their first, stopping at the first difference, one
// unit per comparison made.
Run compare_counted(const char* literal, const char* target, std::size_t n,
                    WorkBudget& budget) noexcept {
  // Never look further than the budget could pay for.
  const std::size_t limit = n < budget.remaining ? n : static_cast<std::size_t>(budget.remaining);
  std::size_t k = 0;
  while (k < limit && literal[k] == target[k]) ++k;
  if (k < limit) {
    budget.remaining -= k + 1;
    return Run::differ;
  }
  if (limit == n) {
    budget.remaining -= n;
    return Run::equal;
  }
  // Every comparison the budget covered agreed; the next one is due with
  // nothing left.
  exhaust(budget);
  return Run::exhausted;
}

constexpr PatternMatchResult completed(bool matched) noexcept {
  return PatternMatchResult{MatchStatus::completed, matched};
}

constexpr PatternMatchResult out_of_work() noexcept {
  return PatternMatchResult{MatchStatus::work_limit_exceeded, false};
}

// Leftmost start s in [pos, size - n] where the n-byte literal occurs, or
// npos. Each tried start costs the comparisons up to its first difference.
// `exhausted` is set when the budget ran out first.
std::size_t find_counted(std::string_view literal, std::string_view target, std::size_t pos,
                         WorkBudget& budget, bool& exhausted) noexcept {
  const std::size_t n = literal.size();
  exhausted = false;
  if (n == 0) return pos;
  const char first = literal[0];
  const char* t = target.data();
  const std::size_t last = target.size() - n;
  std::size_t s = pos;
  while (s <= last) {
    if (t[s] != first) {
      // A run of starts whose first byte differs costs one unit each;
      // memchr finds where the run ends.
      const void* hit = s < last ? std::memchr(t + s + 1, first, last - s) : nullptr;
      const std::size_t next =
          hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t) : last + 1;
      const std::size_t skipped = next - s;
      if (skipped > budget.remaining) {
        // Start s + remaining (still at most `last`) finds the budget empty.
        exhaust(budget);
        exhausted = true;
        return std::string_view::npos;
      }
      budget.remaining -= skipped;
      s = next;
      continue;
    }
    const Run run = compare_counted(literal.data(), t + s, n, budget);
    if (run == Run::exhausted) {
      exhausted = true;
      return std::string_view::npos;
    }
    if (run == Run::equal) return s;
    ++s;
  }
  return std::string_view::npos;
}

bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char upper_hex(char c) noexcept {
  return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

CompiledPattern compile_pattern(std::string_view pattern) {
  CompiledPattern out;
  std::string buffer;
  auto flush = [&]() {
    if (buffer.empty()) return;
    out.primitives.push_back(PatternPrimitive{PrimitiveKind::literal, std::move(buffer)});
    buffer.clear();
  };
  const std::size_t size = pattern.size();
  std::size_t i = 0;
  while (i < size) {
    const char c = pattern[i];
    if (c == '*') {
      flush();
      out.primitives.push_back(PatternPrimitive{PrimitiveKind::wildcard, {}});
      ++i;
    } else if (c == '$' && i + 1 == size) {
      flush();
      out.primitives.push_back(PatternPrimitive{PrimitiveKind::end_anchor, {}});
      break;
    } else if (c == '%' && i + 2 < size && is_hex(pattern[i + 1]) && is_hex(pattern[i + 2])) {
      buffer.push_back('%');
      buffer.push_back(upper_hex(pattern[i + 1]));
      buffer.push_back(upper_hex(pattern[i + 2]));
      i += 3;
    } else {
      buffer.push_back(c);
      ++i;
    }
  }
  flush();
  return out;
}

PatternMatchResult match_pattern(const CompiledPattern& pattern, std::string_view target,
                                 WorkBudget& budget) noexcept {
  const std::vector<PatternPrimitive>& prims = pattern.primitives;
  const std::size_t count = prims.size();
  const std::size_t size = target.size();
  std::size_t pos = 0;
  bool floating = false;
  for (std::size_t i = 0; i < count; ++i) {
    const PatternPrimitive& prim = prims[i];
    const bool last = i + 1 == count;
    if (prim.kind == PrimitiveKind::wildcard) {
      if (last) return completed(true);
      floating = true;
      continue;
    }
    if (prim.kind == PrimitiveKind::end_anchor) {
      return completed(floating || pos == size);
    }
    const std::string_view literal = prim.text;
    const std::size_t n = literal.size();
    if (!floating) {
      if (size - pos < n) return completed(false);
      const Run run = compare_counted(literal.data(), target.data() + pos, n, budget);
      if (run == Run::exhausted) return out_of_work();
      if (run == Run::differ) return completed(false);
      if (last) return completed(true);
      pos += n;
      continue;
    }
    if (!last && prims[i + 1].kind == PrimitiveKind::end_anchor) {
      if (size < pos + n) return completed(false);
      const Run run = compare_counted(literal.data(), target.data() + (size - n), n, budget);
      if (run == Run::exhausted) return out_of_work();
      return completed(run == Run::equal);
    }
    if (size < pos + n) return completed(false);
    bool exhausted = false;
    const std::size_t s = find_counted(literal, target, pos, budget, exhausted);
    if (exhausted) return out_of_work();
    if (s == std::string_view::npos) return completed(false);
    if (last) return completed(true);
    pos = s + n;
    floating = false;
  }
  // Only an empty pattern gets here: every primitive list ends in a
  // primitive that decides.
  return completed(true);
}

CompiledPattern compile_ordinary_pattern(std::string_view pattern) {
  CompiledPattern out;
  out.primitives.push_back(PatternPrimitive{PrimitiveKind::literal, std::string(pattern)});
  return out;
}

PatternMatchResult match_ordinary(const CompiledPattern& pattern, std::string_view target,
                                  WorkBudget& budget) noexcept {
  std::size_t t = 0;
  for (const PatternPrimitive& prim : pattern.primitives) {
    for (char c : prim.text) {
      if (t >= target.size()) return completed(false);
      if (budget.exhausted || budget.remaining == 0) {
        exhaust(budget);
        return out_of_work();
      }
      --budget.remaining;
      if (c != target[t]) return completed(false);
      ++t;
    }
  }
  return completed(true);
}

}  // namespace detail
}  // namespace rulewardbing
