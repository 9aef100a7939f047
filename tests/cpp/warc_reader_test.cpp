// The WARC reader on whole, sliced, compressed and hostile archives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "warc_util.h"

namespace {

using namespace warctest;
using Lines_ = std::vector<std::string>;

// The two bodies differ in both lines, so a body attached to the wrong record shows up in the
// comparison.
const std::string kBodyA = "User-agent: *\nDisallow: /a/\n";
const std::string kBodyB = "User-agent: GPTBot\nDisallow: /\n";

// One archive of 20 records that mixes record types, redirects, transfer and content encodings,
// and damaged bodies. Order matters: the redirect from hop.example comes before its target, which
// is why the body of /final is kept although it is not a robots.txt URL. In the "both" record the
// body is gzipped first and chunked second, so the reader has to undo the chunks before it can
// inflate.
std::vector<std::string> Mixed() {
  return {
      RecordOf("warcinfo", "", "software: test writer\r\n"),
      RecordOf("request", "https://a.example/robots.txt", "GET /robots.txt HTTP/1.1\r\n\r\n"),
      RecordOf("request", "https://a.example/page", "GET /page HTTP/1.1\r\n\r\n"),
      Response("https://a.example/robots.txt", 200, kBodyA),
      Response("http://b.example/robots.txt", 301, "", {"Location: https://B.example:443/robots.txt"}),
      Response("https://b.example/robots.txt", 200, kBodyB),
      Response("https://chunked.example/robots.txt", 200, Chunked(kBodyA),
               {"Transfer-Encoding: chunked"}),
      Response("https://gzip.example/robots.txt", 200, Gzip(kBodyB), {"Content-Encoding: gzip"}),
      Response("https://both.example/robots.txt", 200, Chunked(Gzip(kBodyA), 5),
               {"Content-Encoding: gzip", "Transfer-Encoding: chunked"}),
      Response("https://twice.example/robots.txt", 200, Gzip(Gzip(kBodyA)),
               {"Content-Encoding: gzip, x-gzip"}),
      Response("https://gone.example/robots.txt", 404, "Not found"),
      Response("https://hop.example/robots.txt", 302, "", {"Location: /x/../final"}),
      Response("https://hop.example/final", 200, kBodyB),
      Response("https://page.example/index.html", 200, "<html>not kept</html>"),
      RecordOf("response", "https://nostatus.example/robots.txt", "not http at all\r\n\r\n"),
      Response("https://short.example/robots.txt", 200, "x", {}).replace(0, 0, ""),
      Response("https://badchunk.example/robots.txt", 200, "zz\r\nabc\r\n",
               {"Transfer-Encoding: chunked"}),
      Response("https://brotli.example/robots.txt", 200, "??", {"Content-Encoding: br"}),
      Response("https://trunc.example/robots.txt", 200, kBodyA, {}, {"WARC-Truncated: length"}),
      RecordOf("metadata", "https://a.example/robots.txt", "fetchTimeMs: 12\r\n"),
  };
}

const Lines_ kMixedLines = {
    "https://a.example/robots.txt request -1 -",
    "https://a.example/robots.txt response 200 [User-agent: *\nDisallow: /a/\n]",
    "http://b.example/robots.txt response 301 -> https://b.example/robots.txt []",
    "https://b.example/robots.txt response 200 [User-agent: GPTBot\nDisallow: /\n]",
    "https://chunked.example/robots.txt response 200 [User-agent: *\nDisallow: /a/\n]",
    "https://gzip.example/robots.txt response 200 [User-agent: GPTBot\nDisallow: /\n]",
    "https://both.example/robots.txt response 200 [User-agent: *\nDisallow: /a/\n]",
    "https://twice.example/robots.txt response 200 [User-agent: *\nDisallow: /a/\n]",
    "https://gone.example/robots.txt response 404 [Not found]",
    "https://hop.example/robots.txt response 302 -> https://hop.example/final []",
    "https://hop.example/final response 200 [User-agent: GPTBot\nDisallow: /\n]",
    "https://page.example/index.html response 200 -",
    "https://nostatus.example/robots.txt response -1 !no_status_line -",
    "https://short.example/robots.txt response 200 [x]",
    "https://badchunk.example/robots.txt response 200 body!bad_chunked -",
    "https://brotli.example/robots.txt response 200 body!bad_encoding -",
    "https://trunc.example/robots.txt response 200 truncated:length [User-agent: *\nDisallow: /a/\n]",
};

// Compression framing must not change the result: the same lines are expected from plain text,
// from one gzip member per record and from a single member around the whole archive.
TEST(WarcReader, ReadsTheSameRecordsPlainPerRecordGzipAndWholeGzip) {
  std::vector<std::string> records = Mixed();
  EXPECT_EQ(Lines(Join(records)), kMixedLines);
  EXPECT_EQ(Lines(GzipEach(records)), kMixedLines);
  EXPECT_EQ(Lines(Gzip(Join(records))), kMixedLines);
  std::uint64_t count = 0;
  ReadAll(GzipEach(records), 100, {}, &count);
  // The count covers records that give no line as well, so it is 20 here and not 17.
  EXPECT_EQ(count, records.size());
}

// Each hostile archive, plain and per-record gzip where it applies, with
// the records it must give.
TEST(WarcReader, HostileArchivesBecomeProblemsOnTheirRecords) {
  std::string good_a = Response("https://one.example/robots.txt", 200, kBodyA);
  std::string good_b = Response("https://two.example/robots.txt", 200, kBodyB);
  // Expected lines for the two intact records. They recur after the damaged ones below to show
  // that the reader finds its place again.
  const std::string one = "https://one.example/robots.txt response 200 [" + kBodyA + "]";
  const std::string two = "https://two.example/robots.txt response 200 [" + kBodyB + "]";
  struct Case {
    const char* name;
    std::string input;
    Lines_ lines;
  };

  // Bytes of any value in the fields a reader looks at.
  std::string odd = "WARC/1.1\r\nWARC-Type: resp\xf6nse\r\nContent-Length: 0\r\n\r\n\r\n\r\n" +
                    RecordOf("response", "https://caf\xc3\xa9.example/r\xe9/../robots.txt",
                             Http(200, kBodyA),
                             {"WARC-Date: 2025-\xe9", "WARC-Truncated: l\xffngth"});

  // An overlong Content-Length, then the records it would swallow.
  std::string overlong = RecordOf("response", "https://long.example/robots.txt",
                                  Http(200, kBodyA), {}, "900000");
  // None of the 100 records behind the overlong one may be lost. Its declared 900000 bytes reach
  // far beyond the end of this archive, so a reader that simply skipped that many would report
  // nothing after it.
  std::vector<std::string> after;
  Lines_ after_lines = {"https://long.example/robots.txt response -1 !bad_length -"};
  for (int k = 0; k < 100; ++k) {
    std::string uri = "https://s" + std::to_string(k) + ".example/robots.txt";
    after.push_back(Response(uri, 200, kBodyB));
    after_lines.push_back(uri + " response 200 [" + kBodyB + "]");
  }
  // The damaged record goes first, so everything after it depends on recovery.
  std::vector<std::string> overlong_records = {overlong};
  overlong_records.insert(overlong_records.end(), after.begin(), after.end());
  // ... and with a length that ends inside a later record.
  std::string mid = RecordOf("response", "https://long.example/robots.txt", Http(200, kBodyA), {},
                             std::to_string(Http(200, kBodyA).size() + 4 + 3 * good_a.size() / 2));

  // A short length: the rest of its block is passed over.
  std::string short_length = RecordOf("response", "https://short.example/robots.txt",
                                      Http(200, kBodyA), {}, "10");

  // The status code shorter than three characters, at the very end of an
  // exactly sized block.
  std::string short_code = RecordOf("response", "https://code.example/robots.txt", "HTTP/1.1 20");
  // Nine responses joined into one archive, each with a different status line. Only a code of
  // exactly three digits that does not start with 0 is accepted: 200, 404 and 503 pass, the last
  // with doubled spaces around it, while "2000", "OK", "2", a missing code, "099" and "20x" give
  // no_status_line. The lines end in a bare LF, which the reader must accept as well as CRLF.
  std::string codes;
  for (const char* line : {"HTTP/2 200", "HTTP/1.0 404", "HTTP/1.1  503  Busy", "HTTP/1.1 2000 OK",
                           "HTTP/1.1 OK", "HTTP/1.1 2", "HTTP/1.1", "HTTP/1.1 099", "HTTP/1.1 20x"}) {
    codes += RecordOf("response", "https://c.example/robots.txt",
                      std::string(line) + "\nContent-Type: text/plain\n\nok");
  }

  // The length in mid covers its own block, the 4 bytes that end the record and one and a half
  // copies of good_a. If good_a were 200 bytes, 3 * 200 / 2 = 300 would end 100 bytes into the
  // second copy, yet both copies must be reported. Consecutive junk counts as one bad_header, even
  // with blank lines inside it. A cut inside a block still knows the target; a cut after 40 header
  // bytes does not, hence "?". The URI with a NUL passes its length, 30, so that the literal is
  // not ended early.
  const Case cases[] = {
      {"odd bytes in fields", odd,
       {"https://caf%c3%a9.example/robots.txt response 200 truncated:l%FFngth [" + kBodyA + "]"}},
      {"overlong length, plain", Join(overlong_records), after_lines},
      {"overlong length, gzip", GzipEach(overlong_records), after_lines},
      {"length ending in a later record", Join({mid, good_a, good_a, good_b}),
       {"https://long.example/robots.txt response -1 !bad_length -", one, one, two}},
      {"short length", Join({short_length, good_a}),
       {"https://short.example/robots.txt response -1 !bad_length -", one}},
      {"no length", Join({RecordOf("response", "https://x.example/robots.txt", "", {}, "ten"), good_a}),
       {"https://x.example/robots.txt response -1 !bad_length -", one}},
      {"status code of two characters", short_code,
       {"https://code.example/robots.txt response -1 !no_status_line -"}},
      {"status lines", codes,
       {"https://c.example/robots.txt response 200 [ok]",
        "https://c.example/robots.txt response 404 [ok]",
        "https://c.example/robots.txt response 503 [ok]",
        "https://c.example/robots.txt response -1 !no_status_line -",
        "https://c.example/robots.txt response -1 !no_status_line -",
        "https://c.example/robots.txt response -1 !no_status_line -",
        "https://c.example/robots.txt response -1 !no_status_line -",
        "https://c.example/robots.txt response -1 !no_status_line -",
        "https://c.example/robots.txt response -1 !no_status_line -"}},
      {"not an archive", "just some text\r\n\r\nand more\r\n\r\n", {"? other -1 !bad_header -"}},
      {"junk between records", Join({good_a, "garbage\r\n\r\nmore garbage\r\n", good_b}),
       {one, "? other -1 !bad_header -", two}},
      {"cut inside a block", good_a + good_b.substr(0, good_b.size() - 10),
       {one, "https://two.example/robots.txt response -1 !truncated_file -"}},
      {"cut inside a header", good_a + good_b.substr(0, 40), {one, "? other -1 !truncated_file -"}},
      {"last record without its end", good_a + good_b.substr(0, good_b.size() - 4), {one, two}},
      {"blank lines between records", Join({good_a, "\r\n\r\n\n", good_b}), {one, two}},
      {"WARC 1.0 and bracketed URI",
       "WARC/1.0\r\nWARC-Type: response\r\nWARC-Target-URI: <https://one.example/robots.txt>\r\n"
       "Content-Length: " + std::to_string(Http(200, kBodyA).size()) + "\r\n\r\n" +
           Http(200, kBodyA) + "\r\n\r\n",
       {one}},
      {"NUL bytes in a field", RecordOf("response", std::string("https://n\0l.example/robots.txt", 30),
                                        Http(200, kBodyA)),
       {"https://n%00l.example/robots.txt response 200 [" + kBodyA + "]"}},
  };
  for (const Case& c : cases) {
    // The case name is printed on failure, since the loop gives each case the same source
    // position.
    EXPECT_EQ(Lines(c.input), c.lines) << c.name;
  }
}

// Damage in one gzip member must stay with that member: the records before and after it are
// expected unchanged.
TEST(WarcReader, ChecksumFailuresMarkTheMembersRecords) {
  std::string a = Response("https://one.example/robots.txt", 200, kBodyA);
  std::string b = Response("https://two.example/robots.txt", 200, "User-agent: *\nDisallow: /\n");
  std::string c = Response("https://three.example/robots.txt", 200, kBodyB);
  // Stored (level 0) so that one changed byte changes the text:
  // "Disallow" becomes "Xisallow" and only the checksum tells.
  std::string member = Gzip(b, 0);
  std::size_t at = member.find("Disallow");
  // Stops the test here if the text is not found, because npos would be an invalid index for the
  // write below.
  ASSERT_NE(at, std::string::npos);
  std::string changed = member;
  changed[at] = 'X';
  // Order follows the archive: intact, damaged, intact.
  const Lines_ expected = {"https://one.example/robots.txt response 200 [" + kBodyA + "]",
                           "https://two.example/robots.txt other -1 !broken_gzip -",
                           "https://three.example/robots.txt response 200 [" + kBodyB + "]"};
  std::vector<std::string> got = Lines(Gzip(a) + changed + Gzip(c));
  // Fatal on a wrong count, as the checks below index three elements.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], expected[0]);
  // The damaged record is matched only on its URI and its problem, not on the full line.
  EXPECT_NE(got[1].find("two.example/robots.txt"), std::string::npos);
  EXPECT_NE(got[1].find("!broken_gzip"), std::string::npos) << got[1];
  EXPECT_EQ(got[2], expected[2]);

  // Damaged compressed data, a member of garbage and zero padding.
  std::string broken = Gzip(b);
  // A gzip header without optional fields takes 10 bytes, so overwriting from offset 20 leaves it
  // intact and hits the compressed data. The second bound keeps the writes inside a short member.
  for (std::size_t k = 20; k < 36 && k < broken.size(); ++k) broken[k] = '\xff';
  // Starts with the gzip magic bytes, so it looks like a member before it fails. The explicit
  // length is needed because the fourth byte is NUL.
  std::string garbage("\x1f\x8b\x08\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 13);
  for (const std::string& middle : {broken, garbage}) {
    got = Lines(Gzip(a) + middle + Gzip(c));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], expected[0]);
    EXPECT_NE(got[1].find("!broken_gzip"), std::string::npos) << got[1];
    EXPECT_EQ(got[2], expected[2]);
  }
  // Zero padding between members is skipped silently: it gives neither a record nor a problem.
  EXPECT_EQ(Lines(Gzip(a) + std::string(512, '\0') + Gzip(c)), Lines_({expected[0], expected[2]}));
  // A member cut short at the end: its whole records are let through, the
  // one it cuts is truncated.
  std::string cut = Gzip(c);
  // Dropping 30 bytes removes the 8-byte gzip trailer and 22 bytes before it. Enough is left to
  // read the target, but not the whole block.
  EXPECT_EQ(Lines(Gzip(a) + cut.substr(0, cut.size() - 30)),
            Lines_({expected[0], "https://three.example/robots.txt response -1 !truncated_file -"}));
  // In a file compressed as one stream, a failed checksum marks the
  // records still held back.
  std::string whole = Gzip(a + b, 0);
  // The last 8 bytes of a gzip member are the CRC-32 and then the length, 4 bytes each. Offset
  // size - 6 therefore falls inside the CRC, and flipping one bit makes the check fail while the
  // text itself still inflates correctly.
  whole[whole.size() - 6] ^= 1;
  got = Lines(whole);
  ASSERT_EQ(got.size(), 2u);
  // Both records are small enough to be still held back when the checksum is read, so both are
  // marked.
  EXPECT_NE(got[0].find("!broken_gzip"), std::string::npos);
  EXPECT_NE(got[1].find("!broken_gzip"), std::string::npos);
}

