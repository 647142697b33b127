#include "tools/orvq/question_source.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <optional>

#include "platform/charset/utf8.h"
#include "tools/orvq/cp437.h"

namespace questions {
namespace {

// A slot's bytes as the source gives them: the text, and what is stored behind it.
struct SlotBytes {
  std::string text;
  std::string behind;
};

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

// Turns the text part of a line into file bytes; the error message, if any.
std::optional<std::string> DecodeSlot(std::string_view body, std::size_t capacity, const char* what,
                                      SlotBytes& out) {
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
        if (textEnd) return "a second \\| in one line";
        textEnd = bytes.size();
        pos += 2;
      } else if (next == 'x') {
        const int high = pos + 2 < body.size() ? HexDigit(body[pos + 2]) : -1;
        const int low = pos + 3 < body.size() ? HexDigit(body[pos + 3]) : -1;
        if (high < 0 || low < 0) return "\\x needs two hex digits";
        bytes += static_cast<char>(high * 16 + low);
        pos += 4;
      } else {
        return "unknown escape after \\ (a backslash is written \\\\)";
      }
      continue;
    }
    const std::size_t start = pos;
    std::string_view rest = body.substr(pos);
    const std::optional<char32_t> decoded = platform::TakeUtf8(rest);
    if (!decoded) return "not valid UTF-8";
    const char32_t cp = *decoded;
    pos = body.size() - rest.size();
    if (cp < 0x20 || cp == 0x7F) return "control character " + CodePointName(cp) + " (a file byte is written \\xHH)";
    bool ok;
    const std::uint8_t b = ByteOf(cp, &ok);
    if (!ok) return "\"" + std::string(body.substr(start, pos - start)) + "\" (" + CodePointName(cp) +
                    ") has no form in code page 437";
    bytes += static_cast<char>(b);
  }
  const std::size_t textLength = textEnd.value_or(bytes.size());
  out.text = bytes.substr(0, textLength);
  out.behind = bytes.substr(textLength);
  for (char c : out.text) {
    if (IsControlByte(static_cast<std::uint8_t>(c))) {
      return "control character " + Hex(static_cast<std::uint8_t>(c)) + " in the text (allowed only behind \\|)";
    }
  }
  if (out.text.size() > capacity) {
    return std::string(what) + " is " + std::to_string(out.text.size()) + " characters long; at most " +
           std::to_string(capacity) + " fit";
  }
  if (bytes.size() > capacity) {
    return "the text and the characters behind it take " + std::to_string(bytes.size()) + "; the slot holds " +
           std::to_string(capacity);
  }
  return std::nullopt;
}

void PutSlot(RecordBytes& record, const TextSlot& slot, const SlotBytes& bytes) {
  record[slot.offset] = static_cast<std::uint8_t>(bytes.text.size());
  const std::string all = bytes.text + bytes.behind;
  std::copy(all.begin(), all.end(), record.begin() + static_cast<std::ptrdiff_t>(slot.offset + 1));
}

// One question as its lines arrive.
struct Block {
  std::size_t firstLine = 0;
  std::vector<SlotBytes> questionLines;
  std::size_t answerLines = 0;
  std::vector<SlotBytes> answers;
  std::vector<std::size_t> answerLineNumbers;
  std::size_t rightMarks = 0;
  std::size_t right = 0;
  bool faulty = false;    // an error was reported in it: no record is made
  bool shapeless = false; // a line of it was not understood: its shape is not judged
};

