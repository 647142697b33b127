#include "apps/orvandiq-server/node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node_control.h"
#include "apps/orvandiq-server/node_folder_lock.h"
#include "apps/orvandiq-server/node_sandbox.h"
#include "apps/orvandiq-server/ssh_node_login.h"
#include "bridge/bwdoors_writer.h"
#include "door/door.h"
#include "platform/hw/hayes_modem.h"
#include "platform/lines/socket_line.h"
#include "platform/lines/telnet_line.h"
#include "platform/lines/utf8_line.h"
#include "platform/lines/websocket_line.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/pc/program.h"
#include "platform/ssh/ssh_line.h"

namespace server {

namespace {

constexpr int kNoFolderExit = 1;
// More than a node at a question has allocated (about 40 kB), less than the
// C library's threshold for a mapping of its own (128 kB).
constexpr std::size_t kNodeHeapRoom = 96 * 1024;

// The folder's own file seen from the node's folder, under the name the door
// opens.  A link the last node of the folder left in place is kept: a caller
// who waits for the banner need not wait for the directory to change.
bool LinkShared(const std::string& folder, const std::string& name, const std::string& target, std::string& error) {
  const std::string link = folder + "/" + name;
  const std::string wanted = "../../" + target;
  char text[256];
  const ssize_t n = readlink(link.c_str(), text, sizeof text);
  if (n == static_cast<ssize_t>(wanted.size()) && wanted.compare(0, wanted.size(), text, wanted.size()) == 0)
    return true;
  unlink(link.c_str());
  if (symlink(wanted.c_str(), link.c_str()) != 0) {
    error = "cannot link " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// BWDOORS.DAT as the host bridges write it, written over the last caller's
// in place.  The node holds its folder's lock, so nobody else reads it, and
// the door reads it only once it is whole.  It is neither renamed over the
// old one, nor truncated to nothing and written anew, nor made new in its
// place: ext4 (auto_da_alloc) writes the first two out to the disk at once,
// and a new file costs the directory two changes -- each of them a
// millisecond or a tenth of one at every caller's start.  Nor is it flushed:
// it lives for one visit, and a crash takes the node that would read it
// with it.
bool WriteDropFile(const std::string& folder, const bridge::CallerFacts& facts, std::string& error) {
  const std::string path = folder + "/" + bridge::kBwdoorsName;
  const std::string text = bridge::BwdoorsText(facts);
  // The caller's name is nobody else's business: the file is the server user's alone.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  const off_t length = static_cast<off_t>(text.size());
  const bool written = fstat(fd, &info) == 0 && pwrite(fd, text.data(), text.size(), 0) == length &&
                       (info.st_size <= length || ftruncate(fd, length) == 0) &&
                       ((info.st_mode & 07777) == 0600 || fchmod(fd, 0600) == 0);
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
}

// The node's folder, the server user's alone, locked for this node: the
// lock's descriptor is kept in `lock` for the node's life.
// The folder made the server user's alone -- through a descriptor, as the
// node's system call filter refuses a change of mode by name, which
// Landlock would not keep to the node's own files.
bool MakePrivate(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool made = fd >= 0 && fchmod(fd, 0700) == 0;
  if (fd >= 0) close(fd);
  return made;
}

bool PrepareFolder(const NodeSettings& settings, const NodeRequest& request, const std::string& folder, int& lock,
                   std::string& error) {
  struct stat info {};
  // nodes/ is made by the server; it is made again only if it has gone since.
  if (mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
    mkdir((settings.folder + "/nodes").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
  const bool there = stat(folder.c_str(), &info) == 0;
  if (!there || !S_ISDIR(info.st_mode) || ((info.st_mode & 07777) != 0700 && !MakePrivate(folder))) {
    error = "cannot make " + folder + ": " +
            (there && !S_ISDIR(info.st_mode) ? "it is not a folder" : std::strerror(errno));
    return false;
  }
  pid_t holder = 0;
  lock = LockNodeFolder(folder, error, holder);
  if (lock < 0) return false;
  if (!LinkShared(folder, "BWORVAND.DAT", settings.questionFile, error)) return false;
  const std::string limits = folder + "/BWORVAND.LMT";
  unlink(limits.c_str());
  if (!settings.limitsFile.empty() && !LinkShared(folder, "BWORVAND.LMT", settings.limitsFile, error)) return false;
  bridge::CallerFacts facts;
  facts.name = request.name;
  facts.connectRate = settings.rate;
  facts.comPort = 1;
  facts.ansi = request.ansi;
  facts.securityLevel = settings.security;
  facts.minutesLeft = settings.minutes;
  return WriteDropFile(folder, facts, error);
}

std::unique_ptr<platform::Line> CallerLine(const NodeRequest& request, int socketFd, std::string& error) {
  // A telnet session and a WebSocket go on in the stream the login read:
  // its options, its charset, a character begun.
  if (request.kind == CallerKind::kTelnet)
    return platform::TelnetLine::Adopt(socketFd, request.stream, error, kNodeBuffers);
  if (request.kind == CallerKind::kWeb)
    return platform::WebSocketLine::Adopt(socketFd, "", kNodeBuffers, request.stream);
  // After its hand-shake an RLogin connection is a plain 8-bit stream.
  std::unique_ptr<platform::Line> line = platform::SocketLine::Adopt(socketFd, error, kNodeBuffers);
  if (line && request.stream.charset() == net::Charset::kUtf8) {
    line = std::make_unique<platform::Utf8Line>(std::move(line));
  }
  return line;
}

}  // namespace

std::string NodeFolder(const std::string& serverFolder, int node) {
  return serverFolder + "/nodes/" + std::to_string(node);
}

void LeaveHeapRoomForNodes() {
  // Taken from the heap's top and given back at once: the heap stays that
  // large (or keeps the C library's own pad, which is larger).
  void* volatile room = std::malloc(kNodeHeapRoom);
  std::free(room);
}

int RunNode(const NodeSettings& settings, const NodeRequest& given, int socketFd, int controlFd) {
  NodeRequest request = given;
  std::string error;
  // An SSH caller's node talks to the caller from the first byte of the
  // hand-shake on, before it has a number: in its sandbox from then on.
  std::unique_ptr<platform::Line> line;
  platform::SshLine* ssh = nullptr;
  if (request.kind == CallerKind::kSsh) {
    if (!ConfineSshLogin(settings.sandbox, error)) {
      platform::JournalLine("an SSH caller's node: " + error);
      close(socketFd);
      SendMessage(controlFd, message::kEnded, std::string(1, kNoFolderExit) + "the node's sandbox could not be made");
      close(controlFd);
      return kNoFolderExit;
    }
    SshLoginResult login = RunSshLogin(settings, socketFd, controlFd, request);
    socketFd = -1;  // the session has it
    if (!login.line) {
      SendMessage(controlFd, message::kEnded, std::string(1, '\0') + login.why);
      close(controlFd);
      return 0;
    }
    line = std::move(login.line);
    ssh = login.ssh;
  }
  const std::string folder = NodeFolder(settings.folder, request.node);
  const std::string who = "node " + std::to_string(request.node) + ": ";
  int lock = -1;  // held until the process ends
  // A node that cannot begin says why, to the journal and to the server.
  const auto cannotBegin = [&](const std::string& why, const std::string& told) {
    platform::JournalLine(who + why);
    close(socketFd);
    SendMessage(controlFd, message::kEnded, std::string(1, kNoFolderExit) + told);
    close(controlFd);
    return kNoFolderExit;
  };
  if (!PrepareFolder(settings, request, folder, lock, error) || chdir(folder.c_str()) != 0) {
    return cannotBegin(error.empty() ? "cannot enter " + folder : error,
                       "the node's folder could not be made ready: " + error);
  }
  // From here on the node's files are the ones a visit needs, before the caller's first byte is read.
  if (!ConfineNodeFiles(settings.sandbox, folder, error)) {
    return cannotBegin(error, "the node's sandbox could not be made");
  }
  if (!line) line = CallerLine(request, socketFd, error);
  if (!line) {
    // The connection is no longer connected: the caller left before the door began.
    close(socketFd);
    SendMessage(controlFd, message::kEnded, std::string(1, '\0') + "the caller hung up before the door began");
    close(controlFd);
    return 0;
  }
  platform::InstallProcessSignalHandlers();
  auto machine = std::make_unique<platform::Machine>(std::make_unique<platform::RealClock>(), folder);
  machine->files().MapDrive(kBulletinDrive, settings.bulletinFolder);
  int code = 0;
  std::string reason = "the door ended";
  {
    platform::PcBoard board(*machine);
    platform::HayesModem modem(*machine, *line);
    board.Plug(1, &modem);
    NodeControl control(*machine, *line, modem, controlFd);
    std::vector<std::string> arguments = settings.doorArguments;
    arguments.push_back("/P");
    arguments.push_back(settings.bulletins);
    code = platform::RunProgram(*machine, DoorProgram, std::move(arguments));
    // The door's own account first (the player quit, time used up, carrier
    // lost, Shift-F1 ...); the node's view only where the door gave none.
    if (control.HangUpAsked()) {
      reason = "ended by the server";
    } else if (control.GameEndAsked() && !platform::ExitReason().empty()) {
      reason = "ended by the server (" + platform::ExitReason() + ")";
    } else if (!platform::ExitReason().empty()) {
      reason = platform::ExitReason();
    } else if (!line->Connected()) {
      reason = "the caller hung up";
    }
    board.Plug(1, nullptr);
    if (ssh) ssh->SetExitStatus(code);  // the client's ssh exits with the door's code
    line->HangUp();                     // the visit is over: the server has no board to hand the caller back to
    control.SayEnded(code, reason.c_str());
  }
  return code;
}

}  // namespace server
