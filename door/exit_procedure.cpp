#include "base/records.h"
#include "door/door.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "platform/pc/visit_journal.h"
#include "serial/serial.h"
#include "shfile/shfile.h"

namespace {

platform::ExitProcedure SavedExitProc = nullptr;

}  // namespace

void ClearDoorState() { SavedExitProc = nullptr; }

void ChainDoorExitProc() {
  SavedExitProc = platform::GetExitProc();
  platform::SetExitProc(DoorExitProc);
}

void DoorExitProc() {
  // The journal's end line gives the score as the visit left it.
  platform::NoteVisitScore(GameScore.rightCount + GameScore.wrongCount, GameScore.rightCount);
  TextClose(DropFile);
  platform::CloseRecordFile(QuestionFile);
  TextClose(TopTenFile);
  TextClose(LimitsFile);

  platform::crt::Window(1, 25, 80, 25);
  platform::crt::ClrScr();
  platform::crt::Window(1, 1, 80, 25);
  platform::crt::GotoXY(1, 24);
  platform::crt::TextColor(7);
  platform::crt::TextBackground(0);

  if (RemoteActive) {
    ComFlushTransmit();
    ComFlushReceive();
    // DTR stays raised, so the modem keeps the caller for the host.
    ComShutdown();
  }
  platform::SetExitProc(SavedExitProc);
}
