// The two preference parsers. A Content-Usage preference is a Structured
// Fields dictionary; it is parsed in full (every kind of bare item, inner
// lists, parameters) so that a line is refused exactly when the dictionary
// is malformed, not when it merely uses a value this package has no use for.
#include <cstddef>
#include <string_view>
#include <vector>

#include "rep/rep.h"

namespace rulewardrep {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLcalpha(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(char c) { return IsLcalpha(c) || (c >= 'A' && c <= 'Z'); }

// The token characters of HTTP, which tokens of Structured Fields extend
// with ":" and "/".
bool IsTchar(char c) {
  if (IsAlpha(c) || IsDigit(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool IsKeyChar(char c) {
  return IsLcalpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' || c == '*';
}

bool IsBase64(char c) { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '/' || c == '='; }

bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// Bytes above 0x7e fail whether char is signed or not: as negative values they miss the lower
// bound, as large ones the upper.
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7e; }

// One pass over a preference; every method returns false at the first
// byte that breaks the grammar.
class SfParser {
 public:
  explicit SfParser(std::string_view text) : s_(text) {}

  // Reads members separated by commas until the text ends. Text that is empty or only spaces is a
  // valid dictionary with no members. Members go into *out as they are read, so after a false
  // return it still holds those before the error, and the caller has to discard them.
  bool Dictionary(std::vector<UsageMember>* out) {
    // Only spaces may lead; a tab here reaches Key() and is refused, while around commas both are
    // skipped.
    SkipSpaces();
    if (AtEnd()) return true;
    while (true) {
      std::string_view key;
      if (!Key(&key)) return false;
      // Stays Unknown for a bare key, an inner list, and any item other than the tokens y and n.
      UsageValue value = UsageValue::Unknown;
      if (Peek('=')) {
        ++i_;
        if (Peek('(')) {
          if (!InnerList()) return false;
        } else {
          std::string_view token;
          // The token stays empty for numbers, strings and other kinds, so a quoted "y" parses but
          // leaves the value Unknown.
          if (!BareItem(&token) || !Parameters()) return false;
          if (token == "y") value = UsageValue::Yes;
          if (token == "n") value = UsageValue::No;
        }
      } else if (!Parameters()) {  // a bare key is the boolean true
        return false;
      }
      Put(out, key, value);
      SkipBlanks();
      if (AtEnd()) return true;
      // Two members need a comma between them: "a=y b=n" stops here at the b.
      if (!Peek(',')) return false;
      ++i_;
      SkipBlanks();
      if (AtEnd()) return false;  // a trailing comma
    }
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void SkipSpaces() {
    while (Peek(' ')) ++i_;
  }
  void SkipBlanks() {
    while (Peek(' ') || Peek('\t')) ++i_;
  }

  // The result is a view into s_, not a copy. An uppercase letter is refused as the first
  // character and ends the key anywhere later.
  bool Key(std::string_view* key) {
    const std::size_t start = i_;
    if (AtEnd() || !(IsLcalpha(s_[i_]) || s_[i_] == '*')) return false;
    ++i_;
    while (!AtEnd() && IsKeyChar(s_[i_])) ++i_;
    *key = s_.substr(start, i_ - start);
    return true;
  }

  // *token is set only when the item is a token.
  bool BareItem(std::string_view* token) {
    if (AtEnd()) return false;
    const char c = s_[i_];
    if (c == '-' || IsDigit(c)) return Number(true);
    if (c == '"') return String();
    if (IsAlpha(c) || c == '*') {
      const std::size_t start = i_++;
      while (!AtEnd() && (IsTchar(s_[i_]) || s_[i_] == ':' || s_[i_] == '/')) ++i_;
      *token = s_.substr(start, i_ - start);
      return true;
    }
    if (c == ':') {
      ++i_;
      while (!AtEnd() && IsBase64(s_[i_])) ++i_;
      if (!Peek(':')) return false;
      ++i_;
      return true;
    }
    if (c == '?') {
      ++i_;
      if (!Peek('0') && !Peek('1')) return false;
      ++i_;
      return true;
    }
    if (c == '@') {
      ++i_;
      // With decimals off, "@1.5" stops at the point and returns true; the caller then refuses the
      // leftover ".5".
      return Number(false);
    }
    if (c == '%') return DisplayString();
    return false;
  }

  // An integer of at most 15 digits or, where allowed, a decimal of at most
  // 12 digits before the point and 1 to 3 after it.
  bool Number(bool decimal_allowed) {
    if (Peek('-')) ++i_;
    // Digits before and after the point are counted apart because their limits differ.
    // "1234567890123" passes as an integer of 13 digits, but "1234567890123.5" fails with point at
    // 13, and "1." fails with fraction at 0.
    std::size_t digits = 0, point = 0, fraction = 0;
    bool seen_point = false;
    while (!AtEnd()) {
      const char c = s_[i_];
      if (IsDigit(c)) {
        ++(seen_point ? fraction : digits);
      } else if (c == '.' && decimal_allowed && !seen_point && digits > 0) {
        seen_point = true;
        point = digits;
      } else {
        break;
      }
      ++i_;
    }
    if (digits == 0) return false;
    if (!seen_point) return digits <= 15;
    return point <= 12 && fraction >= 1 && fraction <= 3;
  }

  // Starts on the opening quote. Reaching the end of the text before the closing quote is a
  // failure.
  bool String() {
    ++i_;
    while (!AtEnd()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c == '\\') {
        // A backslash may escape only a quote or another backslash. Peek() is also false at the
        // end, so a final backslash is refused.
        if (!Peek('"') && !Peek('\\')) return false;
        ++i_;
      } else if (!IsPrintable(c)) {
        return false;
      }
    }
    return false;
  }

  bool DisplayString() {
    ++i_;
    if (!Peek('"')) return false;
    ++i_;
    while (!AtEnd()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c == '%') {
        // The length test must come first, since it keeps both index reads inside the text. "%c3"
        // passes and "%C3" does not.
        if (i_ + 2 > s_.size() || !IsLowerHex(s_[i_]) || !IsLowerHex(s_[i_ + 1])) return false;
        i_ += 2;
      } else if (!IsPrintable(c)) {
        return false;
      }
    }
    return false;
  }

  // Succeeds without moving when there is no ";". Spaces are allowed after the semicolon but not
  // before it: "a=y; b" parses, "a=y ;b" does not.
  bool Parameters() {
    while (Peek(';')) {
      ++i_;
      SkipSpaces();
      std::string_view key;
      if (!Key(&key)) return false;
      if (Peek('=')) {
        ++i_;
        std::string_view ignored;
        if (!BareItem(&ignored)) return false;
      }
    }
    return true;
  }

  // Checks the items and drops them. "()" is valid, and the parameters after the closing bracket
  // are read here too.
  bool InnerList() {
    ++i_;  // "("
    while (true) {
      SkipSpaces();
      if (Peek(')')) {
        ++i_;
        return Parameters();
      }
      std::string_view ignored;
      if (!BareItem(&ignored) || !Parameters()) return false;
      // Neighbouring items need a space between them, so ("a""b") is refused; so is a list cut off
      // by the end of the text.
      if (!Peek(' ') && !Peek(')')) return false;
    }
  }

  // A repeated key keeps its first position but takes the last value: "a=y, b=n, a=n" gives a as
  // No, then b as No.
  static void Put(std::vector<UsageMember>* out, std::string_view key, UsageValue value) {
    for (UsageMember& m : *out) {
      if (m.key == key) {
        m.value = value;
        return;
      }
    }
    out->push_back(UsageMember{key, value});
  }

  std::string_view s_;
  // Index of the next unread byte. It only moves forward and never passes s_.size().
  std::size_t i_ = 0;
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// All or nothing: a malformed line leaves *members empty, whatever was read before the error.
// Empty text also gives no members but returns true, so only the return value tells the two apart.
bool ParseUsageDictionary(std::string_view text, std::vector<UsageMember>* members) {
  members->clear();
  SfParser parser(text);
  if (parser.Dictionary(members)) return true;
  members->clear();
  return false;
}

// Unlike the dictionary parser this one cannot fail: it splits at commas and passes over pieces
// without a key. "search = yes,, ai-train=no" gives search as Yes and ai-train as No.
void ParseContentSignal(std::string_view text, std::vector<UsageMember>* members) {
  members->clear();
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view pair = TrimBlanks(text.substr(0, comma));
    const std::size_t eq = pair.find('=');
    // Without "=", eq is npos and the whole piece becomes the key, with the value Unknown.
    const std::string_view key = TrimBlanks(pair.substr(0, eq));
    if (!key.empty()) {
      UsageValue value = UsageValue::Unknown;
      if (eq != std::string_view::npos) {
        const std::string_view v = TrimBlanks(pair.substr(eq + 1));
        if (v == "yes") value = UsageValue::Yes;
        if (v == "no") value = UsageValue::No;
      }
      bool repeated = false;
      for (UsageMember& m : *members) {
        // The last mention wins even when it is Unknown, so "search=yes, search" ends as Unknown.
        if (m.key == key) m.value = value, repeated = true;
      }
      if (!repeated) members->push_back(UsageMember{key, value});
    }
    if (comma == std::string_view::npos) return;
    text.remove_prefix(comma + 1);
  }
}

// Both lists are built on the first call and live until the program ends, so the returned
// reference stays valid. Every vocabulary other than ContentSignal gets the usage list.
const std::vector<std::string_view>& UsageLabels(UsageVocabulary vocabulary) {
  static const std::vector<std::string_view> usage = {"train-ai", "search"};
  static const std::vector<std::string_view> signal = {"search", "ai-input", "ai-train"};
  return vocabulary == UsageVocabulary::ContentSignal ? signal : usage;
}

}  // namespace rulewardrep
