// The rows of rep_usage(). A question has five or more label rows per URL,
// so the cost is in writing them: an answer depends only on the usage lines
// that decide it, which are few in any body, so each distinct answer is
// worked out once, its words made once, and each label row only names its
// question row and its place among the answers' label rows (the R layer
// reads the words through these).
#include "usage_rows.h"

#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace ruleward {

int UsageWordOf(rulewardrep::UsageValue v) {
  switch (v) {
    case rulewardrep::UsageValue::Yes:
      return kYesWord;
    case rulewardrep::UsageValue::No:
      return kNoWord;
    case rulewardrep::UsageValue::Unknown:
      return kUnknownWord;
    case rulewardrep::UsageValue::None:
      break;
  }
  return -1;
}

int VocabularyWordOf(rulewardrep::UsageVocabulary v) {
  return v == rulewardrep::UsageVocabulary::ContentSignal ? kContentSignalWord
                                                          : kContentUsageWord;
}

namespace {

using rulewardrep::UsageVocabulary;

constexpr UsageVocabulary kVocabularies[] = {UsageVocabulary::ContentUsage,
                                             UsageVocabulary::ContentSignal};
constexpr std::size_t kVocabularyCount = 2;

// One label row of an answer.
struct Shown {
  std::string_view label;
  std::string_view rule;
  int preference;  // a word of kUsageWords; -1 when nothing is stated
  int line;        // 0 when no line matched
  int vocabulary;  // its word
};

// Every answer of a call, each a run of label rows. Answer v (0, 1) is the
// one that states nothing in vocabulary v, shared by every body.
class Answers {
 public:
  Answers() {
    for (UsageVocabulary v : kVocabularies) {
      const std::size_t begin = shown_.size();
      for (std::string_view label : rulewardrep::UsageLabels(v)) {
        shown_.push_back(Shown{label, std::string_view(), -1, 0, VocabularyWordOf(v)});
      }
      runs_.push_back(Run{begin, shown_.size()});
    }
  }

  std::uint32_t Add(const rulewardrep::UsageAnswer& a) {
    const std::size_t begin = shown_.size();
    for (const auto& p : a.labels) {
      shown_.push_back(
          Shown{p.label, p.rule, UsageWordOf(p.value), p.line, VocabularyWordOf(a.vocabulary)});
    }
    runs_.push_back(Run{begin, shown_.size()});
    return static_cast<std::uint32_t>(runs_.size() - 1);
  }

  std::size_t Size(std::uint32_t id) const { return runs_[id].end - runs_[id].begin; }

  // Writes answer `id` from row j of the columns on: for each label row its
  // question row, its place among every answer's label rows and its line.
  // Returns the row after.
  R_xlen_t Write(std::uint32_t id, int question_row, R_xlen_t j, int* row, int* shown,
                 int* line) const {
    const Run& run = runs_[id];
    for (std::size_t s = run.begin; s < run.end; ++s, ++j) {
      row[j] = question_row;
      shown[j] = static_cast<int>(s);
      line[j] = shown_[s].line == 0 ? NA_INTEGER : shown_[s].line;
    }
    return j;
  }

  // The words of every answer's label rows, in the order Write numbers
  // them, as elements of the table.
  void AddWords(Table& table, const Words& word) const {
    const auto n = static_cast<R_xlen_t>(shown_.size());
    cpp11::sexp vocabulary = Allocate(STRSXP, n), label = Allocate(STRSXP, n),
                preference = Allocate(STRSXP, n), rule = Allocate(STRSXP, n);
    for (R_xlen_t s = 0; s < n; ++s) {
      const Shown& x = shown_[static_cast<std::size_t>(s)];
      SET_STRING_ELT(vocabulary, s, word[x.vocabulary]);
      SET_STRING_ELT(label, s, body_char(x.label));
      SET_STRING_ELT(preference, s, x.preference < 0 ? NA_STRING : word[x.preference]);
      SET_STRING_ELT(rule, s, x.line == 0 ? NA_STRING : body_char(x.rule));
    }
    table.AddElement("vocabulary", vocabulary);
    table.AddElement("label", label);
    table.AddElement("preference", preference);
    table.AddElement("rule", rule);
  }

 private:
  struct Run {
    std::size_t begin, end;  // into shown_
  };
  std::vector<Shown> shown_;
  std::vector<Run> runs_;
};

// The answers already worked out for one body, by vocabulary and deciding
// lines: one line, the usual case, is found by its index; several by the
// list.
struct BodyAnswers {
  std::vector<std::uint32_t> one[kVocabularyCount];  // answer + 1 by line; 0 when not yet
  std::map<std::vector<std::uint32_t>, std::uint32_t> several[kVocabularyCount];
};

// A body's query for one crawler name at a time.
struct Entry {
  std::size_t body;
  std::unique_ptr<rulewardrep::PolicyQuery> query;
};

}  // namespace

