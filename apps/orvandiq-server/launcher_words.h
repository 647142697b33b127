// What the node launcher's processes -- the launcher, its zygote and its
// spares -- and the server's side of the launcher say to each other about
// spares and the journal, beside the messages every process of the server
// knows (messages.h).
#pragma once

#include <sys/types.h>

namespace server {

inline constexpr char kJournal = 'J';      // server -> launcher -> zygote: open the journal file anew
inline constexpr char kSpareWanted = 'F';  // launcher -> zygote
inline constexpr char kSpareMade = 'M';    // zygote -> launcher: the spare's pid, and its request socket beside
// launcher -> server: a spare the server hands a caller to itself, its pid, and its request socket beside
inline constexpr char kSpareForServer = 'A';
// launcher -> server: a spare given to the server has ended without becoming a node: SpareEnded
inline constexpr char kSpareEnded = 'S';
inline constexpr char kBecame = 'B';  // spare -> launcher: the node number it was given

struct SpareEnded {
  pid_t pid;
  int status;  // as waitpid gives it
};

}  // namespace server