// A gzip header found by searching is tried as a member from its first
// bytes on; what the try costs of the budget for searching again must not
// depend on how the input comes in, or neither would the records found.
// Here one stored member of text holds another, which holds a record's
// member: only searching again inside both finds that record, and with no
// budget beyond the bytes read once, a try that counted every byte zlib
// took in (all of a member, given the input whole) ran out of it.
TEST(WarcReader, SearchingAgainCostsTheSameHoweverTheInputIsSliced) {
  std::string a = Response("https://one.example/robots.txt", 200, kBodyA);
  std::string hidden = Response("https://hidden.example/robots.txt", 200, kBodyB);
  std::string b = Response("https://two.example/robots.txt", 200, kBodyA);
  std::string inner = Gzip("no record here\r\n" + Gzip(hidden) + std::string(600, '.'), 0);
  std::string outer = Gzip("no record here either\r\n" + inner, 0);
  rulewardwarc::Options options;
  options.max_replay = 0;
  const Lines_ expected = {"https://one.example/robots.txt response 200 [" + kBodyA + "]",
                           "? other -1 !broken_gzip -",
                           "https://hidden.example/robots.txt response 200 [" + kBodyB + "]",
                           "? other -1 !broken_gzip -",
                           "https://two.example/robots.txt response 200 [" + kBodyA + "]"};
  EXPECT_EQ(Lines(Gzip(a) + "x" + outer + Gzip(b), options), expected);
}

