/*
 * Wraps the DOS file calls for the text layer, turning each error code into a simple return value
 * and leaving the code itself in LastDosError.
 */
#include "platform/pc/dos.h"
#include "shfile/shfile.h"

namespace {

constexpr std::uint16_t kLastStandardHandle = 4;

}  // namespace

std::int32_t DosOpen(const char* path, std::uint8_t mode) {
  std::uint16_t handle = 0;
  const std::uint16_t error = platform::dos::Open(path, mode, handle);
  if (error != 0) {
    LastDosError = error;
    return -1;
  }
  // A 16-bit handle widened to 32 bits is never negative, so -1 can only mean failure.
  return handle;
}

std::int32_t DosCreate(const char* path) {
  LastDosError = 0;
  std::uint16_t handle = 0;
  const std::uint16_t error = platform::dos::Create(path, 0, handle);
  if (error != 0) {
    LastDosError = error;
    return -1;
  }
  return handle;
}

std::uint16_t DosRead(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  LastDosError = 0;
  std::uint16_t done = 0;
  const std::uint16_t error = platform::dos::Read(handle, buffer, count, done);
  if (error != 0) {
    LastDosError = error;
    // A failed read looks like the end of the file; only LastDosError tells them apart.
    return 0;
  }
  return done;
}

void DosWrite(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  std::uint16_t done = 0;
  const std::uint16_t error = platform::dos::Write(handle, buffer, count, done);
  // Success leaves an earlier error standing, so a failure early in a run of writes is still
  // visible until a call that clears it.
  if (error != 0) LastDosError = error;
}

void DosClose(std::uint16_t handle) {
  LastDosError = 0;
  // The standard handles belong to DOS and stay open for the program's life.
  if (handle <= kLastStandardHandle) return;
  const std::uint16_t error = platform::dos::Close(handle);
  if (error != 0) LastDosError = error;
}
