// Shared by the native parse benchmarks: bodies to parse, a timer, and the
// baseline every parser is compared with, a plain memchr walk over the line
// ends of the same bytes.
#ifndef RULEWARD_BENCH_UTIL_H
#define RULEWARD_BENCH_UTIL_H

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// A 2 MiB body of realistic groups: agents, rules with wildcards, comments,
// sitemaps, a few unknown keys, mixed line ends.
inline std::string SyntheticBody(std::size_t size = 2u << 20) {
  std::string body;
  body.reserve(size + 256);
  unsigned n = 0;
  while (body.size() < size) {
    const std::string id = std::to_string(n++);
    body += "# section " + id + "\n";
    body += "User-agent: bot" + id + "\nUser-agent: *\n";
    body += "Disallow: /private/" + id + "/\r\n";
    body += "Allow: /private/" + id + "/public/*.html$\n";
    body += "Disallow: /*?session=" + id + "\n";
    body += "Crawl-delay: 5\nSitemap: https://example.com/sitemap-" + id + ".xml\n\n";
  }
  body.resize(size);
  return body;
}

// The folder of real robots.txt files: the command line's folder when one
// is given, else $RULEWARD_CORPUS, else the shared folder beside the
// repository (RULEWARD_CORPUS_DEFAULT, set by CMake).
inline std::string CorpusFolder(int argc, char** argv) {
  if (argc > 1) return argv[1];
  if (const char* env = std::getenv("RULEWARD_CORPUS")) {
    if (*env != '\0') return env;
  }
  return RULEWARD_CORPUS_DEFAULT;
}

// Every file of the shared corpus folder, when it exists.
inline std::vector<std::string> CorpusFiles(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

inline std::size_t TotalBytes(const std::vector<std::string>& bodies) {
  std::size_t total = 0;
  for (const auto& b : bodies) total += b.size();
  return total;
}

// Best of `rounds` timings of fn() over all bodies, in seconds.
template <typename Fn>
double BestSeconds(const std::vector<std::string>& bodies, int rounds, Fn fn) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& b : bodies) fn(b);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// The baseline: find every line end, do nothing else.
inline std::size_t MemchrLines(const std::string& body) {
  std::size_t lines = 0;
  const char* p = body.data();
  const char* end = p + body.size();
  while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p))) {
    ++lines;
    p = nl + 1;
  }
  return lines + 1;
}

// Prints "name: X MB/s (baseline Y MB/s, ratio Z)" for one set of bodies.
template <typename Fn>
void Compare(const char* name, const std::vector<std::string>& bodies, int rounds, Fn parse) {
  volatile std::size_t sink = 0;
  const double mb = TotalBytes(bodies) / 1e6;
  const double base = BestSeconds(bodies, rounds, [&](const std::string& b) { sink += MemchrLines(b); });
  const double took = BestSeconds(bodies, rounds, parse);
  std::printf("%-34s %8.1f MB/s   memchr line walk %8.1f MB/s   ratio %.3f   (%.2f MB)\n", name,
              mb / took, mb / base, base / took, mb);
}

}  // namespace bench

#endif
