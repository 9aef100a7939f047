// The rows of rep_usage(): for each (pair, crawler) row of a question the
// crawl verdict, and a row per label of both vocabularies, written in one
// pass over the question.
#ifndef RULEWARD_USAGE_ROWS_H
#define RULEWARD_USAGE_ROWS_H

#include <cstddef>
#include <functional>

#include "batch_frame.h"
#include "rep/rep.h"

namespace ruleward {

// The fixed words of the usage routines, in the order of their indices.
constexpr const char* kUsageWords[] = {"y", "n", "unknown", "content-usage", "content-signal"};
enum UsageWordIndex { kYesWord, kNoWord, kUnknownWord, kContentUsageWord, kContentSignalWord };

// The word of a stated value; -1 for None.
int UsageWordOf(rulewardrep::UsageValue v);
// The word naming a vocabulary.
int VocabularyWordOf(rulewardrep::UsageVocabulary v);

// The rows of the question rows `asked` (1-based, increasing, among
// 1..n_rows), each asked of its body's policy, and rows stating nothing for
// every other row of the question, in question order. A list: the label
// rows' `row` (its question row) and `shown` (its place among the label
// rows of every distinct answer), both 0-based, and `line`; then for each
// question row `allowed`, its verdict (NA where not asked), and `count`,
// its number of label rows; then for each place `vocabulary`, `label`,
// `preference` and `rule`. The rows of a URL the crawler may not
// fetch state nothing.
cpp11::r_vector<SEXP> UsageRows(
    const RowsInput& in, const int* asked, R_xlen_t n_rows,
    const std::function<const rulewardrep::CompiledPolicy&(std::size_t)>& policy_of);

}  // namespace ruleward

#endif