// A damaged stored member whose body holds the start of another member,
// one that shows a record and never ends, loses the members after it: the
// search from the damaged member's start takes that inner member for the
// next one, and it takes every later member in as its data, as the last
// member of a file cut short would. Line ends before its version line
// make no difference (a member start may have up to 16), and a body whose
// inner member shows no record costs nothing.
TEST(WarcReader, AMemberInADamagedBodyThatRunsOnTakesTheRestAsItsData) {
  std::string b = Response("https://two.example/robots.txt", 200, kBodyB);
  std::string c = Response("https://three.example/robots.txt", 200, kBodyA);
  const std::string tail = Gzip(b) + Gzip(c);
  for (const std::string lead : {"", "\r\n", "no record"}) {
    std::string runs_on = Gzip(lead + "WARC/1.1\r\n" + std::string(4000, '.'), 0).substr(0, 60);
    std::string member = Gzip(Response("https://one.example/robots.txt", 200, runs_on), 0);
    std::size_t at = member.find("HTTP/1.1");
    ASSERT_NE(at, std::string::npos);
    member[at] = 'X';
    std::vector<std::string> got = Lines(member + tail);
    SCOPED_TRACE(lead);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].find("https://one.example/robots.txt response -1 !broken_gzip"), std::string::npos)
        << got[0];
    bool found = false;
    for (const std::string& line : got) found = found || line.find("two.example") != std::string::npos;
    EXPECT_EQ(found, std::string(lead) == "no record");
    if (std::string(lead) == "no record") {
      EXPECT_EQ(got, Lines_({got[0], "https://two.example/robots.txt response 200 [" + kBodyB + "]",
                             "https://three.example/robots.txt response 200 [" + kBodyA + "]"}));
    }
  }
}

