// Record starts of a file on disk: the ranges between them, each read by a
// reader of its own, give the whole file's records once each and in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "warc_util.h"

namespace {

using warctest::Dump;
using warctest::ReadAll;

std::string WriteTemp(const std::string& bytes) {
  char name[] = "/tmp/warc-chunks-XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return name;
}

std::vector<std::string> Dumps(const std::string& input) {
  std::vector<std::string> out;
  for (const auto& r : ReadAll(input, 4096)) out.push_back(Dump(r));
  return out;
}

// The records of every range, one after the other.
std::vector<std::string> ByRanges(const std::string& input, const rulewardwarc::ChunkPlan& plan) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < plan.starts.size(); ++k) {
    std::uint64_t end = k + 1 < plan.starts.size() ? plan.starts[k + 1] : plan.size;
    for (const std::string& d : Dumps(input.substr(plan.starts[k], end - plan.starts[k]))) {
      out.push_back(d);
    }
  }
  return out;
}

std::vector<std::string> Fixture() {
  // A body that holds a record of its own as text, and one with a gzip
  // header's bytes: neither is a place to cut.
  std::string inner = warctest::Response("https://in.example/robots.txt", 200, "Disallow: /\n");
  std::string gz = warctest::Gzip("WARC/1.1\r\n");
  std::vector<std::string> out = {warctest::RecordOf("warcinfo", "", "software: t\r\n")};
  for (int i = 0; i < 12; ++i) {
    std::string host = "https://s" + std::to_string(i) + ".example/robots.txt";
    std::string body = "User-agent: *\nDisallow: /" + std::to_string(i) + "/\n";
    if (i == 4) body += "\r\n\r\n" + inner;
    if (i == 7) body += gz;
    out.push_back(warctest::RecordOf("request", host, "GET /robots.txt HTTP/1.1\r\n\r\n"));
    out.push_back(warctest::Response(host, 200, body));
  }
  return out;
}

TEST(WarcChunks, RangesGiveEveryRecordOncePlainAndPerRecordGzip) {
  std::vector<std::string> records = Fixture();
  for (bool gzip : {false, true}) {
    std::string input = gzip ? warctest::GzipEach(records) : warctest::Join(records);
    std::string path = WriteTemp(input);
    std::vector<std::string> whole = Dumps(input);
    ASSERT_EQ(whole.size(), records.size() - 1);  // warcinfo is only counted
    for (std::uint64_t step : {1u, 200u, 1000u, 1u << 20}) {
      rulewardwarc::ChunkPlan plan = rulewardwarc::PlanChunks(path, step);
      EXPECT_TRUE(plan.error.empty());
      EXPECT_EQ(plan.gzip, gzip);
      EXPECT_EQ(plan.size, input.size());
      ASSERT_FALSE(plan.starts.empty());
      EXPECT_EQ(plan.starts[0], 0u);
      // A step of one byte cuts at every record and nowhere else.
      if (step == 1) {
        EXPECT_EQ(plan.starts.size(), records.size()) << gzip;
      }
      if (step == 1u << 20) {
        EXPECT_EQ(plan.starts.size(), 1u);
      }
      EXPECT_EQ(ByRanges(input, plan), whole) << "gzip " << gzip << " step " << step;
    }
    std::remove(path.c_str());
  }
}

TEST(WarcChunks, FilesThatCannotBeCutAreOneRange) {
  std::vector<std::string> records = Fixture();
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"one gzip stream", warctest::Gzip(warctest::Join(records))},
      {"no record at the start", "junk\r\n\r\n" + warctest::Join(records)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    std::string path = WriteTemp(c.bytes);
    rulewardwarc::ChunkPlan plan = rulewardwarc::PlanChunks(path, 1);
    EXPECT_EQ(plan.starts, std::vector<std::uint64_t>{0}) << c.what;
    std::remove(path.c_str());
  }
  EXPECT_FALSE(rulewardwarc::PlanChunks("/nonexistent/x.warc", 1).error.empty());
}

}  // namespace
