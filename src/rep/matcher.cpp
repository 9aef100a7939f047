// The longest-match access matcher: a parse handler that keeps, per rule
// kind and per group scope, the longest pattern matching the URL's path.
#include <vector>

#include "rep/detail.h"
#include "rep/rep.h"

namespace rulewardrep {

namespace {

// The priority is the pattern's length in bytes, with "*" and "$" counted: on the path "/abc" both
// "/a*" and "/ab" give 3. An empty pattern matches with 0, which is why -1 stands for no match.
class LongestMatchStrategy : public MatchStrategy {
 public:
  int AllowPriority(std::string_view path, std::string_view pattern) const override {
    return Matches(path, pattern) ? static_cast<int>(pattern.size()) : -1;
  }
  int DisallowPriority(std::string_view path, std::string_view pattern) const override {
    return Matches(path, pattern) ? static_cast<int>(pattern.size()) : -1;
  }
};

bool IsProductTokenByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// Positions run from 0 to path.size() inclusive, hence the one extra entry.
bool MatchStrategy::Matches(std::string_view path, std::string_view pattern) {
  std::vector<std::size_t> pos(path.size() + 1);
  return detail::MatchesFrom(path, 0, pattern, pos.data());
}

namespace detail {

// Tracks the ascending set of path positions the pattern so far can end at.
// A "*" widens the set to everything from its smallest member on, so the
// work is bounded by path length x pattern length whatever the pattern.
bool MatchesFrom(std::string_view path, std::size_t start, std::string_view pattern,
                 std::size_t* pos) {
  const std::size_t pathlen = path.size();
  std::size_t numpos = 1;
  pos[0] = start;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char c = pattern[k];
    // Only a "$" in last place is an anchor; elsewhere it is matched as a plain byte. As the set
    // is ascending, its last member alone tells whether the end of the path can be reached.
    if (c == '$' && k + 1 == pattern.size()) {
      return pos[numpos - 1] == pathlen;
    }
    if (c == '*') {
      // "*" may also match nothing, so the smallest position stays in the set. With a path of 4
      // bytes and a smallest position of 1, numpos is 4 and the set becomes 1, 2, 3, 4.
      const std::size_t first = pos[0];
      numpos = pathlen - first + 1;
      for (std::size_t i = 0; i < numpos; ++i) pos[i] = first + i;
    } else {
      std::size_t kept = 0;
      for (std::size_t i = 0; i < numpos; ++i) {
        if (pos[i] < pathlen && path[pos[i]] == c) pos[kept++] = pos[i] + 1;
      }
      if (kept == 0) return false;
      numpos = kept;
    }
  }
  // Without an anchor it is enough that the pattern matches a beginning of the path; the rest is
  // free.
  return true;
}

}  // namespace detail

AccessMatcher::AccessMatcher() : match_strategy(new LongestMatchStrategy) {}

AccessMatcher::~AccessMatcher() = default;

bool AccessMatcher::AllowedForAgents(std::string_view robots_body,
                                     const std::vector<std::string>* user_agents,
                                     const std::string& url) {
  // This string must outlive the parse, as the handler keeps only a pointer into its buffer. Being
  // passed on as C text, the path ends at its first NUL byte.
  const std::string match_path = ExtractMatchPath(url);
  SetAgentsAndPath(user_agents, match_path.c_str());
  ParseRobotsBody(robots_body, this);
  // The borrowed pointers are only good for the parse.
  SetAgentsAndPath(nullptr, nullptr);
  return !disallowed();
}

bool AccessMatcher::AllowedForAgent(std::string_view robots_body, const std::string& user_agent,
                                    const std::string& url) {
  const std::vector<std::string> agents{user_agent};
  return AllowedForAgents(robots_body, &agents, url);
}

void AccessMatcher::SetAgentsAndPath(const std::vector<std::string>* agents, const char* match_path) {
  user_agents = agents;
  path = match_path;
}

bool AccessMatcher::disallowed() const {
  if (allow_specific.priority > 0 || disallow_specific.priority > 0) {
    // The comparison is strict, so on equal lengths Allow wins. Empty patterns have priority 0 and
    // cannot bring the verdict here by themselves.
    return disallow_specific.priority > allow_specific.priority;
  }
  // A group names the crawler: its rules are the only ones that count, even
  // when none of them matched.
  if (saw_specific_group_) return false;
  if (allow_global.priority > 0 || disallow_global.priority > 0) {
    return disallow_global.priority > allow_global.priority;
  }
  return false;
}

// Leaves the "*" records out: a URL that only a "*" group disallows gives false here, though
// disallowed() may give true.
bool AccessMatcher::disallowed_by_specific() const {
  if (allow_specific.priority > 0 || disallow_specific.priority > 0) {
    return disallow_specific.priority > allow_specific.priority;
  }
  return false;
}

bool AccessMatcher::saw_specific_group() const { return saw_specific_group_; }

int AccessMatcher::matching_line() const {
  // Unlike the verdict, matches of empty patterns (priority 0) count here.
  if (saw_specific_group_) {
    return disallow_specific.priority > allow_specific.priority ? disallow_specific.line
                                                                : allow_specific.line;
  }
  return disallow_global.priority > allow_global.priority ? disallow_global.line
                                                          : allow_global.line;
}

// The result is a view into the argument. Digits are no token bytes, so "my-bot/2.1" gives
// "my-bot" and "bot2" gives "bot", which also makes "bot2" an invalid token below.
std::string_view AccessMatcher::ExtractProductToken(std::string_view user_agent) {
  std::size_t n = 0;
  while (n < user_agent.size() && IsProductTokenByte(user_agent[n])) ++n;
  return user_agent.substr(0, n);
}

bool AccessMatcher::IsValidProductToken(std::string_view user_agent) {
  return !user_agent.empty() && ExtractProductToken(user_agent).size() == user_agent.size();
}

// Clears what the previous body left, so one matcher can serve many parses. The agents and the
// path are not touched, since they are set before the parse begins.
void AccessMatcher::OnStart() {
  allow_global = allow_specific = disallow_global = disallow_specific = MatchRecord{};
  in_global_group = in_specific_group = saw_specific_group_ = group_closed = false;
}

void AccessMatcher::OnEnd() {}

void AccessMatcher::OnUserAgent(int /*line_num*/, std::string_view value) {
  // User-agent lines in a row add up to one group. The first one after a rule that was counted
  // starts a new group, so the flags of the old one are dropped here.
  if (group_closed) {
    group_closed = false;
    in_global_group = in_specific_group = false;
  }
  // "*" followed by a blank and more text still means every crawler. "*bot" does not: it falls
  // through and yields an empty token.
  if (!value.empty() && value[0] == '*' && (value.size() == 1 || IsAsciiSpace(value[1]))) {
    in_global_group = true;
    return;
  }
  const std::string_view token = ExtractProductToken(value);
  if (user_agents == nullptr) return;
  for (const std::string& agent : *user_agents) {
    // The agent is compared whole and not cut to its token first, so a name such as "my-bot/2.1"
    // can never match; callers need to pass the bare token.
    if (EqualsIgnoreAsciiCase(token, agent)) {
      in_specific_group = true;
      // Unlike in_specific_group, this flag lasts until the next OnStart, as disallowed() needs it
      // after the parse.
      saw_specific_group_ = true;
      return;
    }
  }
}

void AccessMatcher::OnAllow(int line_num, std::string_view value) {
  if (!in_global_group && !in_specific_group) return;
  group_closed = true;
  const int priority = match_strategy->AllowPriority(path ? path : "", value);
  if (priority >= 0) {
    // In a group that has both a "*" line and the crawler's name, the rule goes to the specific
    // record only.
    Keep(in_specific_group ? allow_specific : allow_global, priority, line_num);
    return;
  }
  // An Allow for a directory's index page also allows the directory itself.
  const std::size_t slash = value.rfind('/');
  // Ten is the length of "/index.htm", and only that much is compared, so "/index.html" passes
  // too.
  if (slash != std::string_view::npos && value.size() - slash >= 10 &&
      value.compare(slash, 10, "/index.htm") == 0) {
    std::string directory(value.substr(0, slash + 1));
    directory.push_back('$');
    // The second call cannot recurse again, as only "$" follows the last slash. For
    // "/a/index.html" it tries "/a/$", which matches just "/a/" and has priority 4, not 13.
    OnAllow(line_num, directory);
  }
}

void AccessMatcher::OnDisallow(int line_num, std::string_view value) {
  if (!in_global_group && !in_specific_group) return;
  group_closed = true;
  const int priority = match_strategy->DisallowPriority(path ? path : "", value);
  if (priority >= 0) {
    Keep(in_specific_group ? disallow_specific : disallow_global, priority, line_num);
  }
}

// Among equally long matches of one kind and scope the first line stays.
void AccessMatcher::Keep(MatchRecord& record, int priority, int line_num) {
  if (priority > record.priority) record = MatchRecord{priority, line_num};
}

void AccessMatcher::OnSitemap(int /*line_num*/, std::string_view /*value*/) {}

void AccessMatcher::OnUnknownKey(int /*line_num*/, std::string_view /*action*/,
                                 std::string_view /*value*/) {}

std::string ExtractMatchPath(const std::string& url) {
  const std::size_t npos = std::string::npos;
  const std::size_t start = (url.size() >= 2 && url[0] == '/' && url[1] == '/') ? 2 : 0;
  const std::size_t early = url.find_first_of("/?;", start);
  const std::size_t proto = url.find("://", start);
  const std::size_t authority = (proto == npos || early < proto) ? start : proto + 3;
  const std::size_t path_start = url.find_first_of("/?;", authority);
  if (path_start == npos) return "/";
  const std::size_t hash = url.find('#', start);
  // A "#" ahead of the first path byte means the slash found belongs to the fragment: "h#x/y"
  // gives "/".
  if (hash < path_start) return "/";
  const std::size_t path_end = hash == npos ? url.size() : hash;
  std::string result;
  // Keeps the result starting with "/", so that rules can match it: "h?q" becomes "/?q".
  if (url[path_start] != '/') result.push_back('/');
  result.append(url, path_start, path_end - path_start);
  return result;
}

}  // namespace rulewardrep
