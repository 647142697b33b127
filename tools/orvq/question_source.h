// The text form of a question file, the one a sysop writes and edits.
//
// UTF-8 text, one question per block, blocks separated by blank lines.  A line
// starting with "#" is a comment.  In a block, one or two "Q:" lines (the
// question; with one, the second line is stored as the "\" mark and not
// shown), then four answers in order, each an "A:" line, the right one an
// "R:" line.  One space after the colon is part of the tag; the rest of the
// line, spaces included, is the text.  A text whose first character is "\"
// is not shown by the door, one whose first character is ";" shows as an
// empty line (answers have no marks).
//
// In a text, "\\" is a backslash, "\xHH" the file byte HH (any of the 256),
// and "\|" ends the text: the characters after it are stored behind the text
// in its slot, where the door does not show them (their first one still
// counts as a mark on a question line).  Every other character must be in
// code page 437.  Control characters (bytes 00h-1Fh and 7Fh) may appear only
// behind "\|"; a tab is taken for a slip of the editor and named as such.
// Tags are upper case; a source written with lower-case ones is told so once.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/orvq/question_record.h"

namespace questions {

struct SourceError {
  std::size_t line;  // counted from 1; 0 for the source as a whole
  std::string message;
};

// Where a record's lines stand in its source, for messages about them.
struct RecordLines {
  std::size_t question;                        // the first Q: line
  std::array<std::size_t, kAnswerCount> answers;  // the A: and R: lines in order
};

struct ParsedSource {
  std::vector<RecordBytes> records;
  std::vector<RecordLines> lines;   // one for each record
  std::vector<SourceError> errors;  // every error found; records are valid only when empty
};

ParsedSource ParseQuestionSource(std::string_view source);

// The source text for `records`; parsing it gives the same bytes again.  Each
// block is preceded by a "# record N" comment, the whole by `heading` lines
// made comments.
std::string FormatQuestionSource(const std::vector<RecordBytes>& records, std::string_view heading);

}  // namespace questions
