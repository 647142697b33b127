#include "base/records.h"

// A record added here is cleared below, in the same place.
CallerInfoRecord CallerInfo;
GameScoreRecord GameScore;
SharedFile DropFile;
SharedFile TopTenFile;
SharedFile LimitsFile;
platform::RecordFile QuestionFile;
bool RemoteActive = false;
bool OutputStopped = false;
std::string_view HangUpCause;

void ClearRecords() {
  CallerInfo = {};
  GameScore = {};
  DropFile = {};
  TopTenFile = {};
  LimitsFile = {};
  QuestionFile = {};
  RemoteActive = false;
  OutputStopped = false;
  HangUpCause = {};
}
