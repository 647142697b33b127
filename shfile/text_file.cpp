/*
 * Buffered text files on top of the device operations held in each SharedFile. Opening sets the
 * state and lets the device choose reading or writing; characters then pass through the buffer,
 * and transferOp refills or empties it. Closing writes out what is left.
 */
#include "shfile/shfile.h"

namespace {

constexpr int kCtrlZ = 26;

std::uint16_t OpenText(SharedFile& file, SharedState state) {
  if (file.state != SharedState::Closed) TextClose(file);
  // SharedOpen picks between opening and creating by this state, so it is set before the call and
  // taken back on failure.
  file.state = state;
  file.bufferPos = 0;
  file.bufferEnd = 0;
  file.openOp = SharedOpen;
  const std::uint16_t result = file.openOp(file);
  if (result != 0) file.state = SharedState::Closed;
  return result;
}

}  // namespace

std::uint16_t TextReset(SharedFile& file) { return OpenText(file, SharedState::Reading); }

std::uint16_t TextRewrite(SharedFile& file) { return OpenText(file, SharedState::Writing); }

int TextPeekChar(SharedFile& file) {
  if (file.state != SharedState::Reading) return -1;
  if (file.bufferPos >= file.bufferEnd) {
    file.transferOp(file);
    if (file.bufferEnd == 0) return -1;
  }
  // Bytes come back as 0 to 255, so 0xFF is not mistaken for the -1 at the end.
  return file.buffer[file.bufferPos];
}

void TextSkipChar(SharedFile& file) {
  if (file.bufferPos < file.bufferEnd) ++file.bufferPos;
}

bool TextEof(SharedFile& file) {
  const int c = TextPeekChar(file);
  return c < 0 || c == kCtrlZ;
}

void TextWrite(SharedFile& file, std::string_view text) {
  if (file.state != SharedState::Writing) return;
  for (char c : text) {
    // transferOp puts bufferPos back to 0, which keeps this index inside the buffer.
    file.buffer[file.bufferPos++] = static_cast<std::uint8_t>(c);
    // A full buffer goes out at once; anything less waits for the close.
    if (file.bufferPos == kSharedBufferSize) file.transferOp(file);
  }
  file.flushOp(file);
}

void TextWriteLn(SharedFile& file, std::string_view text) {
  TextWrite(file, text);
  TextWrite(file, "\r\n");
}

void TextClose(SharedFile& file) {
  if (file.state == SharedState::Closed) return;
  // This must come before closeOp, which resets bufferPos and gives up the handle.
  if (file.state == SharedState::Writing && file.bufferPos > 0) file.transferOp(file);
  file.closeOp(file);
  file.state = SharedState::Closed;
}
