// Line scan, lexing and IR of the Yandex-compatible engine. Each case dumps
// what the engine saw as short text and compares it with the expected text.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"
#include "yandex/detail.h"

namespace {

using namespace rulewardyandex;
using namespace rulewardyandex::detail;

// Makes control and high bytes readable in dumps and failure messages. The loop variable is
// unsigned so that a high byte prints as two digits, such as \xFF; a negative char would be
// widened to int and print as eight. A line feed has no short form here and comes out as \x0A.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The switch has no default, so a compiler that checks enum switches can point out a missing
// enumerator. Until a case is added, such a value dumps as "?" and fails the comparison. The three
// Name functions below follow the same pattern.
const char* Name(LineTerminator t) {
  switch (t) {
    case LineTerminator::end_of_text: return "eot";
    case LineTerminator::lf: return "lf";
    case LineTerminator::crlf: return "crlf";
  }
  return "?";
}

const char* Name(LineKind k) {
  switch (k) {
    case LineKind::blank: return "blank";
    case LineKind::comment: return "comment";
    case LineKind::directive: return "directive";
    case LineKind::unsupported_directive: return "unsupported";
    case LineKind::malformed: return "malformed";
  }
  return "?";
}

const char* Name(DirectiveKind k) {
  switch (k) {
    case DirectiveKind::user_agent: return "user_agent";
    case DirectiveKind::allow: return "allow";
    case DirectiveKind::disallow: return "disallow";
    case DirectiveKind::sitemap: return "sitemap";
    case DirectiveKind::clean_param: return "clean_param";
    case DirectiveKind::crawl_delay: return "crawl_delay";
  }
  return "?";
}

const char* Name(DiagnosticCode c) {
  switch (c) {
    case DiagnosticCode::invalid_line: return "invalid_line";
    case DiagnosticCode::rule_without_user_agent: return "rule_without_user_agent";
    case DiagnosticCode::empty_user_agent: return "empty_user_agent";
    case DiagnosticCode::invalid_value: return "invalid_value";
    case DiagnosticCode::unsupported_directive: return "unsupported_directive";
    case DiagnosticCode::ignored_directive: return "ignored_directive";
  }
  return "?";
}

// "1 [0,5) lf" per line.
std::string DumpScan(const PhysicalLineScan& scan) {
  std::string out;
  // Offsets are zero-based and half-open, and end excludes the terminator. In "a\n\nb" the second
  // line is [2,2) and the third starts at 3, after the second line feed.
  for (const LineSpan& l : scan.lines) {
    out += std::to_string(l.number) + " [" + std::to_string(l.begin) + "," +
           std::to_string(l.end) + ") " + Name(l.terminator) + "\n";
  }
  return out;
}

// "3 directive(disallow) c1 v11 #13 name="Disallow" value="/a"" per line;
// the directive kind, comment column and strings only when present.
std::string DumpLex(const DirectiveLex& lex) {
  std::string out;
  for (const LexedLine& l : lex.lines) {
    out += std::to_string(l.line_number) + " " + Name(l.kind);
    if (l.directive_kind) out += std::string("(") + Name(*l.directive_kind) + ")";
    out += " c" + std::to_string(l.content_column) + " v" + std::to_string(l.value_column);
    if (l.comment_column) out += " #" + std::to_string(*l.comment_column);
    if (!l.field_name.empty()) out += " name=" + Quote(l.field_name);
    // Directive lines print their value even when it is empty, so "Disallow:" shows value="" and
    // differs from a line that has no value at all. For a malformed line the whole content appears
    // as the name.
    if (!l.value.empty() || l.kind == LineKind::directive ||
        l.kind == LineKind::unsupported_directive) {
      out += " value=" + Quote(l.value);
    }
    out += "\n";
  }
  return out;
}

std::string DumpIr(const ParserIr& ir) {
  std::string out;
  for (const Group& g : ir.groups) {
    out += "group " + std::to_string(g.line_number) + ":" + std::to_string(g.column);
    for (const CrawlerToken& t : g.tokens) {
      out += " ua " + std::to_string(t.line_number) + ":" + std::to_string(t.column) + " " +
             Quote(t.value);
    }
    out += "\n";
    for (const AccessRule& r : g.rules) {
      out += std::string("  ") + (r.kind == AccessRuleKind::allow ? "allow " : "disallow ") +
             std::to_string(r.line_number) + ":" + std::to_string(r.column) + " " +
             Quote(r.pattern) + "\n";
    }
  }
  for (const SitemapEntry& s : ir.sitemaps) {
    out += "sitemap " + std::to_string(s.line_number) + " " + Quote(s.url) + "\n";
  }
  for (const CleanParamRule& c : ir.clean_params) {
    out += "clean-param " + std::to_string(c.line_number);
    for (const std::string& p : c.parameters) out += " " + Quote(p);
    if (c.path) out += " path=" + Quote(*c.path);
    out += "\n";
  }
  for (const Diagnostic& d : ir.diagnostics) {
    out += std::string("diag ") + std::to_string(d.line_number) + ":" + std::to_string(d.column) +
           (d.severity == DiagnosticSeverity::error ? " error " : " warning ") + Name(d.code) +
           " " + Quote(d.message) + "\n";
  }
  return out;
}

// Another test source defines a Case with different fields. The unnamed namespace keeps the two
// types apart when both are linked into one program.
struct Case {
  const char* name;
  std::string body;
  std::string expected;
};

TEST(YandexScan, CutsLinesAtLineFeeds) {
  // The terminator takes at most one carriage return. In "a\r\r\n" the line feed is byte 3 and the
  // return at byte 2 goes with it, so the line is [0,2) and still ends in a return. A body that
  // ends in a line feed gets no extra empty line after it.
  const std::vector<Case> cases = {
      {"empty body", "", ""},
      {"one line feed", "\n", "1 [0,0) lf\n"},
      {"blank middle line", "a\n\nb", "1 [0,1) lf\n2 [2,2) lf\n3 [3,4) eot\n"},
      {"crlf", "Disallow: /x\r\n", "1 [0,12) crlf\n"},
      {"lone cr at the end is content", "Disallow: /x\r", "1 [0,13) eot\n"},
      {"lone cr inside is content", "a\rb\nc", "1 [0,3) lf\n2 [4,5) eot\n"},
      {"cr cr lf drops only one cr", "a\r\r\n", "1 [0,2) crlf\n"},
      {"lf at the start of a line", "\r\n\n", "1 [0,0) crlf\n2 [2,2) lf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer body(c.body);
    EXPECT_EQ(DumpScan(PhysicalLineScan(body.view())), c.expected);
  }
}

TEST(YandexLex, ReadsKindsNamesValuesAndColumns) {
  // Columns count bytes from 1, and a tab is one byte: in "\tAllow:\t/x\t" the name starts at 2
  // and the value at 9. Zero means there is no such column. An empty value is placed right after
  // the colon, even if blanks and a comment follow, so "Disallow:   # all" gives v10 and #13.
  // Blanks before the colon stay in the name, which is why "User-agent " is not recognised. The
  // three bytes of a byte-order mark also belong to the name.
  const std::vector<Case> cases = {
      {"crlf value", "Disallow: /x\r\n", "1 directive(disallow) c1 v11 name=\"Disallow\" value=\"/x\"\n"},
      {"lone cr stays in the value", "Disallow: /x\r",
       "1 directive(disallow) c1 v11 name=\"Disallow\" value=\"/x\\r\"\n"},
      {"leading blanks", "   Allow: /x", "1 directive(allow) c4 v11 name=\"Allow\" value=\"/x\"\n"},
      {"tab is a blank", "\tAllow:\t/x\t", "1 directive(allow) c2 v9 name=\"Allow\" value=\"/x\"\n"},
      {"case folded name, no space", "USER-AGENT:Yandex",
       "1 directive(user_agent) c1 v12 name=\"USER-AGENT\" value=\"Yandex\"\n"},
      {"blank before the colon", "User-agent : Yandex",
       "1 unsupported c1 v14 name=\"User-agent \" value=\"Yandex\"\n"},
      {"comment cuts the value", "Disallow: /a#b",
       "1 directive(disallow) c1 v11 #13 name=\"Disallow\" value=\"/a\"\n"},
      {"comment line", "   # note", "1 comment c0 v0 #4\n"},
      {"blank line", " \t ", "1 blank c0 v0\n"},
      {"empty value", "Disallow:", "1 directive(disallow) c1 v10 name=\"Disallow\" value=\"\"\n"},
      {"empty value before a comment", "Disallow:   # all",
       "1 directive(disallow) c1 v10 #13 name=\"Disallow\" value=\"\"\n"},
      {"colon first", ":/x", "1 malformed c1 v0 name=\":/x\"\n"},
      {"no colon", "Disallow /x", "1 malformed c1 v0 name=\"Disallow /x\"\n"},
      {"no colon, blanks around", "  Disallow /x  # c", "1 malformed c3 v0 #16 name=\"Disallow /x\"\n"},
      {"host is not read", "Host: example", "1 unsupported c1 v7 name=\"Host\" value=\"example\"\n"},
      {"byte-order mark", "\xEF\xBB\xBFUser-agent: *",
       "1 unsupported c1 v16 name=\"\\xEF\\xBB\\xBFUser-agent\" value=\"*\"\n"},
      {"high byte in a name", "Allo\xC1: /", "1 unsupported c1 v8 name=\"Allo\\xC1\" value=\"/\"\n"},
      {"every directive", "user-agent: a\nALLOW: /\ndisallow: /\nSITEMAP: s\nclean-PARAM: p\ncrawl-delay: 1",
       "1 directive(user_agent) c1 v13 name=\"user-agent\" value=\"a\"\n"
       "2 directive(allow) c1 v8 name=\"ALLOW\" value=\"/\"\n"
       "3 directive(disallow) c1 v11 name=\"disallow\" value=\"/\"\n"
       "4 directive(sitemap) c1 v10 name=\"SITEMAP\" value=\"s\"\n"
       "5 directive(clean_param) c1 v14 name=\"clean-PARAM\" value=\"p\"\n"
       "6 directive(crawl_delay) c1 v14 name=\"crawl-delay\" value=\"1\"\n"},
      {"variant spellings are not read", "Useragent: a\nDisalow: /",
       "1 unsupported c1 v12 name=\"Useragent\" value=\"a\"\n"
       "2 unsupported c1 v10 name=\"Disalow\" value=\"/\"\n"},
      {"second colon belongs to the value", "Sitemap: http://x/s.xml",
       "1 directive(sitemap) c1 v10 name=\"Sitemap\" value=\"http://x/s.xml\"\n"},
      {"inner blanks are kept", "User-agent: Yandex Bot",
       "1 directive(user_agent) c1 v13 name=\"User-agent\" value=\"Yandex Bot\"\n"},
      {"only blanks and a colon", "  :", "1 malformed c3 v0 name=\":\"\n"},
      {"form feed is content", "\fAllow: /", "1 unsupported c1 v9 name=\"\\x0CAllow\" value=\"/\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer body(c.body);
    const PhysicalLineScan scan(body.view());
    EXPECT_EQ(DumpLex(DirectiveLex(scan)), c.expected);
  }
}

// Policy::Parse walks a body once with FindLineMarks instead of scanning and
// lexing it in two passes; both must see the same lines.
std::string DumpWalk(std::string_view text) {
  // Lexing an empty scan gives a DirectiveLex without lines, which the walk then fills, so that
  // DumpLex can print both results.
  DirectiveLex walked(PhysicalLineScan(""));
  std::uint64_t number = 1;
  // The loop ends once p reaches the end of the text, so a final line feed opens no further line.
  // Each step has to move p forward through m.next, or the loop would not end.
  for (std::size_t p = 0; p < text.size(); ++number) {
    const LineMarks m = FindLineMarks(text, p);
    // The substring stops at m.end and so leaves out the terminator. The comment and colon marks
    // come from the walk, so this checks FindLineMarks and LexLine as a pair.
    walked.lines.push_back(LexLine(number, text.substr(p, m.end - p), m.hash, m.colon));
    p = m.next;
  }
  return DumpLex(walked);
}

TEST(YandexLex, OnePassWalkSeesTheLinesOfTheScan) {
  // Lines around the sixteen-byte steps of the walk, and random bytes drawn
  // mostly from the ones the walk looks for.
  std::vector<std::string> bodies = {
      "", "\n", "\r\n", "a", "#:\n:#", "Disallow: /a#b:c\r\nAllow:/x",
      std::string(15, ' ') + ":\n" + std::string(16, '#') + "\n" + std::string(17, ':'),
      "User-agent: Yandex\r\nDisallow: /private/area/with/a/long/path # and a comment: here\n\n",
  };
  // The literal has 11 bytes and a terminating zero; sizeof minus one below keeps the zero from
  // being drawn.
  const char alphabet[] = "\n\r#: \tA/a*$";
  unsigned state = 12345;
  for (int i = 0; i < 400; ++i) {
    std::string body;
    // Gives lengths from 0 to 69, up to four full steps of sixteen and five bytes more. The
    // assignment also advances the generator. Its start value is fixed and unsigned arithmetic
    // wraps, so a failing body comes back on the next run.
    const unsigned length = (state = state * 1103515245u + 12345u) % 70;
    for (unsigned k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      // Uses the upper bits because the low bits of a generator modulo a power of two repeat after
      // short periods.
      body += alphabet[(state >> 16) % (sizeof alphabet - 1)];
    }
    bodies.push_back(body);
  }
  for (const std::string& body : bodies) {
    SCOPED_TRACE(Quote(body));
    ExactBuffer text(body);
    const PhysicalLineScan scan(text.view());
    EXPECT_EQ(DumpWalk(text.view()), DumpLex(DirectiveLex(scan)));
  }
}

// The buffer, scan and lex end with this call, which is fine because the returned dump is a string
// of its own.
std::string IrOf(const std::string& text) {
  ExactBuffer body(text);
  const PhysicalLineScan scan(body.view());
  return DumpIr(ParserIr(DirectiveLex(scan)));
}

TEST(YandexIr, GroupsRulesAndDiagnostics) {
  // Consecutive user-agents join one group until an access rule or an empty user-agent ends the
  // run. A rejected rule such as "Disallow: x" ends it as well, so the next user-agent opens a new
  // group. Sitemap, Crawl-delay, Host and malformed lines leave the run open. After an empty
  // user-agent no group is current, and a following rule is reported as having none. Diagnostics
  // about a value point at the value column, as in 2:11 for "Disallow: x"; those about the whole
  // line point at its first content byte.
  const std::vector<Case> cases = {
      {"consecutive user-agents share a group",
       "User-agent: Yandex\nUser-agent: Other\nDisallow: /private",
       "group 1:1 ua 1:13 \"Yandex\" ua 2:13 \"Other\"\n  disallow 3:11 \"/private\"\n"},
      {"a user-agent after a rule starts a group",
       "User-agent: a\nDisallow: /x\nUser-agent: b\nDisallow: /y",
       "group 1:1 ua 1:13 \"a\"\n  disallow 2:11 \"/x\"\n"
       "group 3:1 ua 3:13 \"b\"\n  disallow 4:11 \"/y\"\n"},
      {"sitemap does not close the user-agent run",
       "User-agent: a\nSitemap: /s.xml\nUser-agent: b\nAllow: /",
       "group 1:1 ua 1:13 \"a\" ua 3:13 \"b\"\n  allow 4:8 \"/\"\nsitemap 2 \"/s.xml\"\n"},
      {"a rejected rule closes the run",
       "User-agent: a\nDisallow: x\nUser-agent: b",
       "group 1:1 ua 1:13 \"a\"\ngroup 3:1 ua 3:13 \"b\"\n"
       "diag 2:11 error invalid_value \"access rule must be empty or begin with '/' or '*'\"\n"},
      {"empty user-agent closes the group",
       "User-agent:\nDisallow: /",
       "diag 1:12 error empty_user_agent \"user-agent value is empty\"\n"
       "diag 2:1 error rule_without_user_agent \"access rule has no preceding user-agent\"\n"},
      {"empty user-agent between two",
       "User-agent: a\nUser-agent:\nUser-agent: b",
       "group 1:1 ua 1:13 \"a\"\ngroup 3:1 ua 3:13 \"b\"\n"
       "diag 2:12 error empty_user_agent \"user-agent value is empty\"\n"},
      {"rule before any user-agent",
       "Allow: /a\n  User-agent: x",
       "group 2:3 ua 2:15 \"x\"\n"
       "diag 1:1 error rule_without_user_agent \"access rule has no preceding user-agent\"\n"},
      {"star patterns are accepted, bare words are not",
       "User-agent: *\nDisallow: *.pdf\nDisallow: page",
       "group 1:1 ua 1:13 \"*\"\n  disallow 2:11 \"*.pdf\"\n"
       "diag 3:11 error invalid_value \"access rule must be empty or begin with '/' or '*'\"\n"},
      {"empty allow and disallow are rules",
       "User-agent: a\nAllow:\nDisallow:",
       "group 1:1 ua 1:13 \"a\"\n  allow 2:7 \"\"\n  disallow 3:10 \"\"\n"},
      {"token is the whole value",
       "User-agent: Yandex/2.0 extra",
       "group 1:1 ua 1:13 \"Yandex/2.0 extra\"\n"},
      {"crawl-delay and host are reported and change nothing",
       "User-agent: a\nCrawl-delay: 2\nHost: example.org\nUser-agent: b\nDisallow: /",
       "group 1:1 ua 1:13 \"a\" ua 4:13 \"b\"\n  disallow 5:11 \"/\"\n"
       "diag 2:1 warning ignored_directive \"crawl-delay is ignored\"\n"
       "diag 3:1 warning unsupported_directive \"directive is not supported\"\n"},
      {"malformed lines neither open nor close",
       "User-agent: a\nnonsense\nUser-agent: b",
       "group 1:1 ua 1:13 \"a\" ua 3:13 \"b\"\n"
       "diag 2:1 error invalid_line \"line is not a valid directive\"\n"},
      {"user-agent without rules", "User-agent: Yandex", "group 1:1 ua 1:13 \"Yandex\"\n"},
      {"comments and blanks only", "# a\n\n   \n  # b\n", ""},
      {"sitemaps", "Sitemap: https://x.test/s.xml # c\nSitemap:",
       "sitemap 1 \"https://x.test/s.xml\"\n"
       "diag 2:9 error invalid_value \"sitemap value is empty\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IrOf(c.body), c.expected);
  }
}

TEST(YandexIr, CleanParamCanonicalSyntax) {
  // The position is put in front by each case because it varies: a value after "Clean-param: "
  // starts at column 14, while a missing one is reported at 13, right after the colon. One bad
  // part rejects the whole line, so "a&&b" leaves a diagnostic and no record for a or b.
  const std::string bad = "error invalid_value \"clean-param value does not use canonical syntax\"\n";
  const std::vector<Case> cases = {
      {"params and path", "Clean-param: sid&sort /catalog/",
       "clean-param 1 \"sid\" \"sort\" path=\"/catalog/\"\n"},
      {"one param", "Clean-param: sid", "clean-param 1 \"sid\"\n"},
      {"blanks before the path", "Clean-param: a\t \t/p", "clean-param 1 \"a\" path=\"/p\"\n"},
      {"any byte but blank and ampersand", "Clean-param: utm_*=\xFF", "clean-param 1 \"utm_*=\\xFF\"\n"},
      {"doubled ampersand", "Clean-param: a&&b", "diag 1:14 " + bad},
      {"leading ampersand", "Clean-param: &a", "diag 1:14 " + bad},
      {"trailing ampersand", "Clean-param: a&", "diag 1:14 " + bad},
      {"path without a slash", "Clean-param: a x", "diag 1:14 " + bad},
      {"two paths", "Clean-param: a /x /y", "diag 1:14 " + bad},
      {"empty", "Clean-param:", "diag 1:13 " + bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IrOf(c.body), c.expected);
  }
}

// A parse whose records fit the builder's kept arrays copies them into one
// block; a larger one hands the arrays themselves to the IR. Either way the
// IR reads the same, holds exactly the bytes its tokens and rules view, and
// needs nothing of the body once built. A builder made while another is
// alive on the thread gathers in arrays of its own.
ParserIr Build(std::string_view text, std::size_t kept_bytes) {
  // The scan and the lex read from text, so the caller's buffer has to live until Finish has
  // returned.
  const PhysicalLineScan scan(text);
  const DirectiveLex lex(scan);
  ParserIrBuilder builder(kept_bytes);
  for (const LexedLine& line : lex.lines) builder.Add(line);
  // Finish is called on an rvalue and ends the builder's use; no line may be added after it.
  return std::move(builder).Finish(true);
}

TEST(YandexIr, RecordsInOneBlockOrInTheirArraysReadAlike) {
  std::string text;
  // Each round writes eleven lines. Its last one, "User-agent: Yandex", leaves a run open that the
  // first two user-agents of the next round join, so group boundaries do not coincide with rounds.
  // The line after the loop has no line feed and gives the last Yandex group its single rule.
  for (int i = 0; i < 50; ++i) {
    text += "User-agent: a" + std::to_string(i) + "\r\nUser-agent: *\nDisallow: /x" +
            std::to_string(i) + " # c\nAllow:\nSitemap: /s.xml\nnonsense\nDisallow: /*.pdf$\n"
            "Clean-param: sid /p\nUser-agent:\nAllow: /orphan\nUser-agent: Yandex\n";
  }
  text += "Disallow: /last";
  const std::string expected = IrOf(text);

  // A limit of zero has no room for these records, so that pass takes the way meant for large
  // parses. The other limit is the builder's own constant.
  const std::size_t kept[] = {0, ParserIrBuilder::kKeptScratchBytes};
  for (std::size_t k : kept) {
    SCOPED_TRACE(k);
    // Declared outside the block so that the IR outlives the body buffer, which is destroyed at
    // the closing brace. A view still pointing into the body would then dangle, and the dump and
    // the checks below would read through it.
    std::optional<ParserIr> ir;
    {
      ExactBuffer body(text);
      ir.emplace(Build(body.view(), k));
    }
    EXPECT_EQ(DumpIr(*ir), expected);
    std::size_t bytes = 0;
    auto inside = [&](std::string_view v) {
      // Counts the size before the range test, so that the sum covers each token and pattern.
      // Empty views, such as the pattern of "Allow:", may point anywhere and are exempt from the
      // test.
      bytes += v.size();
      return v.empty() || (v.data() >= ir->text.data() &&
                           v.data() + v.size() <= ir->text.data() + ir->text.size());
    };
    for (const CrawlerToken& t : ir->tokens) EXPECT_TRUE(inside(t.value));
    for (const AccessRule& r : ir->rules) EXPECT_TRUE(inside(r.pattern));
    // Together with the range checks this shows that the text has no spare bytes. Repeated values
    // such as "*" are counted once per record, so they have to be stored once per record too.
    EXPECT_EQ(bytes, ir->text.size());
  }

  ExactBuffer body(text);
  const PhysicalLineScan scan(body.view());
  const DirectiveLex lex(scan);
  // The body has 551 lines, so half is 275, exactly 25 rounds. The outer builder pauses right
  // after a "User-agent: Yandex" and must still have that run open when "User-agent: a25" arrives.
  const std::size_t half = lex.lines.size() / 2;
  ParserIrBuilder outer;  // takes the thread's arrays
  for (std::size_t i = 0; i < half; ++i) outer.Add(lex.lines[i]);
  // Runs a complete parse while outer is half filled. If the two shared arrays, records would mix
  // and at least one of the dumps below would differ.
  const ParserIr inner = Build(body.view(), ParserIrBuilder::kKeptScratchBytes);
  for (std::size_t i = half; i < lex.lines.size(); ++i) outer.Add(lex.lines[i]);
  EXPECT_EQ(DumpIr(inner), expected);
  EXPECT_EQ(DumpIr(std::move(outer).Finish(true)), expected);
  EXPECT_EQ(DumpIr(ReadBody(body.view())), expected);
}

}  // namespace
