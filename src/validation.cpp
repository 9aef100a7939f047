// validation_parse_ and rep_validation_raw_: a line-by-line account of how
// the REP parser reads a body given as bytes, with the seven flags of every
// line. Both give the same table; the second holds far less while it works.
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entry.h"
#include "r_strings.h"
#include "rep/rep.h"
#include "validation.h"

namespace {

struct ValidationRow {
  int32_t line = 0;
  std::string type = "none";
  std::string action;
  std::string value;
  rulewardrep::ParseHandler::LineMetadata flags;
};

class ValidationCollector : public rulewardrep::ParseHandler {
 public:
  const std::map<int32_t, ValidationRow>& rows() const { return rows_; }

  void OnStart() override { rows_.clear(); }
  void OnEnd() override {}
  void OnUserAgent(int line_num, std::string_view value) override {
    Directive(line_num, "user-agent", "user-agent", value);
  }
  void OnAllow(int line_num, std::string_view value) override {
    Directive(line_num, "allow", "allow", value);
  }
  void OnDisallow(int line_num, std::string_view value) override {
    Directive(line_num, "disallow", "disallow", value);
  }
  void OnSitemap(int line_num, std::string_view value) override {
    Directive(line_num, "sitemap", "sitemap", value);
  }
  // Only an unknown key is reported as written.
  void OnUnknownKey(int line_num, std::string_view action, std::string_view value) override {
    Directive(line_num, "unknown", action, value);
  }
  void OnLineMetadata(int line_num, const LineMetadata& metadata) override {
    Row(line_num).flags = metadata;
  }

 private:
  ValidationRow& Row(int line_num) {
    ValidationRow& row = rows_[line_num];
    row.line = line_num;
    return row;
  }
  void Directive(int line_num, std::string_view type, std::string_view action,
                 std::string_view value) {
    ValidationRow& row = Row(line_num);
    row.type.assign(type);
    row.action.assign(action);
    row.value.assign(value);
  }

  std::map<int32_t, ValidationRow> rows_;
};

// The eleven columns of a validation table, shared by both routines.
struct ValidationColumns {
  explicit ValidationColumns(R_xlen_t n)
      : line(n),
        type(n),
        action(n),
        value(n),
        is_empty(n),
        has_comment(n),
        is_comment(n),
        has_directive(n),
        is_typo(n),
        line_too_long(n),
        missing_colon(n) {}

  void SetFlags(R_xlen_t i, const rulewardrep::ParseHandler::LineMetadata& flags) {
    is_empty[i] = flags.is_empty;
    has_comment[i] = flags.has_comment;
    is_comment[i] = flags.is_comment;
    has_directive[i] = flags.has_directive;
    is_typo[i] = flags.is_typo;
    line_too_long[i] = flags.line_too_long;
    missing_colon[i] = flags.missing_colon;
  }

  // The named list of the columns. They are moved in: a column handed over
  // by copy would be duplicated, a second table's worth of memory at the
  // peak.
  cpp11::writable::list Table() && {
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"line"_nm = std::move(line), "type"_nm = std::move(type), "action"_nm = std::move(action),
         "value"_nm = std::move(value), "is_empty"_nm = std::move(is_empty),
         "has_comment"_nm = std::move(has_comment), "is_comment"_nm = std::move(is_comment),
         "has_directive"_nm = std::move(has_directive), "is_typo"_nm = std::move(is_typo),
         "line_too_long"_nm = std::move(line_too_long),
         "missing_colon"_nm = std::move(missing_colon)});
  }

  cpp11::writable::integers line;
  cpp11::writable::strings type, action, value;
  cpp11::writable::logicals is_empty, has_comment, is_comment, has_directive, is_typo,
      line_too_long, missing_colon;
};

}  // namespace

