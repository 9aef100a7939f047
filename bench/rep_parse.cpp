// Parse throughput of the REP parser beside a memchr line walk over the same
// bytes, and the time of a pathological wildcard match.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "rep/rep.h"

namespace {

// Touches what the parser reports so the work cannot be skipped.
class CountingHandler : public rulewardrep::ParseHandler {
 public:
  std::size_t bytes = 0;
  void OnStart() override {}
  void OnEnd() override {}
  void OnUserAgent(int, std::string_view v) override { bytes += v.size(); }
  void OnAllow(int, std::string_view v) override { bytes += v.size(); }
  void OnDisallow(int, std::string_view v) override { bytes += v.size(); }
  void OnSitemap(int, std::string_view v) override { bytes += v.size(); }
  void OnUnknownKey(int, std::string_view, std::string_view v) override { bytes += v.size(); }
};

}  // namespace

int main(int argc, char** argv) {
  CountingHandler handler;
  auto parse = [&](const std::string& body) { rulewardrep::ParseRobotsBody(body, &handler); };

  bench::Compare("REP parse, 2 MiB synthetic body", {bench::SyntheticBody()}, 20, parse);
  const std::string folder = bench::CorpusFolder(argc, argv);
  const auto corpus = bench::CorpusFiles(folder);
  if (!corpus.empty()) {
    bench::Compare("REP parse, real corpus files", corpus, 5, parse);
  } else {
    std::printf("REP parse, real corpus: %s not found, skipped\n", folder.c_str());
  }

  std::string pattern = "/";
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  const std::string path = "/" + std::string(3000, 'a');
  const auto start = std::chrono::steady_clock::now();
  const bool matched = rulewardrep::MatchStrategy::Matches(path, pattern);
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("REP wildcard worst case (\"/\" + 30 x \"*a\" + \"b\" on 3,000 bytes): %.1f us, matched=%d\n",
              took.count(), matched);
  return handler.bytes == 0;
}
