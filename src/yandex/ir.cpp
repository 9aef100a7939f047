// The intermediate representation: groups, sitemaps, Clean-param rules and
// diagnostics, built in one pass over the lexed lines.

#include <cstring>
#include <memory>

#include "detail.h"

namespace rulewardyandex {
namespace detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "p1&p2&... [blanks /path]": the parameter list runs to the first blank;
// every '&'-separated name must be non-empty; a path, when written, begins
// with '/' and holds no blank. Only checks when `rule` is null, so that the
// counting pass allocates nothing.
bool ReadCleanParam(std::string_view value, CleanParamRule* rule) {
  if (value.empty()) return false;
  std::size_t list_end = 0;
  while (list_end < value.size() && !IsBlank(value[list_end])) ++list_end;
  const std::string_view list = value.substr(0, list_end);

  std::size_t from = 0;
  for (;;) {
    const std::size_t amp = list.find('&', from);
    const std::string_view piece =
        list.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from);
    if (piece.empty()) return false;
    if (rule != nullptr) rule->parameters.emplace_back(piece);
    if (amp == std::string_view::npos) break;
    from = amp + 1;
  }

  std::size_t rest = list_end;
  while (rest < value.size() && IsBlank(value[rest])) ++rest;
  if (rest == value.size()) return true;
  const std::string_view path = value.substr(rest);
  if (path[0] != '/') return false;
  for (char c : path) {
    if (IsBlank(c)) return false;
  }
  if (rule != nullptr) rule->path.emplace(path);
  return true;
}

bool ShapesGroups(const LexedLine& line) {
  return line.kind == LineKind::directive && (*line.directive_kind == DirectiveKind::user_agent ||
                                              *line.directive_kind == DirectiveKind::allow ||
                                              *line.directive_kind == DirectiveKind::disallow);
}

// One more record in the last group's run.
template <typename T>
void Grow(Slice<T>& run) {
  run = Slice<T>(nullptr, run.size() + 1);
}

constexpr std::size_t kAlign = alignof(std::max_align_t);

std::size_t RoundUp(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

template <typename T>
std::size_t CapacityBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

std::size_t CapacityBytes(const BuilderScratch& s) {
  return CapacityBytes(s.groups) + CapacityBytes(s.tokens) + CapacityBytes(s.rules);
}

// Copies the records to `to` and empties their array, keeping its memory;
// returns the copies.
template <typename T>
T* CopyInto(std::vector<T>& from, unsigned char* to) {
  T* const first = reinterpret_cast<T*>(to);
  std::uninitialized_copy(from.begin(), from.end(), first);
  from.clear();
  return first;
}

// Moves the array, memory and all, to `to`; returns its records.
template <typename T>
T* Adopt(std::vector<T>& from, std::vector<T>& to) {
  to.swap(from);
  return to.data();
}

thread_local BuilderScratch thread_scratch;

}  // namespace

ParserIrBuilder::ParserIrBuilder(std::size_t kept_bytes, IrContent content)
    : scratch_(thread_scratch.in_use ? &own_ : &thread_scratch),
      kept_bytes_(kept_bytes),
      content_(content) {
  scratch_->in_use = true;
}

ParserIrBuilder::~ParserIrBuilder() {
  // Finish leaves the arrays empty; when it did not run (memory ran out),
  // arrays too large to keep are let go here.
  if (CapacityBytes(*scratch_) > kept_bytes_) {
    std::vector<Group>().swap(scratch_->groups);
    std::vector<CrawlerToken>().swap(scratch_->tokens);
    std::vector<AccessRule>().swap(scratch_->rules);
  }
  scratch_->groups.clear();
  scratch_->tokens.clear();
  scratch_->rules.clear();
  scratch_->in_use = false;
}

