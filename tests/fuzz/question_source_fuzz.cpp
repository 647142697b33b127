// The question tool's source parser on any text a sysop's editor may save:
// every error names a line of the source, and a source without errors comes
// back as the same records after build, dump and build again, its dump
// unchanged by a second round.  The review that check and build make of a
// bank (duplicates across two sources, the answer lints) runs on it too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tools/orvq/question_source.h"
#include "tools/orvq/source_review.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const questions::ParsedSource parsed = questions::ParseQuestionSource(text);
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const questions::SourceError& e : parsed.errors) FUZZ_CHECK(e.line <= lines && !e.message.empty());
  questions::ReviewSources({{"a.txt", std::string(text)}, {"b.txt", std::string(text)}}, questions::Lints::kAll);
  if (!parsed.errors.empty()) return 0;

  FUZZ_CHECK(parsed.lines.size() == parsed.records.size());
  const std::string dump = questions::FormatQuestionSource(parsed.records, "fuzzed");
  const questions::ParsedSource again = questions::ParseQuestionSource(dump);
  FUZZ_CHECK(again.errors.empty());
  FUZZ_CHECK(again.records == parsed.records);
  FUZZ_CHECK(questions::FormatQuestionSource(again.records, "fuzzed") == dump);
  return 0;
}
