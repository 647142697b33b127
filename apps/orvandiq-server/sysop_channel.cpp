/*
 * Serves the sysop's clients from the server's event loop: Accept registers them and OnReady turns
 * their messages into status requests, spying or keys for a node. Neither command waits for a
 * node; answers come back through ScreenArrived, and RunDeadlines sends the status lists that are
 * complete or out of time. A spy is recorded twice, in the node's list of spies and in spiedOn_,
 * and the two must change together.
 */
#include "apps/orvandiq-server/sysop_channel.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "apps/orvandiq-server/listen_socket.h"
#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/status_text.h"
#include "apps/orvandiq-server/sysop_tools.h"
#include "bridge/caller_name.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

constexpr auto kStatusWait = std::chrono::milliseconds(1000);
// In pieces a message can hold; a client that does not read gets what fits.
constexpr std::size_t kTextPiece = 16 * 1024;

}  // namespace

SysopChannel::~SysopChannel() {
  // Without a listener the path is left alone, as the socket there may not be this server's.
  if (listener_) unlink(path_.c_str());
}

bool SysopChannel::Open(const std::string& folder, std::string& error) {
  path_ = SysopSocketPath(folder);
  listener_.Reset(ListenSysop(path_, error));
  if (!listener_) return false;
  if (!reactor_.Watch(listener_.Get(), Handler::kSysopListener, EPOLLIN)) {
    error = "cannot watch the sysop's socket " + path_;
    return false;
  }
  return true;
}

void SysopChannel::Accept() {
  for (;;) {
    platform::UniqueFd client(accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) return;
    if (!reactor_.Watch(client.Get(), Handler::kSysop, EPOLLIN))
      continue;  // closed: the tool says the server did not answer
    spiedOn_[client.Get()] = 0;
    // Read before the move, which leaves `client` empty.
    const int fd = client.Get();
    clients_[fd] = std::move(client);
  }
}

// The order matters: StopSpy needs the entry in spiedOn_, and the reactor must forget the
// descriptor before erasing the client closes it. Open status requests are marked -1, since the
// system may give the same number to the next client, who would then get this one's list.
void SysopChannel::Close(int fd) {
  StopSpy(fd);
  for (StatusRequest& request : statusRequests_) {
    if (request.client == fd) request.client = -1;
  }
  reactor_.Forget(fd);
  spiedOn_.erase(fd);
  clients_.erase(fd);
}

void SysopChannel::OnReady(int fd) {
  for (;;) {
    if (!clients_.count(fd)) return;
    Received got = ReceiveMessage(fd, 1024);
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      Close(fd);
      return;
    }
    if (got.type == kStatusCommand) {
      StartStatus(fd);
    } else if (got.type == kSpyCommand) {
      StartSpy(fd, std::atoi(got.payload.c_str()));
    } else if (got.type == message::kKeys) {
      // Keys go to the node recorded for this client and are dropped when the table has no such
      // node.
      if (const Node* node = nodes_.Find(spiedOn_[fd])) SendMessage(node->control.Get(), message::kKeys, got.payload);
    }
  }
}

void SysopChannel::Answer(int client, const std::string& line) {
  SendMessage(client, message::kText, line);
  SendMessage(client, message::kTextEnd);
}

void SysopChannel::StartStatus(int client) {
  StatusRequest request{client, {}, Clock::now() + kStatusWait};
  for (const auto& [number, node] : nodes_.All()) {
    // Only nodes that could be asked are waited for. When there are none the set is empty, and the
    // next RunDeadlines answers whatever the time.
    if (node.started && SendMessage(node.control.Get(), message::kScreenAsked)) request.waiting.insert(number);
  }
  statusRequests_.push_back(request);
}

// Built when the answer is due, so it shows what the table holds at that moment; a node that did
// not answer in time is listed with its last known score.
std::string SysopChannel::StatusText() const {
  std::vector<StatusRow> rows;
  for (const auto& [number, node] : nodes_.All()) {
    rows.push_back({number, node.name, KindName(node.kind), node.address, node.since, node.right, node.wrong});
  }
  adopted_.AddStatusRows(rows);
  std::sort(rows.begin(), rows.end(), [](const StatusRow& a, const StatusRow& b) { return a.number < b.number; });
  return StatusTable(rows, totals_());
}

