#include "shfile/shfile.h"

std::uint16_t SharedOpen(SharedFile& file) {
  file.closeOp = SharedClose;
  file.flushOp = SharedFlush;
  std::int32_t handle = -1;
  if (file.state == SharedState::Reading) {
    // Readers ask for no more than reading and deny nobody: nodes never lock
    // each other out of a file they only read, and a file the sysop made
    // read-only, or that the door's user may not write, is still read.
    SetShareMode(ReadOnlyDenyNone);
    handle = DosOpen(file.path, OpenMode);
    file.transferOp = SharedRead;
  } else {
    handle = DosCreate(file.path);
    file.transferOp = SharedWrite;
  }
  file.handle = handle < 0 ? kNoHandle : static_cast<std::uint16_t>(handle);
  file.bufferPos = 0;
  file.bufferEnd = 0;
  const std::uint16_t result = handle < 0 ? LastDosError : 0;
  SetShareMode(ReadWriteCompat);
  return result;
}

std::uint16_t SharedRead(SharedFile& file) {
  file.bufferEnd = DosRead(file.handle, file.buffer, kSharedBufferSize);
  file.bufferPos = 0;
  return 0;
}

std::uint16_t SharedWrite(SharedFile& file) {
  DosWrite(file.handle, file.buffer, file.bufferPos);
  file.bufferPos = 0;
  file.bufferEnd = 0;
  return 0;
}

std::uint16_t SharedFlush(SharedFile&) { return 0; }

std::uint16_t SharedClose(SharedFile& file) {
  DosClose(file.handle);
  file.bufferPos = 0;
  file.bufferEnd = 0;
  SetShareMode(ReadWriteCompat);
  return 0;
}