// A record whose length or member is damaged costs that record alone: the
// reader finds the next record (a member start, a version line) and reads
// on. It looks only once the length is proven wrong, so text in a body
// that reads like a record start, or gzip bytes in it, splits nothing.
TEST(WarcReader, DamageCostsOnlyTheDamagedRecord) {
  std::vector<std::string> sites, records;
  for (int k = 0; k < 12; ++k) {
    sites.push_back("https://s" + std::to_string(k) + ".example/robots.txt");
    records.push_back(Response(sites.back(), 200, kBodyA));
  }
  auto ok = [&](int k) { return sites[k] + " response 200 [" + kBodyA + "]"; };
  auto oks = [&](int from, int to) {
    Lines_ out;
    for (int k = from; k < to; ++k) out.push_back(ok(k));
    return out;
  };
  auto join = [](std::vector<Lines_> parts) {
    Lines_ out;
    for (const Lines_& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  std::string block = Http(200, kBodyA);
  // Record 2 with a length that runs over the records after it.
  auto overlong = [&](std::size_t by) {
    return RecordOf("response", sites[2], block, {}, std::to_string(block.size() + by));
  };
  const std::string bad2 = sites[2] + " response -1 !bad_length -";
  std::vector<std::string> members;
  for (const std::string& r : records) members.push_back(Gzip(r, 0));
  auto gzip_with = [&](std::size_t at, const std::string& record) {
    std::vector<std::string> m = members;
    m[at] = Gzip(record, 0);
    return Join(m);
  };

  // ... with member 6, inside the overrun, failing its checksum.
  std::vector<std::string> broken = members;
  broken[2] = Gzip(overlong(8 * records[0].size()), 0);
  std::size_t flip = broken[6].find("Disallow");
  broken[6][flip] = 'X';
  // ... with member 3 damaged in its first bytes, before it shows a record.
  std::vector<std::string> early = members;
  early[2] = broken[2];
  for (std::size_t k = 10; k < 16; ++k) early[3][k] = '\xff';

  // A body that holds a record start and gzip bytes (stored as they are,
  // so that the compressed input holds them too).
  std::string fake = "WARC/1.0\r\nWARC-Type: response\r\nContent-Length: 5\r\n\r\n" +
                     std::string("\x1f\x8b\x08\x00", 4) + "\r\n\r\n";
  std::string holder = Response("https://holder.example/robots.txt", 200, "x\n" + fake);
  const std::string holder_line = "https://holder.example/robots.txt response 200 [x\n" + fake + "]";
  // A short length inside a body whose text reads like a version line.
  std::string prose = "notes\r\nWARC/1.0\r\nthis line is no field\r\n";
  std::string short_prose = RecordOf("response", sites[2], Http(200, prose), {}, "20");
  // A file cut into members at places of its own (a member every 100
  // bytes): a member start inside a block proves nothing.
  std::string cut_anywhere;
  std::string plain = Join({records[0], holder, records[1]});
  for (std::size_t at = 0; at < plain.size(); at += 100) cut_anywhere += Gzip(plain.substr(at, 100));

  struct Case {
    const char* name;
    std::string input;
    Lines_ lines;
  };
  auto with = [&](std::size_t at, const std::string& record) {
    std::vector<std::string> r = records;
    r[at] = record;
    return Join(r);
  };
  const Case cases[] = {
      {"gzip: overrun with a broken member inside it", Join(broken),
       join({oks(0, 2), {bad2}, oks(3, 6), {sites[6] + " response -1 !broken_gzip -"}, oks(7, 12)})},
      {"gzip: overrun of exactly the next records", gzip_with(2, overlong(3 * records[0].size())),
       join({oks(0, 2), {bad2}, oks(3, 12)})},
      {"gzip: length short", gzip_with(2, overlong(0).replace(overlong(0).find("Length: ") + 8, 2, "9")),
       join({oks(0, 2), {bad2}, oks(3, 12)})},
      {"gzip: the member after an overrun broken at once", Join(early),
       join({oks(0, 2), {bad2, "? other -1 !broken_gzip -"}, oks(4, 12)})},
      {"plain: length ending inside the next version line", with(2, overlong(9)),
       join({oks(0, 2), {bad2}, oks(3, 12)})},
      {"plain: length ending on a header end inside a later record",
       with(2, overlong(4 + records[3].find("\r\n\r\n"))),
       join({oks(0, 2), {bad2}, oks(3, 12)})},
      {"plain: short length, a version line in prose after it", with(2, short_prose),
       join({oks(0, 2), {bad2}, oks(3, 12)})},
      {"plain: a body holding a record start", Join({records[0], holder, records[1]}),
       {ok(0), holder_line, ok(1)}},
      {"gzip: a body holding a record start and gzip bytes", GzipEach({records[0], holder, records[1]}, 0),
       {ok(0), holder_line, ok(1)}},
      {"gzip: members cut anywhere", cut_anywhere, {ok(0), holder_line, ok(1)}},
  };
  for (const Case& c : cases) {
    std::uint64_t count = 0;
    EXPECT_EQ(Lines(c.input), c.lines) << c.name;
    ReadAll(c.input, 4096, {}, &count);
    EXPECT_EQ(count, c.lines.size()) << c.name;
  }
}

// Covers two rules: which bodies are kept at all, and that max_body limits the decoded size
// however many gzip layers lie around the body.
TEST(WarcReader, OnlyWantedBodiesAreKeptAndEveryLayerIsCapped) {
  rulewardwarc::Options options;
  options.max_body = 1000;
  std::string big(100000, 'x');
  // 50 MiB of one letter, which compresses to a small fraction of that. Inflating it fully before
  // applying the cap would defeat the limit.
  std::string bomb = Gzip(std::string(50u << 20, 'D'));
  std::vector<std::string> records = {
      Response("https://plain.example/robots.txt", 200, big),
      Response("https://bomb.example/robots.txt", 200, bomb, {"Content-Encoding: gzip"}),
      Response("https://double.example/robots.txt", 200, Gzip(bomb), {"Content-Encoding: gzip, gzip"}),
      Response("https://page.example/bomb.html", 200, bomb, {"Content-Encoding: gzip"}),
      Response("https://many.example/robots.txt", 200, "x",
               {"Content-Encoding: gzip, gzip, gzip, gzip, gzip"}),
      Response("https://small.example/robots.txt", 200, kBodyA),
  };
  std::vector<rulewardwarc::Record> got = ReadAll(GzipEach(records), 65536, options);
  ASSERT_EQ(got.size(), records.size());
  // The first three records are a plain body of 100000 bytes, a gzipped one and a doubly gzipped
  // one. Each must stop at exactly 1000 bytes and say so in body_cut.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(got[k].has_body && got[k].body_cut) << k;
    EXPECT_EQ(got[k].body.size(), 1000u) << k;
  }
  // Checks the content as well as the size: these are inflated bytes, not the first 1000 of the
  // compressed data.
  EXPECT_EQ(got[1].body, std::string(1000, 'D'));
  // An unwanted page is not kept, but its status is still read from the HTTP header.
  EXPECT_FALSE(got[3].has_body);
  EXPECT_EQ(got[3].http_status, 200);
  // With five gzip layers named, the failure is reported on the body, as it is for brotli in the
  // mixed archive.
  EXPECT_EQ(got[4].body_problem, rulewardwarc::Problem::kBadEncoding);
  EXPECT_EQ(got[5].body, kBodyA);
  // At 28 bytes this body is well under the limit, so the flag must stay clear.
  EXPECT_FALSE(got[5].body_cut);

  // A body is kept for a URL an earlier redirect pointed at, or that the
  // caller wants; not for one it pointed at later.
  std::vector<std::string> order = {
      Response("https://early.example/target", 200, "early"),
      Response("https://early.example/robots.txt", 301, "", {"Location: /target"}),
      Response("https://late.example/robots.txt", 301, "", {"Location: /target"}),
      Response("https://late.example/target", 200, "late"),
      Response("https://asked.example/page", 200, "asked"),
  };
  rulewardwarc::Reader reader;
  // Has to come before Feed, since the choice to keep a body is made as its record passes and is
  // not revisited.
  reader.Want("https://asked.example/page");
  reader.Feed(Join(order));
  reader.Finish();
  std::vector<std::string> dumps;
  rulewardwarc::Record r;
  while (reader.Next(&r)) dumps.push_back(Dump(r));
  // Both redirects name the same relative "/target", each resolved against its own host. The early
  // target came before its redirect and so shows "-", while the late one is kept. The redirects
  // themselves have a kept but empty body, "[]".
  EXPECT_EQ(dumps, Lines_({"https://early.example/target response 200 -",
                           "https://early.example/robots.txt response 301 -> https://early.example/target []",
                           "https://late.example/robots.txt response 301 -> https://late.example/target []",
                           "https://late.example/target response 200 [late]",
                           "https://asked.example/page response 200 [asked]"}));
}

// The size is what matters here: 64 MiB of body for a URL that is neither a robots.txt nor wanted.
TEST(WarcReader, BlocksStreamWithoutBeingHeldWhole) {
  // A 64 MiB block of a page nobody wants passes in pieces: the reader
  // never holds it, and the record after it is read.
  std::string huge = RecordOf("response", "https://big.example/file.bin",
                              Http(200, std::string(64u << 20, 'z')));
  std::string next = Response("https://after.example/robots.txt", 200, kBodyA);
  std::vector<rulewardwarc::Record> got = ReadAll(Gzip(huge) + Gzip(next), 1 << 16);
  // Two records mean that the large block was passed over in full and the next header was found at
  // the right place.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].has_body);
  EXPECT_EQ(got[1].body, kBodyA);
}

TEST(WarcReader, RunsOfUnendedHeadersAreOneProblemAndScannedOnce) {
  // Version lines that never end their header: 4 MiB of them are one
  // problem, and the record after them is found.
  std::string lines;
  while (lines.size() < (4u << 20)) lines += "WARC/1.0\r\n";
  // The run above is built from 10-byte lines until it reaches 4194304 bytes, which takes 419431
  // of them. Rescanning from each one would make the time grow with the square of that number.
  std::string good = Response("https://after.example/robots.txt", 200, kBodyA);
  std::uint64_t count = 0;
  // The extra CRLF puts a blank line between the run and the good record.
  std::vector<rulewardwarc::Record> got = ReadAll(lines + "\r\n" + good, 1 << 16, {}, &count);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got.front().problem, rulewardwarc::Problem::kBadHeader);
  EXPECT_EQ(got.back().target, "https://after.example/robots.txt");
  // Allows a little freedom in how the run is reported, but nothing close to one problem for each
  // version line.
  EXPECT_LE(got.size(), 3u);
}

// Finish is final: later input is ignored, and a second call adds no further record.
TEST(WarcReader, NothingHappensAfterFinish) {
  rulewardwarc::Reader reader;
  std::string good = Response("https://one.example/robots.txt", 200, kBodyA);
  // Only 20 bytes, so the input ends inside the WARC header.
  reader.Feed(good.substr(0, 20));
  reader.Finish();
  // A complete record, which would be reported if the reader still took input.
  reader.Feed(good);
  reader.Finish();
  rulewardwarc::Record r;
  ASSERT_TRUE(reader.Next(&r));
  EXPECT_EQ(r.problem, rulewardwarc::Problem::kTruncatedFile);
  // Exactly one record comes out, the truncated one. Neither the second Feed nor the second Finish
  // added to the queue.
  EXPECT_FALSE(reader.Next(&r));
  // A date that could not be read is NaN. NaN is unequal even to itself, so the check needs isnan
  // and not a comparison.
  EXPECT_TRUE(std::isnan(r.date));
}

}  // namespace