void SysopChannel::FinishStatus(const StatusRequest& request) {
  if (request.client < 0) return;
  const std::string text = StatusText();
  // A list of 40 KiB goes out as pieces of 16, 16 and 8 KiB; the end message tells the client that
  // it has them all.
  for (std::size_t at = 0; at < text.size(); at += kTextPiece) {
    SendMessage(request.client, message::kText, text.substr(at, kTextPiece));
  }
  SendMessage(request.client, message::kTextEnd);
}

void SysopChannel::StartSpy(int client, int number) {
  // Comes first so that a client watches one node at most. A request refused below has therefore
  // ended the earlier watch too.
  StopSpy(client);
  if (adopted_.Has(number)) {
    return Answer(client, "node " + std::to_string(number) +
                              " is a node of an earlier server: it can be neither watched nor typed on\n");
  }
  Node* node = nodes_.Find(number);
  if (!node || !node->started) return Answer(client, "node " + std::to_string(number) + " is not in use\n");
  node->spies.push_back(client);
  spiedOn_[client] = number;
  SendMessage(client, kSpyAccepted, bridge::NameForPeople(node->name));
  // The first spy switches the node's watching on. For a later one it is on already, so the node
  // is just asked for a screen, which gives the newcomer something to see at once.
  if (node->spies.size() == 1) {
    SendMessage(node->control.Get(), message::kWatch, std::string(1, '\1'));
  } else {
    SendMessage(node->control.Get(), message::kScreenAsked);
  }
  platform::JournalLine("spy: the sysop watches node " + std::to_string(number));
}

void SysopChannel::StopSpy(int client) {
  const auto spying = spiedOn_.find(client);
  if (spying == spiedOn_.end() || spying->second == 0) return;
  Node* node = nodes_.Find(spying->second);
  // Cleared before the node is looked at, so the client is free even if the node has gone.
  spying->second = 0;
  if (!node) return;
  std::erase(node->spies, client);
  // Watching is switched off only when the last spy leaves.
  if (node->spies.empty()) SendMessage(node->control.Get(), message::kWatch, std::string(1, '\0'));
}

void SysopChannel::ScreenArrived(const Node& node, const std::string& payload) {
  // One screen serves each request still waiting for this node. A set emptied here is answered by
  // the next RunDeadlines, not from here.
  for (StatusRequest& request : statusRequests_) request.waiting.erase(node.number);
  for (int spy : node.spies) SendMessage(spy, message::kScreen, payload);
}

void SysopChannel::NodeEnded(Node& node, const std::string& how) {
  for (int spy : node.spies) {
    SendMessage(spy, message::kGone, "node " + std::to_string(node.number) + " has ended (" + how + ")");
    // Node numbers can come back; a number left here would send this client's keys to the next
    // node that gets it.
    spiedOn_[spy] = 0;
  }
  node.spies.clear();
  for (StatusRequest& request : statusRequests_) request.waiting.erase(node.number);
}

std::optional<SysopChannel::Clock::time_point> SysopChannel::NextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const StatusRequest& request : statusRequests_) {
    if (!next || request.deadline < *next) next = request.deadline;
  }
  return next;
}

void SysopChannel::RunDeadlines(Clock::time_point now) {
  for (StatusRequest& request : statusRequests_) {
    // A request out of time is treated as one whose nodes have all answered.
    if (request.deadline <= now) request.waiting.clear();
  }
  for (std::size_t i = 0; i < statusRequests_.size();) {
    if (statusRequests_[i].waiting.empty()) {
      // Copied, because erasing moves the later requests down over this place; for the same reason
      // the index stays where it is after an erase.
      const StatusRequest request = statusRequests_[i];
      statusRequests_.erase(statusRequests_.begin() + static_cast<long>(i));
      FinishStatus(request);
    } else {
      ++i;
    }
  }
}

}  // namespace server
