/*
 * Prepares a visit: sets the defaults, reads the command line, names the files and opens the
 * question file. The order matters, since the command line overwrites defaults set before it and
 * the file names depend on what it left in CallerInfo. An unusable question file ends the program
 * here, before the main sequence.
 */
#include "base/records.h"
#include "door/door.h"
#include "game/game.h"
#include "platform/dos/random.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "shfile/shfile.h"
#include "term/term.h"

void OpenQuestionFile() {
  // The mode must be set before the open, which passes OpenMode on; it is put back below for the
  // files opened later.
  SetShareMode(ReadOnlyDenyWrite);
  std::int32_t records = 0;
  const std::uint16_t openError =
      platform::OpenRecordFile(QuestionFile, kQuestionFileName, kQuestionRecordSize, OpenMode);
  if (openError == 0) {
    if (const std::uint16_t sizeError = platform::RecordFileSize(QuestionFile, records); sizeError != 0) {
      platform::NoteFileExitReason("fatal error measuring the question file", kQuestionFileName, sizeError);
      platform::Halt(sizeError);
    }
  }
  // A file without one whole record can no more be played than a missing one.
  if (openError != 0 || records == 0) {
    ColorWriteLn("Orvandiq data file not found!", kBlue, true);
    if (!CallerInfo.localFlag) ColorWriteLn("Returning to BRAMWELT!", kCyan, true);
    if (openError != 0) {
      platform::NoteFileExitReason("no question file", kQuestionFileName, openError);
    } else {
      platform::NoteFileExitReason("the question file holds no whole question", kQuestionFileName, 0);
    }
    platform::Halt(1);
  }
  // Record numbers start at 0, so 500 records give 499. The check above rules out 0 records, which
  // would give -1.
  CallerInfo.lastRecordNumber = static_cast<std::int16_t>(std::min(records, kMaxQuestionRecords) - 1);
  SetShareMode(ReadWriteCompat);
}

void NameBulletinFiles() {
  // An empty base name is the sign that no "/P" path was taken, which is why StartUp clears it
  // before reading the command line.
  if (CallerInfo.bulletinBaseName.Empty()) {
    CallerInfo.bulletinMode = false;
    CallerInfo.bulletinBaseName.Assign("BWORVAND");
    CallerInfo.bulletinExtension.Assign(".TOP");
  } else {
    CallerInfo.bulletinExtension.Assign(".BBS");
  }
}

void StartUp() {
  // Chained first, so that a Halt further down, as in OpenQuestionFile, already passes through
  // DoorExitProc.
  ChainDoorExitProc();
  platform::crt::HighVideo();
  OutputStopped = false;
  CallerInfo.ansiFlag = false;
  platform::crt::SetCheckBreak(false);
  CallerInfo.bulletinMode = true;
  GameScore.consecutiveTimeouts = 0;
  CallerInfo.startTime = SecondsNow();
  CallerInfo.minutesAllowed = 0;
  platform::Randomize();
  GameScore.quitRequest = false;
  CallerInfo.localFlag = false;
  CallerInfo.bulletinBaseName.Clear();

  ReadCommandLine();
  FindDropFile();

  NameBulletinFiles();
  CallerInfo.titleLine.Assign(kTitleLine);
  CallerInfo.usageExample.Assign(kUsageExample);

  AssignShared(DropFile, CallerInfo.dropFileName);
  Text255 topTenName(CallerInfo.bulletinBaseName);
  topTenName.Append(CallerInfo.bulletinExtension);
  AssignShared(TopTenFile, topTenName);
  AssignShared(LimitsFile, "BWORVAND.LMT");
  TellUnwritableLists();

  OpenQuestionFile();
}
