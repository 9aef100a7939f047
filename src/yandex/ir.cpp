// The intermediate representation: groups, sitemaps, Clean-param rules and
// diagnostics, built in one pass over the lexed lines.

#include "detail.h"

namespace rulewardyandex {
namespace detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "p1&p2&... [blanks /path]": the parameter list runs to the first blank;
// every '&'-separated name must be non-empty; a path, when written, begins
// with '/' and holds no blank.
std::optional<CleanParamRule> ParseCleanParam(std::uint64_t line_number,
                                              std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::size_t list_end = 0;
  while (list_end < value.size() && !IsBlank(value[list_end])) ++list_end;
  const std::string_view list = value.substr(0, list_end);

  CleanParamRule rule{line_number, {}, std::nullopt};
  std::size_t from = 0;
  for (;;) {
    const std::size_t amp = list.find('&', from);
    const std::string_view piece =
        list.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from);
    if (piece.empty()) return std::nullopt;
    rule.parameters.emplace_back(piece);
    if (amp == std::string_view::npos) break;
    from = amp + 1;
  }

  std::size_t rest = list_end;
  while (rest < value.size() && IsBlank(value[rest])) ++rest;
  if (rest == value.size()) return rule;
  const std::string_view path = value.substr(rest);
  if (path[0] != '/') return std::nullopt;
  for (char c : path) {
    if (IsBlank(c)) return std::nullopt;
  }
  rule.path.emplace(path);
  return rule;
}

Diagnostic MakeDiagnostic(DiagnosticSeverity severity, DiagnosticCode code,
                          std::uint64_t line_number, std::uint64_t column, const char* message) {
  return Diagnostic{severity, code, line_number, column, message};
}

}  // namespace

ParserIr::ParserIr(const DirectiveLex& lex) {
  using Sev = DiagnosticSeverity;
  using Code = DiagnosticCode;
  bool group_open = false;
  bool rules_seen = false;

  for (const LexedLine& line : lex.lines) {
    const std::uint64_t n = line.line_number;
    switch (line.kind) {
      case LineKind::blank:
      case LineKind::comment:
        continue;
      case LineKind::malformed:
        diagnostics.push_back(MakeDiagnostic(Sev::error, Code::invalid_line, n,
                                             line.content_column,
                                             "line is not a valid directive"));
        continue;
      case LineKind::unsupported_directive:
        diagnostics.push_back(MakeDiagnostic(Sev::warning, Code::unsupported_directive, n,
                                             line.content_column, "directive is not supported"));
        continue;
      case LineKind::directive:
        break;
    }

    switch (*line.directive_kind) {
      case DirectiveKind::user_agent:
        if (line.value.empty()) {
          diagnostics.push_back(MakeDiagnostic(Sev::error, Code::empty_user_agent, n,
                                               line.value_column, "user-agent value is empty"));
          // The next rule has no group and the next User-agent opens one.
          group_open = false;
          rules_seen = false;
          break;
        }
        if (!group_open || rules_seen) {
          groups.push_back(Group{n, line.content_column, {}, {}});
        }
        groups.back().tokens.push_back(CrawlerToken{n, line.value_column, line.value});
        group_open = true;
        rules_seen = false;
        break;

      case DirectiveKind::allow:
      case DirectiveKind::disallow:
        if (!group_open) {
          diagnostics.push_back(MakeDiagnostic(Sev::error, Code::rule_without_user_agent, n,
                                               line.content_column,
                                               "access rule has no preceding user-agent"));
          break;
        }
        if (line.value.empty() || line.value[0] == '/' || line.value[0] == '*') {
          const AccessRuleKind kind = *line.directive_kind == DirectiveKind::allow
                                          ? AccessRuleKind::allow
                                          : AccessRuleKind::disallow;
          groups.back().rules.push_back(AccessRule{n, line.value_column, kind, line.value});
        } else {
          diagnostics.push_back(MakeDiagnostic(
              Sev::error, Code::invalid_value, n, line.value_column,
              "access rule must be empty or begin with '/' or '*'"));
        }
        // A rejected rule ends the run of User-agent lines just as an
        // accepted one does.
        rules_seen = true;
        break;

      case DirectiveKind::sitemap:
        if (line.value.empty()) {
          diagnostics.push_back(MakeDiagnostic(Sev::error, Code::invalid_value, n,
                                               line.value_column, "sitemap value is empty"));
        } else {
          sitemaps.push_back(SitemapEntry{n, line.value});
        }
        break;

      case DirectiveKind::clean_param: {
        std::optional<CleanParamRule> rule = ParseCleanParam(n, line.value);
        if (rule) {
          clean_params.push_back(std::move(*rule));
        } else {
          diagnostics.push_back(MakeDiagnostic(Sev::error, Code::invalid_value, n,
                                               line.value_column,
                                               "clean-param value does not use canonical syntax"));
        }
        break;
      }

      case DirectiveKind::crawl_delay:
        diagnostics.push_back(MakeDiagnostic(Sev::warning, Code::ignored_directive, n,
                                             line.content_column, "crawl-delay is ignored"));
        break;
    }
  }
}

}  // namespace detail
}  // namespace rulewardyandex
