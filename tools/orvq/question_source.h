// The text form of a question file, the one a sysop writes and edits.
//
// UTF-8 text, one question per block, blocks separated by blank lines.  A line
// starting with "#" is a comment; "# hard" directly above a block's first
// "Q:" line marks the question hard.  In a block, one or two "Q:" lines (the
// question; with one, the second line is stored as the "\" mark and not
// shown), then four answers in order, each an "A:" line, the right one an
// "R:" line.  Tags start a line, after any indentation of spaces or tabs.
// One space after the colon is part of the tag; the rest of the line, spaces
// included, is the text (trailing spaces are warned of: editors drop them
// unseen).  A text whose first character is "\" is not shown by the door, one
// whose first character is ";" shows as an empty line (answers have no
// marks).  A question must show some text and every answer must have one.
//
// In a text, "\\" is a backslash, "\xHH" the file byte HH (any of the 256),
// and "\|" ends the text: the characters after it are stored behind the text
// in its slot, where the door does not show them (their first one still
// counts as a mark on a question line).  Every other character must be in
// code page 437; for one that is not, the error suggests what to write
// instead.  Control characters (bytes 00h-1Fh and 7Fh) may appear only
// behind "\|"; a tab in a text is taken for a slip of the editor and named
// as such.  A source saved in an 8-bit code page instead of UTF-8 is told so
// once, with the code page it looks like and the iconv command that converts
// it.  A DOS end-of-file mark (Ctrl-Z) at the end is the end of the text.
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
  std::size_t question;                           // the first Q: line
  std::array<std::size_t, kAnswerCount> answers;  // the A: and R: lines in order
  bool hard = false;                              // "# hard" stands directly above it
};

struct ParsedSource {
  std::vector<RecordBytes> records;
  std::vector<RecordLines> lines;     // one for each record
  std::vector<SourceError> errors;    // every error found; records are valid only when empty
  std::vector<SourceError> warnings;  // what is stored as written but likely not meant so
};

// `name` is the source's file name, for the command an error suggests.
ParsedSource ParseQuestionSource(std::string_view source, std::string_view name = "SOURCE.txt");

// The source text for `records`; parsing it gives the same bytes again.  Each
// block is preceded by a "# record N" comment, the whole by `heading` lines
// made comments.
std::string FormatQuestionSource(const std::vector<RecordBytes>& records, std::string_view heading);

}  // namespace questions