cpp11::r_vector<SEXP> ruleward_validation_parse_(cpp11::r_vector<unsigned char> body) {
  // Every byte goes to the parser as it is, NUL bytes included.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(body.size()));
  for (unsigned char b : body) bytes.push_back(static_cast<char>(b));

  ValidationCollector collector;
  rulewardrep::ParseRobotsBody(bytes, &collector);

  const R_xlen_t n = static_cast<R_xlen_t>(collector.rows().size());
  ValidationColumns out(n);
  R_xlen_t i = 0;
  for (const auto& entry : collector.rows()) {
    const ValidationRow& row = entry.second;
    out.line[i] = row.line;
    SET_STRING_ELT(out.type.data(), i, ruleward::utf8_char(row.type));
    SET_STRING_ELT(out.action.data(), i, ruleward::body_char(row.action));
    SET_STRING_ELT(out.value.data(), i, ruleward::body_char(row.value));
    out.SetFlags(i, row.flags);
    ++i;
  }
  return std::move(out).Table();
}

// rep_validation_raw_: the same table from a parse that holds little beside
// the body and the table itself, for bodies of any size. The parser reads
// the raw vector in place. A line costs two bytes, a directive line eight
// more (sixteen for an unknown key): texts the parser delivered from inside
// the body are kept as their place in it; only the texts it made itself
// (escaped values, the parts of cut lines) are copied, into blocks that
// never move.

namespace {

// What a line holds; the index into the type words.
enum class LineType : unsigned char { None, UserAgent, Allow, Disallow, Sitemap, Unknown };
constexpr std::string_view kTypeWords[] = {"none",     "user-agent", "allow",
                                           "disallow", "sitemap",    "unknown"};

struct CompactLine {
  LineType type = LineType::None;
  unsigned char flags = 0;  // the seven flags, one bit each in LineMetadata's order
};

unsigned char PackFlags(const rulewardrep::ParseHandler::LineMetadata& m) {
  return static_cast<unsigned char>(m.is_empty | m.has_comment << 1 | m.is_comment << 2 |
                                    m.has_directive << 3 | m.is_typo << 4 | m.line_too_long << 5 |
                                    m.missing_colon << 6);
}

rulewardrep::ParseHandler::LineMetadata UnpackFlags(unsigned char bits) {
  rulewardrep::ParseHandler::LineMetadata m;
  m.is_empty = bits & 1;
  m.has_comment = bits & 2;
  m.is_comment = bits & 4;
  m.has_directive = bits & 8;
  m.is_typo = bits & 16;
  m.line_too_long = bits & 32;
  m.missing_colon = bits & 64;
  return m;
}

// A key or value in eight bytes: its size in the low 16 bits, its offset
// above them, and the top bit set when the offset is into the copied blocks
// rather than the body. A text never outgrows a line cut at the line limit
// and then escaped (three bytes for one).
static_assert(3 * rulewardrep::kMaxLineBytes <= 0xFFFF, "a text's size must fit in 16 bits");
constexpr std::uint64_t kCopied = std::uint64_t{1} << 63;

class CompactCollector : public rulewardrep::ParseHandler {
 public:
  explicit CompactCollector(std::string_view body) : body_(body) {}

  const std::deque<CompactLine>& lines() const { return lines_; }
  const std::deque<std::uint64_t>& texts() const { return texts_; }

  std::string_view Text(std::uint64_t ref) const {
    const std::size_t size = ref & 0xFFFF;
    const std::uint64_t at = (ref & ~kCopied) >> 16;
    if (!(ref & kCopied)) return body_.substr(at, size);
    return std::string_view(blocks_[at / kBlockBytes].get() + at % kBlockBytes, size);
  }

  void OnStart() override {
    lines_.clear();
    texts_.clear();
    blocks_.clear();
    block_used_ = kBlockBytes;
    pending_ = LineType::None;
  }
  void OnEnd() override {}
  void OnUserAgent(int, std::string_view value) override { Directive(LineType::UserAgent, value); }
  void OnAllow(int, std::string_view value) override { Directive(LineType::Allow, value); }
  void OnDisallow(int, std::string_view value) override { Directive(LineType::Disallow, value); }
  void OnSitemap(int, std::string_view value) override { Directive(LineType::Sitemap, value); }
  void OnUnknownKey(int, std::string_view action, std::string_view value) override {
    texts_.push_back(Keep(action));
    Directive(LineType::Unknown, value);
  }
  // Rows are kept by position, so the line numbers must come as the parser
  // promises: 1, 2, 3, ... each once.
  void OnLineMetadata(int line_num, const LineMetadata& metadata) override {
    if (line_num < 1 || static_cast<std::size_t>(line_num) != lines_.size() + 1) {
      throw std::logic_error("the parser reported a line out of order");
    }
    lines_.push_back({pending_, PackFlags(metadata)});
    pending_ = LineType::None;
  }