void ParserIrBuilder::DropUnselectableGroup() {
  if (content_ != IrContent::access || group_selectable_ || scratch_->groups.empty()) return;
  std::vector<CrawlerToken>& tokens = scratch_->tokens;
  const std::size_t first = tokens.size() - scratch_->groups.back().tokens.size();
  for (std::size_t i = first; i < tokens.size(); ++i) viewed_bytes_ -= tokens[i].value.size();
  tokens.resize(first);
  scratch_->groups.pop_back();
}

void ParserIrBuilder::Add(const LexedLine& line) {
  using Sev = DiagnosticSeverity;
  using Code = DiagnosticCode;
  std::vector<Diagnostic>& diagnostics = ir_.diagnostics;
  const std::uint64_t n = line.line_number;
  // Access questions read only the lines that shape groups, and none of
  // the diagnostics.
  const bool access = content_ == IrContent::access;
  if (access && !ShapesGroups(line)) return;
  switch (line.kind) {
    case LineKind::blank:
    case LineKind::comment: return;
    case LineKind::malformed:
      diagnostics.push_back(Diagnostic{Sev::error, Code::invalid_line, n, line.content_column,
                                       "line is not a valid directive"});
      return;
    case LineKind::unsupported_directive:
      diagnostics.push_back(Diagnostic{Sev::warning, Code::unsupported_directive, n,
                                       line.content_column, "directive is not supported"});
      return;
    case LineKind::directive: break;
  }

  switch (*line.directive_kind) {
    case DirectiveKind::user_agent:
      if (line.value.empty()) {
        if (!access) {
          diagnostics.push_back(Diagnostic{Sev::error, Code::empty_user_agent, n,
                                           line.value_column, "user-agent value is empty"});
        }
        // The next rule has no group and the next User-agent opens one.
        group_open_ = false;
        rules_seen_ = false;
        return;
      }
      if (!group_open_ || rules_seen_) {
        // Only the last group ever grows, so its tokens and rules stay runs
        // that start where the next ones will go.
        DropUnselectableGroup();
        scratch_->groups.push_back(Group{n, line.content_column, {}, {}});
        group_selectable_ = false;
      }
      if (access && !group_selectable_) group_selectable_ = SelectableToken(line.value);
      scratch_->tokens.push_back(CrawlerToken{n, line.value_column, line.value});
      Grow(scratch_->groups.back().tokens);
      viewed_bytes_ += line.value.size();
      group_open_ = true;
      rules_seen_ = false;
      return;

    case DirectiveKind::allow:
    case DirectiveKind::disallow:
      if (!group_open_) {
        if (access) return;
        diagnostics.push_back(Diagnostic{Sev::error, Code::rule_without_user_agent, n,
                                         line.content_column,
                                         "access rule has no preceding user-agent"});
        return;
      }
      if (line.value.empty() || line.value[0] == '/' || line.value[0] == '*') {
        if (access && !group_selectable_) {
          rules_seen_ = true;
          return;
        }
        const AccessRuleKind kind = *line.directive_kind == DirectiveKind::allow
                                        ? AccessRuleKind::allow
                                        : AccessRuleKind::disallow;
        scratch_->rules.push_back(AccessRule{n, line.value_column, kind, line.value});
        Grow(scratch_->groups.back().rules);
        viewed_bytes_ += line.value.size();
      } else if (!access) {
        diagnostics.push_back(Diagnostic{Sev::error, Code::invalid_value, n, line.value_column,
                                         "access rule must be empty or begin with '/' or '*'"});
      }
      // A rejected rule ends the run of User-agent lines just as an accepted
      // one does.
      rules_seen_ = true;
      return;

    case DirectiveKind::sitemap:
      if (line.value.empty()) {
        diagnostics.push_back(Diagnostic{Sev::error, Code::invalid_value, n, line.value_column,
                                         "sitemap value is empty"});
      } else {
        ir_.sitemaps.push_back(SitemapEntry{n, std::string(line.value)});
      }
      return;

    case DirectiveKind::clean_param:
      ir_.clean_params.push_back(CleanParamRule{n, {}, std::nullopt});
      if (!ReadCleanParam(line.value, &ir_.clean_params.back())) {
        ir_.clean_params.pop_back();
        diagnostics.push_back(Diagnostic{Sev::error, Code::invalid_value, n, line.value_column,
                                         "clean-param value does not use canonical syntax"});
      }
      return;

    case DirectiveKind::crawl_delay:
      diagnostics.push_back(Diagnostic{Sev::warning, Code::ignored_directive, n,
                                       line.content_column, "crawl-delay is ignored"});
      ir_.crawl_delays.push_back(CrawlDelayLine{n, std::string(line.value)});
      return;
  }
}

