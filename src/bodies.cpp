// Bodies before any reading reads them:
//   distinct_bodies_  bodies told apart by their bytes: rows over many sites
//                     repeat a few bodies many times, and each distinct body
//                     is parsed once;
//   body_kinds_       what a body is, by its first bytes;
//   probe_paths_      the probe paths of the published survey method.
// A body's lines as one reading cuts them are the reading's own
// (readings.cpp).
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "entry.h"
#include "r_strings.h"
#include "rep/rep.h"

cpp11::writable::r_vector<int> ruleward_distinct_bodies_(cpp11::r_vector<SEXP> bodies) {
  const R_xlen_t n = bodies.size();
  for (R_xlen_t i = 0; i < n; ++i) {
    if (TYPEOF(bodies[i]) != RAWSXP) {
      cpp11::stop("`bodies[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                  Rf_type2char(TYPEOF(bodies[i])));
    }
  }
  cpp11::writable::r_vector<int> first(n);
  int* const out = INTEGER(first.data());
  // The same R object (a list made by indexing a list of sites) is the same
  // body without reading its bytes; other bodies are compared by content.
  std::unordered_map<SEXP, int> by_object;
  std::unordered_map<std::string_view, int> by_bytes;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP body = bodies[i];
    auto seen = by_object.find(body);
    if (seen != by_object.end()) {
      out[i] = seen->second;
      continue;
    }
    const int position = by_bytes.emplace(ruleward::raw_bytes(body), static_cast<int>(i + 1))
                             .first->second;
    by_object.emplace(body, position);
    out[i] = position;
  }
  return first;
}

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view SkipBlanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// An HTML tag name at the start of `s` ("<html", "<!doctype html", ...),
// ending at a blank, ">" or the end.
bool HtmlStart(std::string_view s) {
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
    if (!StartsWithNoCase(s, tag)) continue;
    if (s.size() == tag.size() || IsBlank(s[tag.size()]) || s[tag.size()] == '>') return true;
  }
  return false;
}

// What a body is, by its first bytes: robots.txt is text, and a crawl or a
// folder also holds pages, images, compressed files and data served or
// saved in its place.
const char* BodyKind(std::string_view b) {
  if (b.empty()) return "empty";
  const std::string_view image[] = {std::string_view("\x89PNG\r\n\x1a\n", 8), "GIF87a", "GIF89a",
                                    std::string_view("\xff\xd8\xff", 3),
                                    std::string_view("\x00\x00\x01\x00", 4)};
  for (std::string_view m : image) {
    if (StartsWith(b, m)) return "image";
  }
  if (StartsWith(b, "RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return "image";
  if (StartsWith(b, std::string_view("\x1f\x8b", 2))) return "gzip";
  const std::string_view archive[] = {std::string_view("PK\x03\x04", 4), "WARC/",
                                      std::string_view("7z\xbc\xaf\x27\x1c", 6), "Rar!"};
  for (std::string_view m : archive) {
    if (StartsWith(b, m)) return "archive";
  }
  if (StartsWith(b, "%PDF-")) return "pdf";
  std::string_view text = b;
  if (StartsWith(text, "\xef\xbb\xbf")) text.remove_prefix(3);
  text = SkipBlanks(text);
  if (HtmlStart(text)) return "html";
  if (StartsWith(text, "<?xml")) return "xml";
  if (!text.empty() && (text[0] == '{' || text[0] == '[')) {
    const std::string_view next = SkipBlanks(text.substr(1));
    if (next.empty() || next[0] == '"' || (text[0] == '{' && next[0] == '}') ||
        (text[0] == '[' && (next[0] == '{' || next[0] == ']'))) {
      return "json";
    }
  }
  // Control bytes other than blanks: a stray NUL in a text file is text; a
  // tenth of the first kilobyte is not.
  const std::size_t n = b.size() < 1024 ? b.size() : 1024;
  std::size_t control = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if ((c < 0x20 && !IsBlank(static_cast<char>(c))) || c == 0x7f) ++control;
  }
  if (control >= 4 && control * 10 > n) return "binary";
  return "text";
}

// The literal part of a pattern (up to its first "*" or "$") when a
// request can have it: from "/" on, no blank and no "#" in it; empty
// otherwise. One pass over the bytes (a search per byte for a set of
// characters costs more than the rest of the listing).
std::string_view ProbeLiteral(std::string_view value) {
  std::size_t end = 0;
  while (end < value.size() && value[end] != '*' && value[end] != '$') ++end;
  if (end == 0 || value[0] != '/') return std::string_view();
  for (std::size_t k = 1; k < end; ++k) {
    switch (value[k]) {
      case ' ': case '\t': case '\r': case '\n': case '\f': case '\v': case '#':
        return std::string_view();
      default:
        break;
    }
  }
  return value.substr(0, end);
}

// The Allow and Disallow values of a parse, as the parser delivers them (a
// directive listing would give the same values, with keys and copies that
// probes have no use for): the literal part of each that a request can
// have, in body order, and whether there was any such line at all.
class ProbeCollector : public rulewardrep::ParseHandler {
 public:
  explicit ProbeCollector(std::vector<std::string_view>* paths) : paths_(paths) {}
  bool rules() const { return rules_; }

  void OnStart() override {}
  void OnEnd() override {}
  void OnUserAgent(int, std::string_view) override {}
  void OnAllow(int, std::string_view value) override { Add(value); }
  void OnDisallow(int, std::string_view value) override { Add(value); }
  void OnSitemap(int, std::string_view) override {}
  void OnUnknownKey(int, std::string_view, std::string_view) override {}

 private:
  // The parser's views last only for the call: a literal is kept as its
  // own copy, in a deque that never moves what it holds.
  void Add(std::string_view value) {
    rules_ = true;
    const std::string_view literal = ProbeLiteral(value);
    if (literal.empty()) return;
    kept_.emplace_back(literal);
    paths_->push_back(kept_.back());
  }
  std::vector<std::string_view>* paths_;
  std::deque<std::string> kept_;
  bool rules_ = false;
};

}  // namespace