 private:
  // Blocks hold many texts each; a text always fits in one.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  void Directive(LineType type, std::string_view value) {
    texts_.push_back(Keep(value));
    pending_ = type;
  }

  std::uint64_t Keep(std::string_view text) {
    if (text.empty()) return 0;
    if (text.size() > 0xFFFF) throw std::length_error("a line's text is longer than a line");
    // Addresses compared as numbers: the text may lie in another buffer,
    // and an escaped text may be longer than the whole body.
    const auto begin = reinterpret_cast<std::uintptr_t>(body_.data());
    const auto from = reinterpret_cast<std::uintptr_t>(text.data());
    if (text.size() <= body_.size() && from >= begin &&
        from - begin <= body_.size() - text.size()) {
      return static_cast<std::uint64_t>(from - begin) << 16 | text.size();
    }
    if (kBlockBytes - block_used_ < text.size()) {
      blocks_.emplace_back(new char[kBlockBytes]);
      block_used_ = 0;
    }
    const std::uint64_t at = (blocks_.size() - 1) * kBlockBytes + block_used_;
    std::memcpy(blocks_.back().get() + block_used_, text.data(), text.size());
    block_used_ += text.size();
    return kCopied | at << 16 | text.size();
  }

  std::string_view body_;
  std::deque<CompactLine> lines_;
  std::deque<std::uint64_t> texts_;  // per directive line: the key of an unknown one, the value
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = kBlockBytes;
  LineType pending_ = LineType::None;
};

}  // namespace

cpp11::r_vector<SEXP> ruleward_rep_validation_raw_(cpp11::r_vector<unsigned char> body) {
  const std::string_view bytes = ruleward::raw_bytes(body.data());
  ruleward::ValidationAccount account(bytes);
  rulewardrep::ParseRobotsBody(bytes, account.handler());
  return account.Table();
}

namespace ruleward {

struct ValidationState {
  explicit ValidationState(std::string_view body) : collector(body) {}
  CompactCollector collector;
};

ValidationAccount::ValidationAccount(std::string_view body)
    : state_(std::make_unique<ValidationState>(body)) {}

ValidationAccount::~ValidationAccount() = default;

rulewardrep::ParseHandler* ValidationAccount::handler() { return &state_->collector; }

cpp11::r_vector<SEXP> ValidationAccount::Table() const {
  const CompactCollector& collector = state_->collector;

  // The fixed words, kept alive by a vector of their own. The words are
  // ASCII, which R never marks, so a known key's word serves as its action.
  constexpr auto empty = static_cast<R_xlen_t>(std::size(kTypeWords));
  cpp11::writable::strings words(empty + 1);
  for (R_xlen_t k = 0; k < empty; ++k) {
    SET_STRING_ELT(words.data(), k, ruleward::utf8_char(kTypeWords[k]));
  }
  SET_STRING_ELT(words.data(), empty, ruleward::body_char(""));

  const R_xlen_t n = static_cast<R_xlen_t>(collector.lines().size());
  ValidationColumns out(n);
  auto text = collector.texts().begin();
  R_xlen_t i = 0;
  for (const CompactLine& row : collector.lines()) {
    const auto k = static_cast<R_xlen_t>(row.type);
    out.line[i] = static_cast<int>(i + 1);
    SET_STRING_ELT(out.type.data(), i, STRING_ELT(words.data(), k));
    if (row.type == LineType::None) {
      SET_STRING_ELT(out.action.data(), i, STRING_ELT(words.data(), empty));
      SET_STRING_ELT(out.value.data(), i, STRING_ELT(words.data(), empty));
    } else {
      SET_STRING_ELT(out.action.data(), i,
                     row.type == LineType::Unknown ? ruleward::body_char(collector.Text(*text++))
                                                   : STRING_ELT(words.data(), k));
      SET_STRING_ELT(out.value.data(), i, ruleward::body_char(collector.Text(*text++)));
    }
    out.SetFlags(i, UnpackFlags(row.flags));
    ++i;
  }
  return std::move(out).Table();
}

}  // namespace ruleward
