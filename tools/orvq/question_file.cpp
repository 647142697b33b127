/*
 * Cuts a question file into fixed-size records and checks them, either listing each problem with
 * its record number or giving a bare yes or no on the layout. Both checks split the file first and
 * then look at the records one by one. The listing goes on after a problem, so one call reports
 * faults from many records, while the yes-or-no check ignores what the texts say.
 */
#include "tools/orvq/question_file.h"

#include <algorithm>
#include <cstdio>

#include "net/charset/cp437.h"
#include "tools/orvq/shown_text.h"

namespace questions {
namespace {

std::string Hex(std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

// True for an empty text as well as for one of spaces only, since neither holds a character other
// than a space.
bool IsBlank(const std::u32string& text) { return text.find_first_not_of(U' ') == std::u32string::npos; }

bool HasRecordLayout(const RecordBytes& record) {
  for (const TextSlot& slot : kSlots) {
    if (record[slot.offset] > slot.capacity) return false;
  }
  return record[kRightAnswerOffset] >= '1' && record[kRightAnswerOffset] <= '4';
}

// Appends to `problems` in slot order, then the right-answer byte, then blank texts; `number`
// counts from 1.
void CheckRecord(const RecordBytes& record, std::size_t number, std::vector<FileProblem>& problems) {
  bool laidOut = true;
  for (const TextSlot& slot : kSlots) {
    const std::uint8_t length = record[slot.offset];
    if (length > slot.capacity) {
      problems.push_back({number, std::string(slot.name) + ": length byte " + std::to_string(length) + " is over " +
                                      std::to_string(slot.capacity)});
      laidOut = false;
      continue;  // what lies in the slot is no text: controls there are no further news
    }
    std::string controls;
    for (std::size_t i = 0; i < length; ++i) {
      // The text starts one byte after the length byte; bytes past `length` are not looked at, so
      // controls stored behind the text are no problem.
      const std::uint8_t b = record[slot.offset + 1 + i];
      if (!net::IsCp437Control(b)) continue;
      controls += controls.empty() ? "" : ", ";
      controls += Hex(b) + " at character " + std::to_string(i + 1);
    }
    if (!controls.empty()) {
      problems.push_back({number, std::string(slot.name) + ": control character in the text (" + controls + ")"});
    }
  }
  const std::uint8_t right = record[kRightAnswerOffset];
  if (right < '1' || right > '4') {
    std::string shown = Hex(right);
    // The character itself is shown only when it is visible ASCII: a byte 0x35 reads 0x35 "5",
    // while a zero byte is given in hex alone.
    if (right > 0x20 && right < 0x7F) shown += std::string(" \"") + static_cast<char>(right) + "\"";
    problems.push_back({number, "right answer byte is " + shown + ", not \"1\" to \"4\""});
  }
  // The checks below read texts by their length bytes, so they run only when all six lengths fit
  // their slots. A bad right-answer byte does not stop them.
  if (!laidOut) return;
  if (IsBlank(ShownQuestion(record))) problems.push_back({number, "the question shows no text"});
  for (std::size_t k = 0; k < kAnswerCount; ++k) {
    if (IsBlank(AnswerCharacters(record, k))) {
      // The answers follow the question lines in kSlots, so k = 0 names kSlots[2], "answer 1".
      problems.push_back({number, std::string(kSlots[kQuestionLines + k].name) + " is empty"});
    }
  }
}

}  // namespace

std::vector<FileProblem> CheckQuestionFile(std::string_view file) {
  std::vector<FileProblem> problems;
  // A file of 500 bytes has 500 / 247 = 2 whole records and a rest of 6 bytes.
  const std::size_t whole = file.size() / kQuestionRecordSize;
  const std::size_t rest = file.size() % kQuestionRecordSize;
  if (whole == 0) {
    problems.push_back({0, file.empty()
                               ? "the file is empty: no records"
                               : "no whole record: " + std::to_string(file.size()) + " bytes, and a record takes 247"});
  } else if (whole > kMaxQuestionRecords) {
    problems.push_back({0, std::to_string(whole) + " records, more than the door can number (" +
                               std::to_string(kMaxQuestionRecords) + ")"});
  }
  const std::vector<RecordBytes> records = SplitRecords(file);
  for (std::size_t i = 0; i < records.size(); ++i) CheckRecord(records[i], i + 1, problems);
  // A file shorter than one record was already reported above as having no whole record, so its
  // bytes are not reported again as a partial one.
  if (rest != 0 && whole != 0) {
    problems.push_back({whole + 1, "partial record of " + std::to_string(rest) +
                                       " bytes at the end of the file (the door never reads it)"});
  }
  return problems;
}

bool HasQuestionFileLayout(std::string_view file) {
  // Unlike SplitRecords, this refuses a partial last record; a file of exactly kMaxQuestionRecords
  // records passes.
  if (file.empty() || file.size() % kQuestionRecordSize != 0 ||
      file.size() / kQuestionRecordSize > kMaxQuestionRecords) {
    return false;
  }
  const std::vector<RecordBytes> records = SplitRecords(file);
  return std::all_of(records.begin(), records.end(), HasRecordLayout);
}

std::vector<RecordBytes> SplitRecords(std::string_view file) {
  // The division rounds down, so the copies below stay within `file` and an empty or short file
  // gives no records.
  std::vector<RecordBytes> records(file.size() / kQuestionRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::copy_n(file.data() + i * kQuestionRecordSize, kQuestionRecordSize, reinterpret_cast<char*>(records[i].data()));
  }
  return records;
}

// Undoes SplitRecords byte for byte when the file had no partial record at its end.
std::string JoinRecords(const std::vector<RecordBytes>& records) {
  std::string file;
  file.reserve(records.size() * kQuestionRecordSize);
  for (const RecordBytes& r : records) file.append(reinterpret_cast<const char*>(r.data()), r.size());
  return file;
}

// `record` must be at least 1: the 0 that stands for the whole file in a FileProblem would wrap
// the unsigned subtraction.
std::string RecordPlace(std::size_t record) {
  return "record " + std::to_string(record) + " at byte " + std::to_string((record - 1) * kQuestionRecordSize);
}

}  // namespace questions
