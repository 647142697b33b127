#include "tools/orvq/question_source.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"
#include "tools/orvq/cp437.h"
#include "tools/orvq/eight_bit_text.h"
#include "tools/orvq/stand_ins.h"

namespace questions {
namespace {

// A slot's bytes as the source gives them: the text, and what is stored behind it.
struct SlotBytes {
  std::string text;
  std::string behind;
};

constexpr char kDosEndOfFile = '\x1A';

std::string Hex(std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

std::string CodePointName(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Utf8(char32_t c) {
  std::string out;
  net::AppendUtf8(out, c);
  return out;
}

// The column, counted in characters from 1, of byte `at` of `line`; a
// malformed byte counts as one column.
std::size_t ColumnOf(std::string_view line, std::size_t at) {
  std::size_t column = 1;
  std::string_view rest = line.substr(0, at);
  while (!rest.empty()) {
    net::TakeUtf8(rest);  // which takes a malformed byte alone
    ++column;
  }
  return column;
}

// A file name as a shell takes it, quoted when it needs to be.
std::string ShellWord(std::string_view name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./+-,=:@%", c) != nullptr;
  });
  if (plain) return std::string(name);
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Where the converted text of `name` may go: beside it, "-utf8" before its ".txt".
std::string ConvertedName(std::string_view name) {
  const std::size_t dot = name.size() >= 4 ? name.size() - 4 : std::string_view::npos;
  if (dot != std::string_view::npos && name[dot] == '.' &&
      std::tolower(static_cast<unsigned char>(name[dot + 1])) == 't' &&
      std::tolower(static_cast<unsigned char>(name[dot + 2])) == 'x' &&
      std::tolower(static_cast<unsigned char>(name[dot + 3])) == 't') {
    return std::string(name.substr(0, dot)) + "-utf8" + std::string(name.substr(dot));
  }
  return std::string(name) + ".utf8";
}

// The text up to a DOS end-of-file mark that has only line ends and more
// marks after it, as DOS's COPY leaves one; the whole text when it has none.
std::string_view WithoutDosEndMark(std::string_view source) {
  std::size_t end = source.size();
  while (end > 0 && (source[end - 1] == kDosEndOfFile || source[end - 1] == '\r' || source[end - 1] == '\n')) --end;
  const std::size_t mark = source.find(kDosEndOfFile, end);
  return mark == std::string_view::npos ? source : source.substr(0, mark);
}

// What goes wrong in decoding a text: the message, or a byte that is no
// UTF-8 (told for the file as a whole, not in each line).
struct SlotFault {
  std::string message;
  std::optional<std::size_t> notUtf8At;  // the byte's offset in the line
};

// What to say of a character code page 437 lacks, found at `column`.
std::string NoFormMessage(std::string_view written, char32_t cp, std::size_t column) {
  std::string message(1, '"');
  message.append(written)
      .append("\" (")
      .append(CodePointName(cp))
      .append(") at column ")
      .append(std::to_string(column));
  if (IsEmoji(cp)) return message + ", an emoji, has no form in code page 437: say it in words or leave it out";
  message += " has no form in code page 437";
  const std::string standIn = StandInFor(cp);
  if (!standIn.empty()) message += "; write " + standIn + " instead";
  return message;
}

// Turns the text part of a line, `body` at byte `bodyAt` of `line`, into file bytes.
std::optional<SlotFault> DecodeSlot(std::string_view line, std::size_t bodyAt, std::size_t capacity, const char* what,
                                    SlotBytes& out) {
  const std::string_view body = line.substr(bodyAt);
  const auto column = [&](std::size_t pos) { return std::to_string(ColumnOf(line, bodyAt + pos)); };
  const auto fault = [](std::string message) { return SlotFault{std::move(message), std::nullopt}; };
  std::string bytes;
  std::optional<std::size_t> textEnd;
  std::size_t pos = 0;
  while (pos < body.size()) {
    if (body[pos] == '\\') {
      const char next = pos + 1 < body.size() ? body[pos + 1] : '\0';
      if (next == '\\') {
        bytes += '\\';
        pos += 2;
      } else if (next == '|') {
        if (textEnd) return fault("a second \\| in one line, at column " + column(pos));
        textEnd = bytes.size();
        pos += 2;
      } else if (next == 'x') {
        const int high = pos + 2 < body.size() ? HexDigit(body[pos + 2]) : -1;
        const int low = pos + 3 < body.size() ? HexDigit(body[pos + 3]) : -1;
        if (high < 0 || low < 0) return fault("\\x at column " + column(pos) + " needs two hex digits");
        bytes += static_cast<char>(high * 16 + low);
        pos += 4;
      } else {
        return fault("unknown escape after \\ at column " + column(pos) + " (a backslash is written \\\\)");
      }
      continue;
    }
    const std::size_t start = pos;
    std::string_view rest = body.substr(pos);
    const std::optional<char32_t> decoded = net::TakeUtf8(rest);
    if (!decoded) return SlotFault{{}, bodyAt + pos};
    const char32_t cp = *decoded;
    pos = body.size() - rest.size();
    if (cp == 0) return fault("a zero byte (NUL) at column " + column(start) + ", which no text holds; delete it");
    if (cp == static_cast<char32_t>(kDosEndOfFile)) {
      return fault("Ctrl-Z (0x1A, the DOS end-of-file mark) at column " + column(start) +
                   " with more of the file after it; delete it");
    }
    if (cp < 0x20 || cp == 0x7F) {
      return fault("control character " + CodePointName(cp) + " at column " + column(start) +
                   " (a file byte is written \\xHH)");
    }
    bool ok;
    const std::uint8_t b = ByteOf(cp, &ok);
    if (!ok) return fault(NoFormMessage(body.substr(start, pos - start), cp, ColumnOf(line, bodyAt + start)));
    bytes += static_cast<char>(b);
  }
  const std::size_t textLength = textEnd.value_or(bytes.size());
  out.text = bytes.substr(0, textLength);
  out.behind = bytes.substr(textLength);
  for (char c : out.text) {
    if (net::IsCp437Control(static_cast<std::uint8_t>(c))) {
      return fault("control character " + Hex(static_cast<std::uint8_t>(c)) + " in the text (allowed only behind \\|)");
    }
  }
  if (out.text.size() > capacity) {
    return fault(std::string(what) + " is " + std::to_string(out.text.size()) + " characters long; at most " +
                 std::to_string(capacity) + " fit");
  }
  if (bytes.size() > capacity) {
    return fault("the text and the characters behind it take " + std::to_string(bytes.size()) + "; the slot holds " +
                 std::to_string(capacity));
  }
  return std::nullopt;
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Whether a question line shows its text: it does unless its first stored
// character is one of the door's marks.
bool Shows(const SlotBytes& line) {
  const std::string stored = line.text + line.behind;
  return stored.empty() || (stored[0] != kHiddenLineMark && stored[0] != kEmptyLineMark);
}

// "# hard", "#hard", "# Hard": the comment that marks the question below it hard.
bool IsHardMark(std::string_view comment) {
  comment.remove_prefix(1);
  const std::size_t first = comment.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  comment = comment.substr(first, comment.find_last_not_of(" \t") - first + 1);
  constexpr std::string_view kHard = "hard";
  return comment.size() == kHard.size() &&
         std::equal(comment.begin(), comment.end(), kHard.begin(),
                    [](char c, char h) { return std::tolower(static_cast<unsigned char>(c)) == h; });
}

void PutSlot(RecordBytes& record, const TextSlot& slot, const SlotBytes& bytes) {
  record[slot.offset] = static_cast<std::uint8_t>(bytes.text.size());
  const std::string all = bytes.text + bytes.behind;
  std::copy(all.begin(), all.end(), record.begin() + static_cast<std::ptrdiff_t>(slot.offset + 1));
}

// One question as its lines arrive.
struct Block {
  std::size_t firstLine = 0;
  bool hard = false;
  std::vector<SlotBytes> questionLines;
  std::size_t answerLines = 0;
  std::vector<SlotBytes> answers;
  std::vector<std::size_t> answerLineNumbers;
  std::size_t rightMarks = 0;
  std::size_t right = 0;
  bool faulty = false;     // an error was reported in it: no record is made
  bool shapeless = false;  // a line of it was not understood: its shape is not judged
};

// A mistake made all through a source (lower-case tags, the wrong character
// set) is one mistake: told once, at its first line, and the count of the
// other lines added at the end.
struct OnceTold {
  std::size_t lines = 0;
  std::size_t error = 0;  // where in the errors it is told
  void Finish(std::vector<SourceError>& errors) const {
    if (lines < 2) return;
    errors[error].message += " (here and on " + std::to_string(lines - 1) + " more line" + (lines == 2 ? ")" : "s)");
  }
};

class Parser {
 public:
  Parser(std::string_view source, std::string_view name) : source_(WithoutDosEndMark(source)), name_(name) {}

  ParsedSource Parse() {
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < source_.size()) {
      const std::size_t end = std::min(source_.find('\n', pos), source_.size());
      std::string_view line = source_.substr(pos, end - pos);
      pos = end + 1;
      ++lineNumber;
      if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      TakeLine(line, lineNumber);
    }
    CloseBlock();
    UnclaimedHardMark();
    lowerCaseTags_.Finish(result_.errors);
    notUtf8_.Finish(result_.errors);
    if (overTheLimit_ > 1) {
      result_.errors[overTheLimitError_].message +=
          " (this one and the " + std::to_string(overTheLimit_ - 1) + " after it)";
    }
    if (result_.records.empty() && result_.errors.empty()) result_.errors.push_back({0, "no questions"});
    const auto byLine = [](const SourceError& a, const SourceError& b) { return a.line < b.line; };
    std::stable_sort(result_.errors.begin(), result_.errors.end(), byLine);
    std::stable_sort(result_.warnings.begin(), result_.warnings.end(), byLine);
    return std::move(result_);
  }

 private:
  void Error(std::size_t line, std::string message) {
    result_.errors.push_back({line, std::move(message)});
    if (block_) block_->faulty = true;
  }

  void Warning(std::size_t line, std::string message) { result_.warnings.push_back({line, std::move(message)}); }

  void LowerCaseTag(std::size_t line, char tag) {
    if (lowerCaseTags_.lines++ == 0) {
      lowerCaseTags_.error = result_.errors.size();
      const char upper = static_cast<char>(tag - 'a' + 'A');
      Error(line, std::string("tags are upper case: write ") + upper + ": not " + tag + ":");
    } else {
      block_->faulty = true;
    }
    block_->shapeless = true;
  }

  // A byte that is no UTF-8: the whole source is read to tell which code
  // page it is in and how to convert it.
  void NotUtf8(std::size_t line, std::string_view text, std::size_t at) {
    if (notUtf8_.lines++ != 0) {
      block_->faulty = true;
      return;
    }
    notUtf8_.error = result_.errors.size();
    const EightBitGuess guess = GuessEightBitText(source_);
    const std::uint8_t byte = static_cast<std::uint8_t>(text[at]);
    const std::string character = Utf8(CharacterIn(guess.page, byte));
    std::string message = "byte " + Hex(byte) + " at column " + std::to_string(ColumnOf(text, at)) + " is not UTF-8";
    if (guess.mixed) {
      message += " (in " + std::string(CodePageName(guess.page)) + " it is \"" + character +
                 "\"); the rest of the file is UTF-8, so type that character again";
    } else {
      message += ": the file looks like " + std::string(CodePageName(guess.page)) + ", where it is \"" + character +
                 "\"; convert the file with iconv -f " + IconvName(guess.page) + " -t UTF-8 " + ShellWord(name_) +
                 " > " + ShellWord(ConvertedName(name_));
    }
    Error(line, std::move(message));
  }

  // A "# hard" mark with no question's first line below it marks nothing.
  void UnclaimedHardMark() {
    if (hardMark_ == 0) return;
    Warning(hardMark_, "this # hard marks nothing: it belongs directly above a question's first Q: line");
    hardMark_ = 0;
  }

  void TakeLine(std::string_view line, std::size_t number) {
    const std::size_t indent = line.find_first_not_of(" \t");
    if (indent == std::string_view::npos) {
      UnclaimedHardMark();
      CloseBlock();
      return;
    }
    const std::string_view tagged = line.substr(indent);
    if (tagged.find_first_not_of(kDosEndOfFile) == std::string_view::npos) {
      // Not at the end, so not taken as the end: the text after it would be lost to DOS.
      result_.errors.push_back({number, "Ctrl-Z (0x1A, the DOS end-of-file mark) at column " +
                                            std::to_string(ColumnOf(line, indent)) +
                                            " with more of the file after it; delete it"});
      UnclaimedHardMark();
      CloseBlock();
      return;
    }
    if (tagged.front() == '#') {
      UnclaimedHardMark();
      if (IsHardMark(tagged)) hardMark_ = number;
      return;
    }
    const bool opens = !block_;
    if (opens) {
      block_.emplace();
      block_->firstLine = number;
    }
    const char tag = tagged.front();
    const bool hasColon = tagged.size() >= 2 && tagged[1] == ':';
    if (hardMark_ != 0) {
      if (opens && tag == 'Q' && hasColon)
        block_->hard = true;
      else
        UnclaimedHardMark();
      hardMark_ = 0;
    }
    if (hasColon && (tag == 'q' || tag == 'a' || tag == 'r')) {
      LowerCaseTag(number, tag);
      return;
    }
    if (!hasColon || (tag != 'Q' && tag != 'A' && tag != 'R')) {
      Error(number, "a line of a question starts with Q:, A: or R: (a comment with #)");
      block_->shapeless = true;
      return;
    }
    std::size_t bodyAt = indent + 2;
    if (bodyAt < line.size() && line[bodyAt] == ' ') ++bodyAt;
    if (const std::size_t tab = line.find('\t', bodyAt); tab != std::string_view::npos) {
      Error(number, "a tab at column " + std::to_string(ColumnOf(line, tab)) + "; use spaces");
      block_->shapeless = true;
      return;
    }

    const bool question = tag == 'Q';
    SlotBytes bytes;
    const auto fault = DecodeSlot(line, bodyAt, question ? kQuestionLineLength : kAnswerLength,
                                  question ? "the question line" : "the answer", bytes);
    if (fault && fault->notUtf8At) {
      NotUtf8(number, line, *fault->notUtf8At);
    } else if (fault) {
      Error(number, fault->message);
    } else if (line.back() == ' ' && !IsBlank(bytes.text)) {
      Warning(number,
              "trailing spaces are stored as part of the text; delete them, or write the last as \\x20 if "
              "they are meant");
    }
    if (question) {
      if (block_->answerLines > 0) {
        Error(number, "a question line after the answers");
      } else if (block_->questionLines.size() == kQuestionLines) {
        Error(number, "a third question line; a question has one or two");
      } else {
        block_->questionLines.push_back(bytes);
      }
      return;
    }
    ++block_->answerLines;
    if (block_->answerLines == kAnswerCount + 1) Error(number, "a fifth answer; a question has four");
    if (block_->answerLines > kAnswerCount) return;
    if (tag == 'R') {
      if (++block_->rightMarks == 2) Error(number, "a second right answer (R:); a question has one");
      block_->right = block_->answers.size();
    }
    if (!fault && IsBlank(bytes.text)) Error(number, "an empty answer; each of the four needs a text");
    block_->answers.push_back(bytes);
    block_->answerLineNumbers.push_back(number);
  }

  // A question whose lines are all marked, empty or blank shows the caller nothing to answer.
  void CheckQuestionShows() {
    bool marked = false;
    const std::vector<SlotBytes>& lines = block_->questionLines;
    for (const SlotBytes& line : lines) {
      if (!Shows(line)) {
        marked = true;
      } else if (!IsBlank(line.text)) {
        return;
      }
    }
    Error(block_->firstLine, marked ? "the question is empty: no Q: line of it shows any text (one starting with ; "
                                      "shows an empty line, one starting with \\ is not shown)"
                             : lines.size() == 1 ? "the question is empty: its Q: line has no text"
                                                 : "the question is empty: its Q: lines have no text");
  }

  void CloseBlock() {
    if (!block_) return;
    const std::size_t first = block_->firstLine;
    if (!block_->shapeless) {
      if (block_->questionLines.empty()) {
        Error(first, "a question without a Q: line");
      } else if (!block_->faulty) {
        CheckQuestionShows();
      }
      if (block_->answerLines < kAnswerCount) {
        Error(first, "a question with " + std::to_string(block_->answerLines) + " answer" +
                         (block_->answerLines == 1 ? "" : "s") + "; it needs four (A: or R: lines)");
      }
      if (block_->rightMarks == 0 && block_->answerLines > 0) Error(first, "no answer is marked right (R:)");
    }
    if (!block_->faulty) {
      if (result_.records.size() == kMaxQuestionRecords) {
        if (overTheLimit_++ == 0) {
          overTheLimitError_ = result_.errors.size();
          Error(first, "more than " + std::to_string(kMaxQuestionRecords) + " questions, the most the door can number");
        }
      } else {
        result_.records.push_back(MakeRecord(*block_));
        RecordLines lines{first, {}, block_->hard};
        std::copy(block_->answerLineNumbers.begin(), block_->answerLineNumbers.end(), lines.answers.begin());
        result_.lines.push_back(lines);
      }
    }
    block_.reset();
  }

  static RecordBytes MakeRecord(const Block& block) {
    RecordBytes record{};
    PutSlot(record, kSlots[0], block.questionLines[0]);
    PutSlot(record, kSlots[1],
            block.questionLines.size() > 1 ? block.questionLines[1] : SlotBytes{std::string(1, kHiddenLineMark), {}});
    for (std::size_t i = 0; i < kAnswerCount; ++i) PutSlot(record, kSlots[kQuestionLines + i], block.answers[i]);
    record[kRightAnswerOffset] = static_cast<std::uint8_t>('1' + block.right);
    return record;
  }

  std::string_view source_;
  std::string_view name_;
  ParsedSource result_;
  std::optional<Block> block_;
  std::size_t hardMark_ = 0;  // the line of a "# hard" waiting for its question
  OnceTold lowerCaseTags_;
  OnceTold notUtf8_;
  std::size_t overTheLimit_ = 0;  // questions past the most the door can number
  std::size_t overTheLimitError_ = 0;
};

}  // namespace

ParsedSource ParseQuestionSource(std::string_view source, std::string_view name) {
  return Parser(source, name).Parse();
}

}  // namespace questions
