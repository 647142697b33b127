// Several sources read as one bank, the way build and check take them: each
// parsed, every question compared with those before it in all the sources,
// each source's ordered number answers weighed, and with Lints::kAll its
// questions' answers linted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/orvq/question_source.h"

namespace questions {

struct NamedSource {
  std::string path;
  std::string text;
};

struct SourceNote {
  std::size_t line;  // 0 for the source as a whole
  bool warning;
  std::string message;
};

struct ReviewedSource {
  std::string path;
  ParsedSource parsed;
  std::vector<SourceNote> notes;  // errors and warnings in line order
  std::size_t errors = 0;
  std::size_t warnings = 0;
};

enum class Lints {
  kBank,  // what build tells: the parser's warnings, questions asked twice, answers in order that lean
  kAll,   // and what an editor would say of each question's answers
};

std::vector<ReviewedSource> ReviewSources(const std::vector<NamedSource>& sources, Lints lints);

}  // namespace questions
