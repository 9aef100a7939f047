// The directive listing with keys. The parser hands a handler the key of an
// unknown line only; for the others the key is read back from the line, which
// a cursor keeps in step with the parser's numbering.
#include <algorithm>
#include <memory>

#include "rep/detail.h"
#include "rep/rep.h"

namespace rulewardrep {

namespace {

class Lister : public ParseHandler {
 public:
  Lister(std::string_view body, std::vector<ListedDirective>* out) : body_(body), out_(out) {}

  void OnStart() override {
    // As the parser does: skip a byte-order mark, or the part of one there is.
    static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    for (unsigned char b : kBom) {
      if (at_ == body_.size() || static_cast<unsigned char>(body_[at_]) != b) break;
      ++at_;
    }
  }
  void OnEnd() override {}
  void OnUserAgent(int line_num, std::string_view value) override {
    Add(line_num, KeyType::UserAgent, KeyOfLine(), value);
  }
  void OnAllow(int line_num, std::string_view value) override {
    Add(line_num, KeyType::Allow, KeyOfLine(), value);
  }
  void OnDisallow(int line_num, std::string_view value) override {
    Add(line_num, KeyType::Disallow, KeyOfLine(), value);
  }
  void OnSitemap(int line_num, std::string_view value) override {
    Add(line_num, KeyType::Sitemap, KeyOfLine(), value);
  }
  void OnUnknownKey(int line_num, std::string_view key, std::string_view value) override {
    Add(line_num, KeyType::Unknown, key, value);
  }

  // Every line ends with its metadata: move the cursor to the next line. A
  // CR LF pair is one break, as for the parser.
  void OnLineMetadata(int /*line_num*/, const LineMetadata& /*metadata*/) override {
    const std::size_t end = LineEnd();
    if (end == body_.size()) {
      at_ = end;
      return;
    }
    at_ = end + 1;
    if (body_[end] == '\r' && at_ < body_.size() && body_[at_] == '\n') ++at_;
  }

 private:
  // The first CR or LF from at_, in one pass (a search for a set of bytes
  // looks the set up once per byte of the body).
  std::size_t LineEnd() const {
    std::size_t end = at_;
    while (end < body_.size() && body_[end] != '\n' && body_[end] != '\r') ++end;
    return end;
  }

  // The key of the current line as the parser split it: the trimmed text
  // before the first ":" of the content, or, without one, before the first
  // space or tab of the trimmed content.
  std::string_view KeyOfLine() const {
    const std::size_t length =
        std::min<std::size_t>(LineEnd() - at_, static_cast<std::size_t>(kMaxLineBytes));
    const char* line = body_.data() + at_;
    const detail::LineHints hints = detail::HintsOf(line, length);
    const char* begin = line;
    const char* end = line + hints.content_end;
    detail::TrimBlanks(&begin, &end);
    const char* separator = begin;
    if (hints.colon != detail::LineHints::kNone) {
      separator = line + hints.colon;
    } else {
      while (separator < end && *separator != ' ' && *separator != '\t') ++separator;
    }
    detail::TrimBlanks(&begin, &separator);
    return std::string_view(begin, static_cast<std::size_t>(separator - begin));
  }

  void Add(int line_num, KeyType type, std::string_view key, std::string_view value) {
    out_->push_back(ListedDirective{line_num, type, std::string(key), std::string(value)});
  }

  std::string_view body_;
  std::vector<ListedDirective>* out_;
  std::size_t at_ = 0;  // start of the line being parsed
};

}  // namespace

std::vector<ListedDirective> ListDirectives(std::string_view robots_body) {
  std::vector<ListedDirective> directives;
  Lister lister(robots_body, &directives);
  ParseRobotsBody(robots_body, &lister);
  return directives;
}

std::unique_ptr<ParseHandler> NewDirectiveLister(std::string_view body,
                                                 std::vector<ListedDirective>* out) {
  return std::make_unique<Lister>(body, out);
}

}  // namespace rulewardrep
