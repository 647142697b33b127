#include "apps/orvandiq-server/node_control.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "apps/orvandiq-server/messages.h"
#include "base/records.h"
#include "platform/hw/line.h"
#include "platform/lines/websocket_line.h"
#include "platform/pc/machine.h"

namespace server {

NodeControl::NodeControl(platform::Machine& machine, platform::Line& line, platform::LineListener& modem, int fd)
    : machine_(machine), line_(line), modem_(modem), fd_(fd), gameEnd_(machine, line, [this] { HangUp(); }) {
  machine_.AddSource(this);
}

void NodeControl::HangUp() {
  // The carrier goes: the door notices it at its next look and ends
  // through its own way out, as when a caller hangs up.
  hangUpAsked_ = true;
  // The server hangs up only when it stops; a browser is told so.
  if (auto* web = dynamic_cast<platform::WebSocketLine*>(&line_)) {
    web->HangUpWith(net::websocket_close::kGoingAway, "the server is stopping");
  } else {
    line_.HangUp();
  }
  modem_.LineChanged();  // a line hung up from this side tells nobody by itself
  machine_.NoteEvent();
}

NodeControl::~NodeControl() {
  machine_.RemoveSource(this);
  if (fd_ >= 0) close(fd_);
}

void NodeControl::SayEnded(int code, const char* reason) {
  if (fd_ < 0) return;
  std::string payload(1, static_cast<char>(code));
  payload += reason;
  SendMessage(fd_, message::kEnded, payload);
}

void NodeControl::AddWatches(platform::PollSet& set) {
  if (fd_ >= 0) set.Watch(fd_, POLLIN, this);
}

void NodeControl::OnReady(int, short) {
  for (;;) {
    Received got = ReceiveMessage(fd_, 256);
    for (int fd : got.fds) close(fd);  // nothing of the server's is passed to a node this way
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      // The server is gone; the caller plays on and the node ends by itself.
      close(fd_);
      fd_ = -1;
      return;
    }
    switch (got.type) {
      case message::kScreenAsked:
        SendScreen();
        break;
      case message::kWatch:
        watched_ = !got.payload.empty() && got.payload[0] == 1;
        if (watched_) SendScreen();
        break;
      case message::kKeys:
        for (std::size_t i = 0; i + 1 < got.payload.size(); i += 2) {
          const auto code = static_cast<std::uint8_t>(got.payload[i + 1]);
          if (got.payload[i] != 0) {
            machine_.console().PushExtendedKey(code);
          } else {
            machine_.console().PushKey(code);
          }
        }
        machine_.NoteEvent();
        break;
      case message::kHangUp:
        HangUp();
        break;
      case message::kDrain:
        gameEnd_.Tell(std::atoi(got.payload.c_str()));
        break;
      case message::kEndGame:
        gameEnd_.End();
        break;
      default:
        break;
    }
  }
}

bool NodeControl::ScreenChanged() const {
  const platform::ConsoleModel& console = machine_.console();
  return console.Version() != sentVersion_ ||
         console.CursorRow() * platform::ConsoleModel::kColumns + console.CursorColumn() != sentCursor_;
}

void NodeControl::SendScreen() {
  if (fd_ < 0) return;
  // The score first: status, which waits for the screen, has it by then.
  const NodeScore score{GameScore.inPlay ? GameScore.rightCount : -1, GameScore.inPlay ? GameScore.wrongCount : -1};
  SendMessage(fd_, message::kScore, &score, sizeof score);
  const platform::ConsoleModel& console = machine_.console();
  ScreenImage image{};
  for (int row = 0; row < platform::ConsoleModel::kRows; ++row) {
    for (int column = 0; column < platform::ConsoleModel::kColumns; ++column) {
      image.cells[row][column][0] = console.At(row, column).ch;
      image.cells[row][column][1] = console.At(row, column).attr;
    }
  }
  image.cursorRow = static_cast<std::uint8_t>(console.CursorRow());
  image.cursorColumn = static_cast<std::uint8_t>(console.CursorColumn());
  SendMessage(fd_, message::kScreen, &image, sizeof image);
  sentVersion_ = console.Version();
  sentCursor_ = console.CursorRow() * platform::ConsoleModel::kColumns + console.CursorColumn();
  lastSent_ = machine_.clock().Now();
}

platform::MicroTime NodeControl::NextDeadline() {
  if (!watched_ || fd_ < 0 || !ScreenChanged()) return platform::kNever;
  return lastSent_ + kScreenInterval;
}

void NodeControl::OnTime(platform::MicroTime now) {
  if (watched_ && fd_ >= 0 && ScreenChanged() && now >= lastSent_ + kScreenInterval) SendScreen();
}

void NodeControl::Flush() { OnTime(machine_.clock().Now()); }

}  // namespace server
