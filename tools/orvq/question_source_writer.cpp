// A question file written back as source text: what `orvq dump` gives, and
// what ParseQuestionSource reads back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"
#include "tools/orvq/cp437.h"
#include "tools/orvq/question_source.h"

namespace questions {
namespace {

// Every byte comes out in a form that reads back as one byte: the backslash is doubled because a
// single one starts an escape, and bytes with no dependable look in an editor go out as \xHH. The
// rest become the UTF-8 of their code page 437 character.
void AppendEscaped(std::string& out, std::uint8_t b) {
  if (b == '\\') {
    out += "\\\\";
  } else if (net::IsCp437Control(b) || b == 0xFF) {  // FFh shows as a blank no editor keeps apart
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
  } else {
    net::AppendUtf8(out, CodePointOf(b));
  }
}

std::string FormatSlot(const RecordBytes& record, const TextSlot& slot) {
  // A stored length above the slot's capacity is cut to it, so a length byte of 200 in a slot of
  // 60 reads 60 bytes and not the slots after it.
  const std::size_t length = std::min<std::size_t>(record[slot.offset], slot.capacity);
  const auto text = record.begin() + static_cast<std::ptrdiff_t>(slot.offset + 1);
  // behindEnd backs up over the zeros at the slot's end, so plain padding is not written. Zeros in
  // front of a later nonzero byte stay, since that byte must keep its place.
  auto behindEnd = text + static_cast<std::ptrdiff_t>(slot.capacity);
  while (behindEnd > text + static_cast<std::ptrdiff_t>(length) && *(behindEnd - 1) == 0) --behindEnd;
  std::string out;
  for (auto it = text; it != text + static_cast<std::ptrdiff_t>(length); ++it) AppendEscaped(out, *it);
  if (behindEnd > text + static_cast<std::ptrdiff_t>(length)) {
    out += "\\|";
    for (auto it = text + static_cast<std::ptrdiff_t>(length); it != behindEnd; ++it) AppendEscaped(out, *it);
  }
  // Changing the last space alone is enough: "Mars" with two spaces behind it ends in one space
  // and "\x20".
  if (!out.empty() && out.back() == ' ') {  // so that no editor drops it as trailing space
    out.pop_back();
    out += "\\x20";
  }
  return out;
}

void AppendLine(std::string& out, char tag, const std::string& body) {
  out += tag;
  out += ':';
  // The space belongs to the tag, so a body that itself starts with a space keeps it.
  if (!body.empty()) out += ' ' + body;
  out += '\n';
}

// The second line as a one-line question stores it.
bool IsPlainHiddenLine(const RecordBytes& record) {
  const TextSlot& slot = kSlots[1];
  // Anything other than length 1, the mark and zeros up to the slot's end has to be written as a
  // Q: line of its own, or its bytes would be lost.
  if (record[slot.offset] != 1 || record[slot.offset + 1] != kHiddenLineMark) return false;
  const auto rest = record.begin() + static_cast<std::ptrdiff_t>(slot.offset + 2);
  return std::all_of(rest, rest + static_cast<std::ptrdiff_t>(slot.capacity - 1),
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace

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
      // The byte is a digit counted from '1': '3' makes the answer with k = 2 the R: line.
      const bool right = record[kRightAnswerOffset] == '1' + k;
      AppendLine(out, right ? 'R' : 'A', FormatSlot(record, kSlots[kQuestionLines + k]));
    }
  }
  return out;
}

}  // namespace questions