class Parser {
 public:
  ParsedSource Parse(std::string_view source) {
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < source.size()) {
      const std::size_t end = std::min(source.find('\n', pos), source.size());
      std::string_view line = source.substr(pos, end - pos);
      pos = end + 1;
      ++lineNumber;
      if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      TakeLine(line, lineNumber);
    }
    CloseBlock();
    if (lowerCaseTags_ > 1) {
      result_.errors[lowerCaseTagError_].message +=
          " (here and on " + std::to_string(lowerCaseTags_ - 1) + " more line" + (lowerCaseTags_ == 2 ? ")" : "s)");
    }
    if (result_.records.empty() && result_.errors.empty()) result_.errors.push_back({0, "no questions"});
    std::stable_sort(result_.errors.begin(), result_.errors.end(),
                     [](const SourceError& a, const SourceError& b) { return a.line < b.line; });
    return std::move(result_);
  }

 private:
  void Error(std::size_t line, std::string message) {
    result_.errors.push_back({line, std::move(message)});
    if (block_) block_->faulty = true;
  }

  // A whole source written with lower-case tags is one mistake: it is told
  // once, at its first line, and the count of the others added at the end.
  void LowerCaseTag(std::size_t line, char tag) {
    if (lowerCaseTags_++ == 0) {
      lowerCaseTagError_ = result_.errors.size();
      const char upper = static_cast<char>(tag - 'a' + 'A');
      Error(line, std::string("tags are upper case: write ") + upper + ": not " + tag + ":");
    } else {
      block_->faulty = true;
    }
    block_->shapeless = true;
  }

  // The column, counted in characters from 1, at which `line` has its first tab.
  static std::size_t TabColumn(std::string_view line, std::size_t tab) {
    std::size_t column = 1;
    std::string_view rest = line.substr(0, tab);
    while (!rest.empty()) {
      platform::TakeUtf8(rest);  // a malformed byte counts as one column too
      ++column;
    }
    return column;
  }

  void TakeLine(std::string_view line, std::size_t number) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      CloseBlock();
      return;
    }
    if (line.front() == '#') return;
    if (!block_) {
      block_.emplace();
      block_->firstLine = number;
    }
    const char tag = line.front();
    const bool tagged = line.size() >= 2 && line[1] == ':';
    if (tagged && (tag == 'q' || tag == 'a' || tag == 'r')) {
      LowerCaseTag(number, tag);
      return;
    }
    if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
      Error(number, "a tab at column " + std::to_string(TabColumn(line, tab)) + "; use spaces");
      block_->shapeless = true;
      return;
    }
    if (!tagged || (tag != 'Q' && tag != 'A' && tag != 'R')) {
      Error(number, "a line of a question starts with Q:, A: or R: (a comment with #)");
      block_->shapeless = true;
      return;
    }
    std::string_view body = line.substr(2);
    if (!body.empty() && body.front() == ' ') body.remove_prefix(1);

    const bool question = tag == 'Q';
    SlotBytes bytes;
    const auto error = DecodeSlot(body, question ? kQuestionLineLength : kAnswerLength,
                                  question ? "the question line" : "the answer", bytes);
    if (error) Error(number, *error);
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
    block_->answers.push_back(bytes);
    block_->answerLineNumbers.push_back(number);
  }

  void CloseBlock() {
    if (!block_) return;
    const std::size_t first = block_->firstLine;
    if (!block_->shapeless) {
      if (block_->questionLines.empty()) Error(first, "a question without a Q: line");
      if (block_->answerLines < kAnswerCount) {
        Error(first, "a question with " + std::to_string(block_->answerLines) + " answer" +
                         (block_->answerLines == 1 ? "" : "s") + "; it needs four (A: or R: lines)");
      }
      if (block_->rightMarks == 0 && block_->answerLines > 0) Error(first, "no answer is marked right (R:)");
    }
    if (!block_->faulty) {
      if (result_.records.size() == kMaxQuestionRecords) {
        Error(first, "more than " + std::to_string(kMaxQuestionRecords) + " questions, the most the door can number");
      } else {
        result_.records.push_back(MakeRecord(*block_));
        RecordLines lines{first, {}};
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

  ParsedSource result_;
  std::optional<Block> block_;
  std::size_t lowerCaseTags_ = 0;      // lines with a lower-case tag
  std::size_t lowerCaseTagError_ = 0;  // where in the errors the first is told
};

void AppendEscaped(std::string& out, std::uint8_t b) {
  if (b == '\\') {
    out += "\\\\";
  } else if (IsControlByte(b) || b == 0xFF) {  // FFh shows as a blank no editor keeps apart
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
  } else {
    platform::AppendUtf8(out, CodePointOf(b));
  }
}

std::string FormatSlot(const RecordBytes& record, const TextSlot& slot) {
  const std::size_t length = std::min<std::size_t>(record[slot.offset], slot.capacity);
  const auto text = record.begin() + static_cast<std::ptrdiff_t>(slot.offset + 1);
  auto behindEnd = text + static_cast<std::ptrdiff_t>(slot.capacity);
  while (behindEnd > text + static_cast<std::ptrdiff_t>(length) && *(behindEnd - 1) == 0) --behindEnd;
  std::string out;
  for (auto it = text; it != text + static_cast<std::ptrdiff_t>(length); ++it) AppendEscaped(out, *it);
  if (behindEnd > text + static_cast<std::ptrdiff_t>(length)) {
    out += "\\|";
    for (auto it = text + static_cast<std::ptrdiff_t>(length); it != behindEnd; ++it) AppendEscaped(out, *it);
  }
  if (!out.empty() && out.back() == ' ') {  // so that no editor drops it as trailing space
    out.pop_back();
    out += "\\x20";
  }
  return out;
}

void AppendLine(std::string& out, char tag, const std::string& body) {
  out += tag;
  out += ':';
  if (!body.empty()) out += ' ' + body;
  out += '\n';
}

// The second line as a one-line question stores it.
bool IsPlainHiddenLine(const RecordBytes& record) {
  const TextSlot& slot = kSlots[1];
  if (record[slot.offset] != 1 || record[slot.offset + 1] != kHiddenLineMark) return false;
  const auto rest = record.begin() + static_cast<std::ptrdiff_t>(slot.offset + 2);
  return std::all_of(rest, rest + static_cast<std::ptrdiff_t>(slot.capacity - 1), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

ParsedSource ParseQuestionSource(std::string_view source) { return Parser().Parse(source); }

std::string FormatQuestionSource(const std::vector<RecordBytes>& records, std::string_view heading) {
  std::string out;
  std::size_t pos = 0;
  while (pos < heading.size()) {
    const std::size_t end = std::min(heading.find('\n', pos), heading.size());
    out += "# " + std::string(heading.substr(pos, end - pos)) + "\n";
    pos = end + 1;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RecordBytes& record = records[i];
    if (!out.empty()) out += '\n';
    out += "# record " + std::to_string(i + 1) + "\n";
    AppendLine(out, 'Q', FormatSlot(record, kSlots[0]));
    if (!IsPlainHiddenLine(record)) AppendLine(out, 'Q', FormatSlot(record, kSlots[1]));
    for (std::size_t k = 0; k < kAnswerCount; ++k) {
      const bool right = record[kRightAnswerOffset] == '1' + k;
      AppendLine(out, right ? 'R' : 'A', FormatSlot(record, kSlots[kQuestionLines + k]));
    }
  }
  return out;
}

}  // namespace questions
