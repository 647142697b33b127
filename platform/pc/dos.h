// DOS services (INT 21h) as the door calls them.  File functions give a DOS
// error code, 0 for success; see dos_files.h for how they map onto POSIX.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using InterruptHandler = void (*)();

namespace dos {

void DisplayOutput(std::uint8_t ch);  // 02h, through the ANSI console driver

struct Date {
  std::uint16_t year;
  std::uint8_t month;
  std::uint8_t day;
  std::uint8_t dayOfWeek;  // 0 = Sunday
};
struct Time {
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint8_t hundredths;
};
Date GetDate();  // 2Ah
Time GetTime();  // 2Ch

std::uint8_t VersionMajor();  // 30h, AL
std::uint8_t VersionMinor();  // 30h, AH

InterruptHandler GetVector(std::uint8_t number);                // 35h
void SetVector(std::uint8_t number, InterruptHandler handler);  // 25h

std::uint16_t Create(std::string_view path, std::uint8_t attributes, std::uint16_t& handle);       // 3Ch
std::uint16_t Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle);               // 3Dh
std::uint16_t Close(std::uint16_t handle);                                                         // 3Eh
std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done);  // 3Fh
std::uint16_t Write(std::uint16_t handle, const void* buffer, std::uint16_t count,
                    std::uint16_t& done);  // 40h
std::uint16_t Seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                   std::uint32_t& position);  // 42h
// 4Eh; the entry's name goes to `name` when one is given.
std::uint16_t FindFirst(std::string_view pattern, std::uint8_t attributes, std::string* name = nullptr);
std::uint16_t LockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);      // 5Ch 00h
std::uint16_t UnlockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);    // 5Ch 01h
std::uint16_t CreateNew(std::string_view path, std::uint8_t attributes, std::uint16_t& handle);  // 5Bh
std::uint16_t OpenOrCreate(std::string_view path, std::uint8_t mode, std::uint16_t& handle);     // 6Ch

// Not DOS's own: files made by Create between BeginReplacements and
// CommitReplacements replace their old files together or not at all, and the
// leftovers of a program that crashed while replacing a file can be removed
// by one who knows nobody else is replacing it (see dos_files.h).
void BeginReplacements();
std::uint16_t CommitReplacements();
void AbandonReplacements();
void RemoveAbandonedReplacements(std::string_view path);

// Not DOS's own either: the host path a DOS path stands for, so that the
// sysop's journal can name a file where the sysop will look for it; what
// the host said of the last file call that failed; and why a file could not
// be created or replaced at a path, found without trying (empty when it
// could be).  See DosFiles.
std::string HostPathOf(std::string_view path);
std::string LastFailure();
std::string WhyNotWritable(std::string_view path);

}  // namespace dos
}  // namespace platform
