// URL keys, redirect resolution and dates of the WARC reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_util.h"
#include "warc/warc.h"

namespace {

using rulewardwarc::RedirectIssue;

// Each row feeds one spelling to NormalizeUrl and compares the result with its key. Scheme and
// host become lower case, user info and fragment go, dot segments are resolved, and an empty path
// becomes "/". The path keeps its double slashes, so "/a//b" is a different key from "/a/b".
TEST(WarcUrl, KeysMakeOneUrlOfItsSpellings) {
  struct Case {
    const char* in;
    const char* key;
  };
  // A port is dropped only when its number is the default of its own scheme: "0080" goes from
  // http, but https keeps ":80". Escapes are not decoded, just given upper-case digits, so "%2f"
  // becomes "%2F", while raw bytes such as \xc3 are escaped one by one.
  const Case cases[] = {
      {"https://site.example/robots.txt", "https://site.example/robots.txt"},
      {"HTTPS://Site.EXAMPLE:443/robots.txt", "https://site.example/robots.txt"},
      {"http://site.example:80/robots.txt", "http://site.example/robots.txt"},
      {"http://site.example:0080/robots.txt", "http://site.example/robots.txt"},
      {"http://site.example:8080/robots.txt", "http://site.example:8080/robots.txt"},
      {"https://site.example:80/robots.txt", "https://site.example:80/robots.txt"},
      {"http://site.example", "http://site.example/"},
      {"http://site.example:/x", "http://site.example/x"},
      {"http://user:pw@site.example/x", "http://site.example/x"},
      {"http://site.example/a/../robots.txt", "http://site.example/robots.txt"},
      {"http://site.example/./a/./b/..", "http://site.example/a/"},
      {"http://site.example/../../robots.txt", "http://site.example/robots.txt"},
      {"http://site.example/a//b", "http://site.example/a//b"},
      {"http://site.example/robots.txt#top", "http://site.example/robots.txt"},
      {"http://site.example/x?a=%2f&b", "http://site.example/x?a=%2F&b"},
      {"http://site.example/caf\xc3\xa9 x", "http://site.example/caf%C3%A9%20x"},
      {"http://[2001:DB8::1]:8080/x", "http://[2001:db8::1]:8080/x"},
      {"  <http://site.example/robots.txt>  ", "http://site.example/robots.txt"},
      {"http://site.example\\robots.txt", "http://site.example/robots.txt"},
      // Not http(s), or no valid host: only made safe.
      {"dns:site.example", "dns:site.example"},
      {"ftp://site.example/robots.txt", "ftp://site.example/robots.txt"},
      {"http://site.example:99999/x", "http://site.example:99999/x"},
      {"http:///robots.txt", "http:///robots.txt"},
      {"http://bad host/x", "http://bad%20host/x"},
      {"http://site.example/\x01", "http://site.example/%01"},
      {"\xff\xfe", "%FF%FE"},
      {"<<not a url>>", "%3Cnot%20a%20url%3E"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The buffer has exactly the size of the input, so a read past the end leaves the allocation
    // instead of finding the literal's terminating zero.
    ExactBuffer in(c.in);
    EXPECT_EQ(rulewardwarc::NormalizeUrl(in.view()), c.key) << c.in;
  }
}

// IsRobotsKey expects a key that NormalizeUrl has already made, so it compares the path exactly:
// another case, a query or a trailing slash is refused. The host and a non-default port do not
// matter, but the scheme must be http or https.
TEST(WarcUrl, RobotsKeys) {
  EXPECT_TRUE(rulewardwarc::IsRobotsKey("http://a.example/robots.txt"));
  EXPECT_TRUE(rulewardwarc::IsRobotsKey("https://a.example:8443/robots.txt"));
  EXPECT_FALSE(rulewardwarc::IsRobotsKey("https://a.example/robots.txt?x"));
  EXPECT_FALSE(rulewardwarc::IsRobotsKey("https://a.example/robots.txt/"));
  EXPECT_FALSE(rulewardwarc::IsRobotsKey("https://a.example/ROBOTS.TXT"));
  EXPECT_FALSE(rulewardwarc::IsRobotsKey("ftp://a.example/robots.txt"));
  EXPECT_FALSE(rulewardwarc::IsRobotsKey("https://a.example"));
}

// A row that is refused expects an empty key together with the issue that names the reason.
// "#only" counts as empty because nothing is left once the fragment is gone, and a base that is
// not http(s) is refused even for a plain path.
TEST(WarcUrl, RedirectsResolveAgainstTheCapture) {
  struct Case {
    const char* base;
    const char* location;
    const char* key;
    RedirectIssue issue;
  };
  // The extra directory tells the kinds of relative reference apart: "other.txt" lands in /dir/,
  // "/robots.txt" at the root, and "?x=1" keeps the whole base path.
  const char* base = "http://d.example/dir/robots.txt";
  const Case cases[] = {
      {base, "https://d.example/robots.txt", "https://d.example/robots.txt", RedirectIssue::kNone},
      // Spellings a byte-for-byte match would miss.
      {base, "https://D.Example:443/robots.txt", "https://d.example/robots.txt", RedirectIssue::kNone},
      {base, "https://d.example/x/../robots.txt", "https://d.example/robots.txt", RedirectIssue::kNone},
      {base, "/robots.txt", "http://d.example/robots.txt", RedirectIssue::kNone},
      {base, "//www.d.example/robots.txt", "http://www.d.example/robots.txt", RedirectIssue::kNone},
      {base, "other.txt", "http://d.example/dir/other.txt", RedirectIssue::kNone},
      {base, "../robots.txt", "http://d.example/robots.txt", RedirectIssue::kNone},
      {base, "?x=1", "http://d.example/dir/robots.txt?x=1", RedirectIssue::kNone},
      {base, " /robots.txt#frag ", "http://d.example/robots.txt", RedirectIssue::kNone},
      {base, "", "", RedirectIssue::kEmpty},
      {base, "#only", "", RedirectIssue::kEmpty},
      {base, "ftp://d.example/robots.txt", "", RedirectIssue::kNotHttp},
      {base, "mailto:x@d.example", "", RedirectIssue::kNotHttp},
      {base, "http://exa mple/", "", RedirectIssue::kBadHost},
      {base, "http://d.example:70000/", "", RedirectIssue::kBadHost},
      {base, "/a\nb", "", RedirectIssue::kControl},
      {"dns:d.example", "/robots.txt", "", RedirectIssue::kNotHttp},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so that an issue reported for one row cannot carry over to the
    // next.
    RedirectIssue issue = RedirectIssue::kNone;
    ExactBuffer location(c.location);
    EXPECT_EQ(rulewardwarc::ResolveUrl(c.base, location.view(), &issue), c.key) << c.location;
    // The key alone is not enough here, since every kind of refusal gives the same empty string.
    EXPECT_EQ(issue, c.issue) << c.location;
  }
}

// Missing parts of a date count as the earliest moment, so "2025" equals 2025-01-01T00:00:00Z.
// Once a time is given, a zone is needed too: the same text without "Z" is refused. An offset is
// subtracted, so 01:00 at +01:00 is midnight UTC, 1735689600.
TEST(WarcUrl, DatesAreReadOrRefused) {
  struct Case {
    const char* text;
    double seconds;  // NaN: refused
  };
  const double no = std::nan("");
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-01-01T00:00:00Z", 1735689600},
      {"2025-01-01T00:00:00.5Z", 1735689600.5},
      {"2025-01-01T01:00:00+01:00", 1735689600},
      {"2025-01-01T00:00Z", 1735689600},
      {"2025-01-01", 1735689600},
      {"2025", 1735689600},
      {"2024-02-29T12:00:00Z", 1709208000},
      {"2025-02-29T12:00:00Z", no},
      {"2025-13-01T00:00:00Z", no},
      {"2025-01-01T24:00:00Z", no},
      {"2025-01-01T00:00:00", no},
      {"9999-99-99T99:99:99Z", no},
      {"junk", no},
      {"2025-01-01T00:00:00Z\xff", no},
      {"", no},
  };
  for (const Case& c : cases) {
    ExactBuffer text(c.text);
    double got = rulewardwarc::ParseDate(text.view());
    // NaN compares unequal even to itself, so rows marked as refused need isnan on both sides; the
    // equality check below would fail for them.
    if (std::isnan(c.seconds)) {
      EXPECT_TRUE(std::isnan(got)) << c.text;
    } else {
      // The tolerance is a few units in the last place, far below the half second in the ".5Z"
      // row, so a lost fraction still fails.
      EXPECT_DOUBLE_EQ(got, c.seconds) << c.text;
    }
  }
}

}  // namespace
