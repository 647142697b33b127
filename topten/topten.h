// Top-ten list: the entry line of one winner, the plain and the colour list
// files that the board shows as bulletins, the list held in memory and its
// sort, the review screen with the ANSI question, and the entry of new
// winners.
//
// Many nodes may write the list at once: a new winner is merged into the list
// as it stands in the plain list file at that moment, under an exclusive
// record lock on a lock file beside it (base name + ".LCK"), so that no node
// wipes out another's winner.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

inline constexpr int kTopTenPlaces = 10;

inline constexpr std::string_view kDefaultTopTenEntry = "  0% .................YOUR NAME COULD BE HERE";
inline constexpr std::string_view kTopTenHeading = "             - Top Ten Review -";
inline constexpr std::string_view kColourListExtension = ".CLR";
inline constexpr std::string_view kTopTenLockExtension = ".LCK";

// One place of the list: its entry line as read or formatted, and the
// percentage taken from the line's first three characters.
struct TopTenPosition {
  Text255 line;
  std::uint8_t percentage = 0;
};

// Positions 1 to 10; position n is positions[n - 1].
struct TopTenListRecord {
  TopTenPosition positions[kTopTenPlaces];
};

extern TopTenListRecord TopTenList;

// The list as the program is loaded: empty lines, percentage 0.
void ClearTopTenList();
// Every position the default entry with percentage 0.
void SetDefaultTopTen();
// Every position's percentage taken anew from its line.
void TakeTopTenPercentages();
// True when at least one listed percentage is strictly lower.
bool TopTenQualifies(std::int16_t percentage);

// --- entry lines ---
// Today's date as mm-dd-yy.
CountedString<8> DateText();
// The 45-character entry line of a percentage (0 to 100) and a caller name.
Text255 FormatTopTenEntry(std::int16_t percentage, std::string_view callerName);
// The number in a line's first three characters, 0 when they are not one,
// kept to its low 8 bits.
std::uint8_t EntryPercentage(std::string_view line);

// --- the list and its files ---
// Insertion sort, descending by percentage (unsigned); equal places keep their order.
void SortTopTen();

enum class TopTenOutcome : std::uint8_t {
  Read,        // the plain list file was read
  Created,     // it did not open, so one was made; the list is unchanged
  Unavailable  // it could be neither opened nor created
};
// Reads the plain list file's entry lines into positions 1 to 10; positions
// that no line reaches keep what they held.  Where there is no plain list
// file, it is made holding the default list (and the colour list beside it,
// unless there is one), so that the board's bulletins are never empty.
TopTenOutcome ReadTopTenFile();

// Replaces both list files with the list as it stands, sorted or not,
// together or not at all: 0, or the DOS error and the file it happened on.
// Only while the list lock is held.
std::uint16_t ReplaceTopTenFiles(Text255& failedPath);

// Enters the new winner standing in position 10: under the list lock the
// plain list file is read again, the winner takes position 10 of that list if
// it still qualifies, and the sorted list replaces both files together, or
// neither when anything fails.  On every path the plain list file is then
// read back.  A node that cannot get the lock within a few seconds writes
// nothing.  The sysop's journal tells of the winner entered, or of one who
// could not be saved, with the files, the DOS error, the host's reason and
// the entry line, so that the sysop can put the entry in by hand.
void WriteTopTenFiles();

// The exclusive lock of the list files, between processes and over network
// file systems: 0, or the DOS error when it could not be had within the bound.
std::uint16_t LockTopTenFiles(std::uint16_t& lockHandle);
void UnlockTopTenFiles(std::uint16_t lockHandle);
// The lock file's path: base name + ".LCK".
Text255 TopTenLockPath();

// --- review and winners ---
// The list on screen: at the start of a visit (newWinner false) read afresh,
// with the 20-answers note and the ANSI question; after a winner's entry,
// written first and followed by the ENTER prompt.
void ShowTopTen(bool newWinner);
// Waits up to 46 seconds for a key of `keys` (upper case; lower-case letters
// count as their capitals); keys typed before the wait are thrown away.
// Gives the key, or 0 when the time ran out.
char TimedKeyWait(std::string_view keys);

// The finished game's right answers in percent, cut toward zero.
std::int16_t GamePercentage();
// After a game of 20 answers or more: a qualifying caller is congratulated,
// entered and shown the new list; anyone else sees the review again.
void EnterTopTen();
