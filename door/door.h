// Door run: the program's frame and the order of a visit -- start-up, command
// line, file names, the exit procedure that runs on every way out, the main
// sequence and the title banner.
#pragma once

#include <string_view>

// The program: start-up, then the main sequence.  Runs on a platform machine
// through platform::RunProgram.
void DoorProgram();

// Puts every record of the door back to its state at program load: each
// subsystem clears its own.
void LoadProgram();
void ClearDoorState();

void StartUp();
void ReadCommandLine();
void FindDropFile();
void OpenQuestionFile();
// Puts DoorExitProc in front of the exit handling already in force.
void ChainDoorExitProc();
void DoorExitProc();

void MainSequence();
void ShowBanner();

inline constexpr std::string_view kTitleLine = ">>>>>>> ORVANDIQ FOR BRAMWELT BBS <<<<<<";
inline constexpr std::string_view kUsageExample = "BWORVAND /L /P C:\\BW\\DISPLAY\\DORBUL1";