cpp11::writable::strings ruleward_body_kinds_(cpp11::r_vector<SEXP> bodies) {
  const R_xlen_t n = bodies.size();
  cpp11::writable::strings out(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (TYPEOF(bodies[i]) != RAWSXP) {
      cpp11::stop("`bodies[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                  Rf_type2char(TYPEOF(bodies[i])));
    }
    SET_STRING_ELT(out.data(), i, ruleward::utf8_char(BodyKind(ruleward::raw_bytes(bodies[i]))));
  }
  return out;
}

// The probe paths of the published survey method, per body: "/", the paths
// in `extra`, and the literal part of every Allow and Disallow pattern of
// the body (up to its first "*" or "$") that a request can have (from "/"
// on, without blanks or "#"), each once. Returned flat: `body` (the
// body's position) and `path`, with `has_rules` per body (whether it holds
// an Allow or Disallow line at all).
cpp11::writable::list ruleward_probe_paths_(cpp11::r_vector<SEXP> bodies,
                                            cpp11::r_vector<cpp11::r_string> extra) {
  using namespace cpp11::literals;
  const R_xlen_t n = bodies.size();
  // Bodies name the same paths over and over: each distinct path is kept
  // once (a deque does not move what it holds), numbered, and made an R
  // string once; the body that last named it tells a path repeated within a
  // body, in the same look-up.
  struct Known {
    R_xlen_t last_body;
    int id;
  };
  std::deque<std::string> distinct;
  std::unordered_map<std::string_view, Known> known;
  std::vector<int> body, path_id;
  cpp11::writable::logicals has_rules(n);
  std::vector<std::string> extras;
  for (R_xlen_t k = 0; k < extra.size(); ++k) extras.emplace_back(std::string(extra[k]));
  std::vector<std::string_view> paths;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (TYPEOF(bodies[i]) != RAWSXP) {
      cpp11::stop("`bodies[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                  Rf_type2char(TYPEOF(bodies[i])));
    }
    if (i % 256 == 255) cpp11::safe[R_CheckUserInterrupt]();
    // "/" and the extra paths first: together with the first rule paths
    // they settle most classes before the other paths are asked.
    paths.assign(1, "/");
    for (const auto& e : extras) paths.push_back(e);
    ProbeCollector collector(&paths);
    rulewardrep::ParseRobotsBody(ruleward::raw_bytes(bodies[i]), &collector);
    const bool rules = collector.rules();
    // Each path once, in the order first seen.
    for (const std::string_view p : paths) {
      auto at = known.find(p);
      if (at == known.end()) {
        distinct.emplace_back(p);
        at = known.emplace(std::string_view(distinct.back()),
                           Known{-1, static_cast<int>(distinct.size() - 1)}).first;
      }
      if (at->second.last_body == i) continue;
      at->second.last_body = i;
      body.push_back(static_cast<int>(i + 1));
      path_id.push_back(at->second.id);
    }
    has_rules[i] = rules ? TRUE : FALSE;
  }
  cpp11::writable::integers body_out(static_cast<R_xlen_t>(body.size()));
  cpp11::writable::strings path_out(static_cast<R_xlen_t>(body.size()));
  // Each R string is kept alive by the first place it is put.
  std::vector<SEXP> made(distinct.size(), nullptr);
  for (std::size_t j = 0; j < body.size(); ++j) {
    body_out[static_cast<R_xlen_t>(j)] = body[j];
    SEXP& path = made[static_cast<std::size_t>(path_id[j])];
    if (path == nullptr) path = ruleward::body_char(distinct[static_cast<std::size_t>(path_id[j])]);
    SET_STRING_ELT(path_out.data(), static_cast<R_xlen_t>(j), path);
  }
  return cpp11::writable::list(
      {"body"_nm = body_out, "path"_nm = path_out, "has_rules"_nm = has_rules});
}
