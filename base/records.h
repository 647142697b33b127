// The door's shared records: the run and caller facts, the game's counters,
// the run's files and the output switches.  All state is global and single,
// lives for the whole run and starts as the program is loaded (ClearRecords).
#pragma once

#include <cstdint>

#include <cstddef>

#include "base/text.h"
#include "platform/pc/dos.h"
#include "platform/pc/record_file.h"

// A text file of the shared file layer: its DOS handle, its buffer and the
// device operations that move the buffer to and from DOS.
enum class SharedState : std::uint8_t { Closed, Reading, Writing };

struct SharedFile;
// A device operation of a text file; 0 reports success.
using SharedOperation = std::uint16_t (*)(SharedFile&);

inline constexpr std::uint16_t kSharedBufferSize = 128;
inline constexpr std::uint16_t kNoHandle = 0xFFFF;
// Long enough for any name the door builds: a bulletin base of 79 characters
// and its extension must not be cut into another file's name.
inline constexpr std::size_t kSharedPathLimit = 255;

struct SharedFile {
  char path[kSharedPathLimit + 1] = {};  // zero-terminated
  std::uint16_t handle = kNoHandle;
  SharedState state = SharedState::Closed;
  std::uint8_t buffer[kSharedBufferSize] = {};
  std::uint16_t bufferPos = 0;
  std::uint16_t bufferEnd = 0;
  SharedOperation openOp = nullptr;
  SharedOperation transferOp = nullptr;
  SharedOperation flushOp = nullptr;
  SharedOperation closeOp = nullptr;
};

struct CallerInfoRecord {
  // Start-up and command line.
  bool localFlag = false;
  std::int16_t answerTimeLimit = 10;  // seconds per answer
  CountedString<79> bulletinBaseName;
  CountedString<4> bulletinExtension;
  bool bulletinMode = true;
  Text255 titleLine;
  Text255 usageExample;
  Text255 dropFileName;
  std::int32_t startTime = 0;  // SecondsNow at start
  std::int16_t minutesAllowed = 0;
  bool ansiFlag = false;
  std::int16_t lastRecordNumber = 0;
  // Drop file.
  std::int16_t statusLineSwitch = 0;
  Text255 callerName;
  std::int32_t connectRate = 2400;
  std::uint8_t comPortNumber = 1;
  std::int16_t securityLevel = 0;
  bool connectRateFlag = false;
  std::int32_t portRate = 2400;
};

struct GameScoreRecord {
  std::int16_t rightCount = 0;
  std::int16_t wrongCount = 0;  // time-outs included
  std::uint8_t consecutiveTimeouts = 0;
  bool quitRequest = false;
  bool inPlay = false;  // the first question is on the screen: the counts are the game's
};

extern CallerInfoRecord CallerInfo;
extern GameScoreRecord GameScore;
// The four files of a run.
extern SharedFile DropFile;
extern SharedFile TopTenFile;  // the plain list file
extern SharedFile LimitsFile;
extern platform::RecordFile QuestionFile;
inline constexpr std::string_view kQuestionFileName = "BWORVAND.DAT";
// Why the door last hung up on the caller, so that the carrier loss that
// follows is journaled with its cause; empty while the door has not.
extern std::string_view HangUpCause;

extern bool RemoteActive;   // a caller is on the serial line
extern bool OutputStopped;  // a stop key switched output off

// Every record above back to its state at program load.
void ClearRecords();

// Colour selectors of the coloured writes.
using ColorCode = std::uint8_t;
inline constexpr ColorCode kPlain = 0;
inline constexpr ColorCode kBlue = 1;
inline constexpr ColorCode kGreen = 2;
inline constexpr ColorCode kCyan = 3;
inline constexpr ColorCode kRed = 4;
inline constexpr ColorCode kMagenta = 5;
inline constexpr ColorCode kYellow = 6;
inline constexpr ColorCode kWhite = 7;

inline constexpr std::int32_t kSecondsPerDay = 86400;

// The DOS time of day in whole seconds since midnight, 0 to 86399.
inline std::int32_t SecondsNow() {
  const platform::dos::Time t = platform::dos::GetTime();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

// Seconds from `start` to now, counting across midnight.
inline std::int32_t ElapsedSince(std::int32_t start) {
  const std::int32_t now = SecondsNow();
  return now < start ? now + kSecondsPerDay - start : now - start;
}
