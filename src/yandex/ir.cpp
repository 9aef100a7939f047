// The intermediate representation: groups, sitemaps, Clean-param rules and
// diagnostics, built in one pass over the lexed lines.

#include <cstring>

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

// One more record in the last group's run.
template <typename T>
void Grow(Slice<T>& run) {
  run = Slice<T>(nullptr, run.size() + 1);
}

}  // namespace

void ParserIrBuilder::Add(const LexedLine& line) {
  using Sev = DiagnosticSeverity;
  using Code = DiagnosticCode;
  std::vector<Diagnostic>& diagnostics = ir_.diagnostics;
  const std::uint64_t n = line.line_number;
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
        diagnostics.push_back(Diagnostic{Sev::error, Code::empty_user_agent, n, line.value_column,
                                         "user-agent value is empty"});
        // The next rule has no group and the next User-agent opens one.
        group_open_ = false;
        rules_seen_ = false;
        return;
      }
      if (!group_open_ || rules_seen_) {
        // Only the last group ever grows, so its tokens and rules stay runs
        // that start where the next ones will go; until Finish a group's
        // slices hold only their sizes.
        ir_.group_records.push_back(Group{n, line.content_column, {}, {}});
      }
      ir_.token_records.push_back(CrawlerToken{n, line.value_column, line.value});
      Grow(ir_.group_records.back().tokens);
      viewed_bytes_ += line.value.size();
      group_open_ = true;
      rules_seen_ = false;
      return;

    case DirectiveKind::allow:
    case DirectiveKind::disallow:
      if (!group_open_) {
        diagnostics.push_back(Diagnostic{Sev::error, Code::rule_without_user_agent, n,
                                         line.content_column,
                                         "access rule has no preceding user-agent"});
        return;
      }
      if (line.value.empty() || line.value[0] == '/' || line.value[0] == '*') {
        const AccessRuleKind kind = *line.directive_kind == DirectiveKind::allow
                                        ? AccessRuleKind::allow
                                        : AccessRuleKind::disallow;
        ir_.rule_records.push_back(AccessRule{n, line.value_column, kind, line.value});
        Grow(ir_.group_records.back().rules);
        viewed_bytes_ += line.value.size();
      } else {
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
  std::vector<CrawlerToken>& tokens = ir_.token_records;
  std::vector<AccessRule>& rules = ir_.rule_records;
  if (own_bytes && viewed_bytes_ > 0) {
    // The values in record order, tokens first: a crawler's patterns then
    // lie together as its rules do.
    ir_.text_bytes.reset(new char[viewed_bytes_]);
    char* const copy = ir_.text_bytes.get();
    std::size_t at = 0;
    auto moved = [&](std::string_view v) {
      if (v.empty()) return std::string_view();
      std::memcpy(copy + at, v.data(), v.size());
      const std::string_view out(copy + at, v.size());
      at += v.size();
      return out;
    };
    for (CrawlerToken& t : tokens) t.value = moved(t.value);
    for (AccessRule& r : rules) r.pattern = moved(r.pattern);
    ir_.text = std::string_view(copy, viewed_bytes_);
  }

  // The runs, group after group, now that the arrays have stopped growing.
  const CrawlerToken* next_token = tokens.data();
  const AccessRule* next_rule = rules.data();
  for (Group& g : ir_.group_records) {
    g.tokens = Slice<CrawlerToken>(next_token, g.tokens.size());
    g.rules = Slice<AccessRule>(next_rule, g.rules.size());
    next_token += g.tokens.size();
    next_rule += g.rules.size();
  }
  ir_.groups = Slice<Group>(ir_.group_records.data(), ir_.group_records.size());
  ir_.tokens = Slice<CrawlerToken>(tokens.data(), tokens.size());
  ir_.rules = Slice<AccessRule>(rules.data(), rules.size());
  return std::move(ir_);
}

ParserIr::ParserIr(const DirectiveLex& lex) {
  ParserIrBuilder builder;
  for (const LexedLine& line : lex.lines) builder.Add(line);
  *this = std::move(builder).Finish(false);
}

}  // namespace detail
}  // namespace rulewardyandex
