// Door run: the program's frame and the order of a visit -- start-up, command
// line, file names, the exit procedure that runs on every way out, the main
// sequence and the title banner.
#pragma once

#include <cstdint>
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
// The bulletin base name and extension as the command line left them:
// "BWORVAND" and ".TOP" without "/P", the path's base and ".BBS" with it.
void NameBulletinFiles();
// The bulletin base name from the path after "/P": its directory part (up to
// the last "\", ":" or "/", at most 67 characters) and the name up to its
// first "." (at most 8).
void SetBulletinBase(std::string_view path);
// Notes in the sysop's journal on a path after "/P" that the other rules of
// the command line read as well (so local play is asked for, or the time per
// answer set), or that is longer than DOS takes; each says what the door did
// and how to write the path instead.
void TellLocalInPath(std::string_view path);
void TellAnswerTimeInPath(std::string_view path, std::int16_t seconds);
void TellCutPath(std::string_view path);
// A note in the journal when the folder of the bulletin base name is not there.
void TellMissingBulletinFolder();
// A note in the journal at every start when the lists cannot be written
// there (a folder or a file the door may not write), with the host's reason.
void TellUnwritableLists();
void FindDropFile();
void OpenQuestionFile();
// Puts DoorExitProc in front of the exit handling already in force.
void ChainDoorExitProc();
void DoorExitProc();

void MainSequence();
void ShowBanner();

inline constexpr std::string_view kTitleLine = ">>>>>>> ORVANDIQ FOR BRAMWELT BBS <<<<<<";
inline constexpr std::string_view kUsageExample = "BWORVAND /L /P C:\\BW\\DISPLAY\\DORBUL1";