cpp11::r_vector<SEXP> UsageRows(
    const RowsInput& in, const int* asked, R_xlen_t n_rows,
    const std::function<const rulewardrep::CompiledPolicy&(std::size_t)>& policy_of) {
  cpp11::sexp allowed_column = Allocate(LGLSXP, n_rows);
  int* const allowed = LOGICAL(allowed_column);
  for (R_xlen_t r = 0; r < n_rows; ++r) allowed[r] = NA_LOGICAL;

  // The answer of each question row in each vocabulary: those not asked,
  // and those that may not be fetched, state nothing.
  std::vector<std::uint32_t> answer(static_cast<std::size_t>(n_rows) * kVocabularyCount);
  for (std::size_t r = 0; r < answer.size(); r += kVocabularyCount) {
    for (std::size_t v = 0; v < kVocabularyCount; ++v) answer[r + v] = static_cast<std::uint32_t>(v);
  }
  Answers answers;
  // Made for a body when its first answer is: most bodies of a survey have
  // no usage lines.
  std::vector<std::unique_ptr<BodyAnswers>> by_body(in.body_count());
  EntryCache<Entry> cache;
  auto prepare = [&](std::size_t k, SEXP) {
    return Entry{k, std::make_unique<rulewardrep::PolicyQuery>(policy_of(k))};
  };
  std::vector<std::uint32_t> hits[kVocabularyCount];
  rulewardrep::UsageAnswer worked;
  auto answer_of = [&](const Entry& e, std::size_t v) -> std::uint32_t {
    const std::vector<std::uint32_t>& h = hits[v];
    if (h.empty()) return static_cast<std::uint32_t>(v);
    std::unique_ptr<BodyAnswers>& slot = by_body[e.body];
    if (!slot) slot = std::make_unique<BodyAnswers>();
    BodyAnswers& known = *slot;
    std::uint32_t* found = nullptr;
    if (h.size() == 1) {
      std::vector<std::uint32_t>& one = known.one[v];
      if (one.size() <= h[0]) one.resize(h[0] + 1, 0);
      if (one[h[0]] != 0) return one[h[0]] - 1;
      found = &one[h[0]];
    } else {
      auto it = known.several[v].find(h);
      if (it != known.several[v].end()) return it->second;
    }
    e.query->UsageOfLines(kVocabularies[v], h, &worked);
    const std::uint32_t id = answers.Add(worked);
    if (found != nullptr) {
      *found = id + 1;
    } else {
      known.several[v].emplace(h, id);
    }
    return id;
  };

  for (R_xlen_t i = 0; i < in.rows(); ++i) {
    CheckInterrupt(i);
    const R_xlen_t row = asked[i] - 1;
    const SEXP agent = in.AgentOf(i);
    Entry& entry = cache.Get(in.BodyOf(i), agent, prepare);
    const rulewardrep::Verdict verdict =
        entry.query->EvaluateWithUsage(CharBytes(agent), in.TargetOf(i), &hits[0], &hits[1]);
    allowed[row] = verdict.allowed ? TRUE : FALSE;
    if (!verdict.allowed) continue;
    for (std::size_t v = 0; v < kVocabularyCount; ++v) {
      answer[static_cast<std::size_t>(row) * kVocabularyCount + v] = answer_of(entry, v);
    }
  }
  // Rows of one question row are consecutive.
  cpp11::sexp count_column = Allocate(INTSXP, n_rows);
  int* const count = INTEGER(count_column);
  R_xlen_t m = 0;  // label rows
  for (R_xlen_t r = 0; r < n_rows; ++r) {
    std::size_t c = 0;
    for (std::size_t v = 0; v < kVocabularyCount; ++v) {
      c += answers.Size(answer[static_cast<std::size_t>(r) * kVocabularyCount + v]);
    }
    count[r] = static_cast<int>(c);
    m += static_cast<R_xlen_t>(c);
  }

  const Words word(kUsageWords);
  Table table(m);
  int* const row = INTEGER(table.Add("row", INTSXP));
  int* const shown = INTEGER(table.Add("shown", INTSXP));
  int* const line = INTEGER(table.Add("line", INTSXP));
  table.AddElement("allowed", allowed_column);
  table.AddElement("count", count_column);
  answers.AddWords(table, word);
  R_xlen_t j = 0;
  for (R_xlen_t r = 0; r < n_rows; ++r) {
    CheckInterrupt(r);
    for (std::size_t v = 0; v < kVocabularyCount; ++v) {
      j = answers.Write(answer[static_cast<std::size_t>(r) * kVocabularyCount + v],
                        static_cast<int>(r), j, row, shown, line);
    }
  }
  return table.Finish();
}

}  // namespace ruleward
