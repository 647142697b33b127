/*
 * Parses each source, runs the bank's checks on it and gathers all they say into one list of notes
 * per source. A single DuplicateQuestions lives through the whole loop, so the order of the
 * sources matters: of two like questions the later one gets the note.
 */
#include "tools/orvq/source_review.h"

#include <algorithm>

#include "tools/orvq/answer_lint.h"
#include "tools/orvq/duplicate_questions.h"
#include "tools/orvq/number_order.h"

namespace questions {

std::vector<ReviewedSource> ReviewSources(const std::vector<NamedSource>& sources, Lints lints) {
  std::vector<ReviewedSource> reviewed;
  DuplicateQuestions bank;
  for (const NamedSource& source : sources) {
    ReviewedSource r;
    r.path = source.path;
    r.parsed = ParseQuestionSource(source.text, source.path);
    for (const SourceError& e : r.parsed.errors) r.notes.push_back({e.line, false, e.message});
    r.errors = r.parsed.errors.size();
    for (const SourceError& w : r.parsed.warnings) r.notes.push_back({w.line, true, w.message});
    // Records are valid only without errors, so a source with errors is not weighed.
    if (r.errors == 0) {
      if (auto lean = OrderLean(OrderedNumberPlaces(r.parsed.records))) r.notes.push_back({0, true, *lean});
    }
    for (std::size_t i = 0; i < r.parsed.records.size(); ++i) {
      const RecordBytes& record = r.parsed.records[i];
      const RecordLines& lines = r.parsed.lines[i];
      if (auto twice = bank.Add(record, {source.path, lines.question})) {
        r.notes.push_back({lines.question, true, *twice});
      }
      if (lints == Lints::kAll) {
        for (LintWarning& w : LintAnswers(record, lines)) r.notes.push_back({w.line, true, std::move(w.message)});
      }
    }
    // Each note is either an error or a warning, so the difference is the warnings.
    r.warnings = r.notes.size() - r.errors;
    std::stable_sort(r.notes.begin(), r.notes.end(),
                     [](const SourceNote& a, const SourceNote& b) { return a.line < b.line; });
    reviewed.push_back(std::move(r));
  }
  return reviewed;
}

}  // namespace questions
