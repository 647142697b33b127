#include "base/records.h"
#include "door/door.h"
#include "game/game.h"
#include "serial/serial.h"
#include "shfile/shfile.h"
#include "topten/topten.h"

void LoadProgram() {
  ClearRecords();
  ClearSharedFileLayer();
  ComClearPort();
  ClearGameState();
  ClearTopTenList();
  ClearDoorState();
}

void DoorProgram() {
  LoadProgram();
  // The driver's own initialisation comes before anything else, in local play too.
  ComInit();
  StartUp();
  MainSequence();
}