ParserIr ParserIrBuilder::Finish(bool own_bytes) && {
  DropUnselectableGroup();
  BuilderScratch& in = *scratch_;
  const std::size_t group_count = in.groups.size();
  const std::size_t token_count = in.tokens.size();
  const std::size_t rule_count = in.rules.size();
  const bool adopt = CapacityBytes(in) > kept_bytes_;
  const std::size_t tokens_at = adopt ? 0 : RoundUp(group_count * sizeof(Group));
  const std::size_t rules_at = adopt ? 0 : tokens_at + RoundUp(token_count * sizeof(CrawlerToken));
  const std::size_t text_at = adopt ? 0 : rules_at + RoundUp(rule_count * sizeof(AccessRule));
  const std::size_t text_size = own_bytes ? viewed_bytes_ : 0;
  const std::size_t total = text_at + text_size;

  // One block for the records and the bytes, or for the bytes alone: a
  // small parse then leaves one allocation, which the allocator can hand to
  // the next parse whole.
  unsigned char* base = nullptr;
  if (total > 0) {
    ir_.storage.reset(new std::max_align_t[RoundUp(total) / kAlign]);
    base = reinterpret_cast<unsigned char*>(ir_.storage.get());
  }
  AccessRule* const rules =
      adopt ? Adopt(in.rules, ir_.rule_records) : CopyInto(in.rules, base + rules_at);
  CrawlerToken* const tokens =
      adopt ? Adopt(in.tokens, ir_.token_records) : CopyInto(in.tokens, base + tokens_at);
  const CrawlerToken* next_token = tokens;
  const AccessRule* next_rule = rules;
  for (Group& g : in.groups) {
    g.tokens = Slice<CrawlerToken>(next_token, g.tokens.size());
    g.rules = Slice<AccessRule>(next_rule, g.rules.size());
    next_token += g.tokens.size();
    next_rule += g.rules.size();
  }
  Group* const groups = adopt ? Adopt(in.groups, ir_.group_records) : CopyInto(in.groups, base);
  ir_.groups = Slice<Group>(groups, group_count);
  ir_.tokens = Slice<CrawlerToken>(tokens, token_count);
  ir_.rules = Slice<AccessRule>(rules, rule_count);

  if (text_size > 0) {
    // The values in record order, tokens first: a crawler's patterns then
    // lie together as its rules do.
    char* const copy = reinterpret_cast<char*>(base + text_at);
    std::size_t at = 0;
    auto moved = [&](std::string_view v) {
      if (v.empty()) return std::string_view();
      std::memcpy(copy + at, v.data(), v.size());
      const std::string_view out(copy + at, v.size());
      at += v.size();
      return out;
    };
    for (std::size_t i = 0; i < token_count; ++i) tokens[i].value = moved(tokens[i].value);
    for (std::size_t i = 0; i < rule_count; ++i) rules[i].pattern = moved(rules[i].pattern);
    ir_.text = std::string_view(copy, text_size);
  }
  return std::move(ir_);
}

ParserIr::ParserIr(const DirectiveLex& lex) {
  ParserIrBuilder builder;
  for (const LexedLine& line : lex.lines) builder.Add(line);
  *this = std::move(builder).Finish(false);
}

}  // namespace detail
}  // namespace rulewardyandex
