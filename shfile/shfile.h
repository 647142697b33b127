// Shared file access: text files opened through DOS with explicit sharing
// modes, so that one node reading a file never locks the others out, a small
// buffered text device over them, and the open mode that every other open of
// the program uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/records.h"
#include "base/text.h"

// Sharing kinds, the argument of SetShareMode.
inline constexpr std::uint8_t ReadOnlyDenyWrite = 0;
inline constexpr std::uint8_t WriteOnlyDenyAll = 1;
inline constexpr std::uint8_t ReadWriteCompat = 2;
inline constexpr std::uint8_t ReadOnlyDenyNone = 3;
inline constexpr std::uint8_t WriteOnlyDenyNone = 4;
inline constexpr std::uint8_t ReadWriteDenyNone = 5;

// The DOS access-and-sharing mode the next open of an existing file uses.
extern std::uint8_t OpenMode;
// DOS error code of the most recent failed call of this layer.
extern std::uint16_t LastDosError;
// Both back to their state at program load.
void ClearSharedFileLayer();

void SetShareMode(std::uint8_t kind);
void AssignShared(SharedFile& file, std::string_view path);

// --- text operations ---
// Open for reading / for rewriting (created, or replaced when it exists);
// 0 or the DOS error code.  A file that is open is closed first.
std::uint16_t TextReset(SharedFile& file);
std::uint16_t TextRewrite(SharedFile& file);
// The current line up to its end, at most `limit` characters; the rest of the
// line and its end are skipped.  At the end of the file, an empty text.
// A line ends at CR LF, at a CR alone, and at a LF alone, as files written on
// Unix end their lines.  No line of a DOS text file holds a lone LF, so this
// changes nothing a DOS host writes.
template <std::size_t N>
void TextReadLn(SharedFile& file, CountedString<N>& line, std::size_t limit = N);
bool TextEof(SharedFile& file);
void TextWrite(SharedFile& file, std::string_view text);
void TextWriteLn(SharedFile& file, std::string_view text = {});
void TextClose(SharedFile& file);

// --- device operations ---
std::uint16_t SharedOpen(SharedFile& file);
std::uint16_t SharedRead(SharedFile& file);
std::uint16_t SharedWrite(SharedFile& file);
std::uint16_t SharedFlush(SharedFile& file);
std::uint16_t SharedClose(SharedFile& file);

// --- DOS calls ---
std::int32_t DosOpen(const char* path, std::uint8_t mode);  // handle, or -1
std::int32_t DosCreate(const char* path);                   // handle, or -1
std::uint16_t DosRead(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count);
void DosWrite(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count);
void DosClose(std::uint16_t handle);

// One character of the text layer's read side: the next byte, refilling the
// buffer as needed; -1 at the end of the file.
int TextPeekChar(SharedFile& file);
void TextSkipChar(SharedFile& file);

template <std::size_t N>
void TextReadLn(SharedFile& file, CountedString<N>& line, std::size_t limit) {
  constexpr int kCtrlZ = 26;
  line.Clear();
  if (file.state != SharedState::Reading) return;
  for (int c = TextPeekChar(file); c >= 0 && c != kCtrlZ; c = TextPeekChar(file)) {
    TextSkipChar(file);
    if (c == '\n') return;
    if (c == '\r') {
      if (TextPeekChar(file) == '\n') TextSkipChar(file);
      return;
    }
    if (line.length < limit) line.Append(static_cast<char>(c));
  }
}
