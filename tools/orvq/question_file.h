// A question file as a whole: its records and the problems the door would
// meet in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/orvq/question_record.h"

namespace questions {

struct FileProblem {
  std::size_t record;  // counted from 1; 0 for the file as a whole
  std::string message;
};

// Every problem in `file`: a length byte over its slot, a right-answer byte
// that is not "1" to "4", control characters in a text, a question that
// shows no text, an empty answer, a partial last record, no whole record,
// more records than the door can number.
std::vector<FileProblem> CheckQuestionFile(std::string_view file);

// Whether `file` is laid out as a question file, whatever its texts say:
// whole records, each length byte within its slot, each right-answer byte
// "1" to "4".
bool HasQuestionFileLayout(std::string_view file);

// The whole records of `file`; the bytes of a partial last record are left out.
std::vector<RecordBytes> SplitRecords(std::string_view file);

std::string JoinRecords(const std::vector<RecordBytes>& records);

// "record 3 at byte 494", the way problems point at a record.
std::string RecordPlace(std::size_t record);

}  // namespace questions
