#include "base/records.h"
#include "door/door.h"
#include "serial/serial.h"
#include "shfile/shfile.h"
#include "topten/topten.h"

void LoadProgram() {
  CallerInfo = {};
  GameScore = {};
  RemoteActive = false;
  OutputStopped = false;
  DropFile = {};
  TopTenFile = {};
  LimitsFile = {};
  QuestionFile = {};
  OpenMode = 0x02;
  LastDosError = 0;
  ComPort = {};
  ClearTopTenList();
}

void DoorProgram() {
  LoadProgram();
  // The driver's own initialisation comes before anything else, in local play too.
  ComInit();
  StartUp();
  MainSequence();
}
