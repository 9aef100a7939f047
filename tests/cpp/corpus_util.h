// Shared by the engine tests that compare two evaluation paths: a small
// deterministic generator of robots.txt-like bodies and targets, and the
// real corpus when it is there.
#ifndef RULEWARD_TESTS_CORPUS_UTIL_H
#define RULEWARD_TESTS_CORPUS_UTIL_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testcorpus {

// The folder of real robots.txt files: $RULEWARD_CORPUS, else the shared
// folder beside the repository (RULEWARD_CORPUS_DEFAULT, set by CMake).
// Empty when neither exists.
inline std::string Folder() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("RULEWARD_CORPUS")) candidates.push_back(env);
#ifdef RULEWARD_CORPUS_DEFAULT
  candidates.push_back(RULEWARD_CORPUS_DEFAULT);
#endif
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (!c.empty() && std::filesystem::is_directory(c, ec)) return c;
  }
  return {};
}

// Every .txt file of the folder, in name order, as bytes.
inline std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt")
      paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// A linear congruential generator: the same cases on every machine.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(static_cast<std::uint32_t>(v.size()))];
  }

 private:
  std::uint32_t state_;
};

// A path-like string over a small alphabet, so that rules and targets share
// bytes often: segments, wildcards, anchors, escapes, a query.
inline std::string Path(Random& r, bool pattern) {
  static const std::vector<std::string> pieces = {"/",   "a",   "b",    "ab", "/a",   "/b", "x/",
                                                  "%2f", "%2F", "?q=1", "&",  ".gif", "-",  "A"};
  std::string out = r.Below(8) == 0 && pattern ? "" : "/";
  const std::uint32_t n = r.Below(6);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (pattern && r.Below(5) == 0) {
      out += '*';
    } else {
      out += r.Pick(pieces);
    }
  }
  if (pattern && r.Below(6) == 0) out += '$';
  return out;
}

// Lines of a body: groups for the given names and a few others, rules with
// generated patterns (empty ones too), and lines that are not rules.
inline std::string Body(Random& r, const std::vector<std::string>& agents) {
  std::string out;
  const std::uint32_t lines = 1 + r.Below(24);
  for (std::uint32_t i = 0; i < lines; ++i) {
    switch (r.Below(10)) {
      case 0:
      case 1: out += "User-agent: " + r.Pick(agents) + "\n"; break;
      case 2:
      case 3:
      case 4: out += "Disallow: " + Path(r, true) + "\n"; break;
      case 5:
      case 6: out += "Allow: " + Path(r, true) + (r.Below(4) == 0 ? " # note" : "") + "\n"; break;
      case 7: out += r.Below(2) ? "\n" : "# comment\r\n"; break;
      case 8:
        out += r.Below(2) ? "Sitemap: https://example.com/s.xml\n" : "Crawl-delay: 3\n";
        break;
      default: out += r.Below(2) ? "Disallow: relative\n" : "nonsense line\n"; break;
    }
  }
  return out;
}

// The values of a body's Allow and Disallow lines, as targets made from
// the file's own patterns (with '*' and a final '$' taken out).
inline std::vector<std::string> RuleValues(const std::string& body, std::size_t limit) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < body.size() && out.size() < limit) {
    std::size_t q = body.find('\n', p);
    if (q == std::string::npos) q = body.size();
    const std::string line = body.substr(p, q - p);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (key.find("allow") != std::string::npos) {
        std::string v;
        for (char c : line.substr(colon + 1)) {
          if (c == '#' || c == '\r') break;
          if (c != '*' && c != ' ' && c != '\t') v += c;
        }
        if (!v.empty() && v.back() == '$') v.pop_back();
        out.push_back(v);
        out.push_back(v + "/x?y=1");
      }
    }
    p = q + 1;
  }
  return out;
}

}  // namespace testcorpus

#endif
