/*
 * Answers the program's DOS calls by forwarding them to the current machine: file calls go to its
 * DosFiles, vectors and version numbers to the machine itself, character output to its console.
 * Nothing is kept here, so open handles and a running batch of replacements belong to the machine.
 * Only the date and time are worked out in this code, from the machine's clock. With no machine
 * current, CurrentMachine throws std::logic_error, and so each call here does too.
 */
#include "platform/pc/dos.h"

#include "platform/pc/machine.h"

namespace platform::dos {

namespace {

DosFiles& Files() { return CurrentMachine().files(); }

}  // namespace

void DisplayOutput(std::uint8_t ch) { CurrentMachine().console().DosWrite(ch); }

// Now() counts microseconds from midnight of StartDate(), so the whole days in it move the
// calendar on: a start on 2026-12-22 with 25 hours on the clock gives 2026-12-23. Going through a
// day number carries the date over month and year ends.
Date GetDate() {
  Machine& m = CurrentMachine();
  const std::int64_t days =
      DaysFromCivil(m.clock().StartDate()) + static_cast<std::int64_t>(m.clock().Now() / kMicrosPerDay);
  const CivilDate today = CivilFromDays(days);
  return Date{static_cast<std::uint16_t>(today.year), static_cast<std::uint8_t>(today.month),
              static_cast<std::uint8_t>(today.day), static_cast<std::uint8_t>(DayOfWeek(today))};
}

// What remains after whole days is the time since midnight: 3,725,670,000 microseconds is 3725
// seconds, giving 1:02:05, and the 670,000 left over, divided by 10,000, gives 67 hundredths.
Time GetTime() {
  const MicroTime ofDay = CurrentMachine().clock().Now() % kMicrosPerDay;
  const MicroTime seconds = ofDay / kMicrosPerSecond;
  return Time{static_cast<std::uint8_t>(seconds / 3600), static_cast<std::uint8_t>(seconds / 60 % 60),
              static_cast<std::uint8_t>(seconds % 60), static_cast<std::uint8_t>(ofDay % kMicrosPerSecond / 10'000)};
}

std::uint8_t VersionMajor() { return CurrentMachine().dosMajor; }
std::uint8_t VersionMinor() { return CurrentMachine().dosMinor; }

InterruptHandler GetVector(std::uint8_t number) { return CurrentMachine().Vector(number); }
// The byte-sized number cannot index past the machine's 256 vectors.
void SetVector(std::uint8_t number, InterruptHandler handler) { CurrentMachine().SetVector(number, handler); }

std::uint16_t Create(std::string_view path, std::uint8_t attributes, std::uint16_t& handle) {
  return Files().Create(path, attributes, handle);
}
std::uint16_t Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
  return Files().Open(path, mode, handle);
}
std::uint16_t Close(std::uint16_t handle) { return Files().Close(handle); }
std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  return Files().Read(handle, buffer, count, done);
}
std::uint16_t Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  return Files().Write(handle, buffer, count, done);
}
std::uint16_t Seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin, std::uint32_t& position) {
  return Files().Seek(handle, offset, origin, position);
}
std::uint16_t FindFirst(std::string_view pattern, std::uint8_t attributes, std::string* name) {
  std::string found;
  const std::uint16_t error = Files().FindFirst(pattern, attributes, found);
  // A given name is overwritten even when the search fails, so the error code decides whether it
  // means anything.
  if (name) *name = found;
  return error;
}
std::uint16_t LockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return Files().LockRegion(handle, offset, length);
}
std::uint16_t UnlockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return Files().UnlockRegion(handle, offset, length);
}
std::uint16_t CreateNew(std::string_view path, std::uint8_t attributes, std::uint16_t& handle) {
  return Files().CreateNew(path, attributes, handle);
}
std::uint16_t OpenOrCreate(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
  return Files().OpenOrCreate(path, mode, handle);
}

void BeginReplacements() { Files().BeginReplacements(); }
std::uint16_t CommitReplacements() { return Files().CommitReplacements(); }
void AbandonReplacements() { Files().AbandonReplacements(); }
void RemoveAbandonedReplacements(std::string_view path) { Files().RemoveAbandonedReplacements(path); }

std::string HostPathOf(std::string_view path) { return Files().HostPathOf(path); }
std::string LastFailure() { return Files().LastFailure(); }
std::string WhyNotWritable(std::string_view path) { return Files().WhyNotWritable(path); }

}  // namespace platform::dos
