/*
 * Keeps the requests for nodes in order until the launcher's channel takes them, and turns what
 * the launcher sends into reports for the front desk. A new request and a writable channel both
 * lead to Flush; numbers it could not place are kept until TakeNotLaunched. When the channel
 * closes, OnReady ends with kLost, and Restart brings a new launcher the requests still waiting.
 */
#include "apps/orvandiq-server/launch_queue.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/pc/journal.h"

namespace server {

bool LaunchQueue::Open() {
  watched_ = EPOLLIN;
  return reactor_.Watch(launcher_->fd(), Handler::kLauncher, EPOLLIN);
}

void LaunchQueue::Launch(const NodeRequest& request, platform::UniqueFd socket, platform::UniqueFd control) {
  pending_.push_back({request, std::move(socket), std::move(control)});
  Flush();
}

void LaunchQueue::Flush() {
  while (!pending_.empty()) {
    Pending& launch = pending_.front();
    if (!launcher_->Launch(launch.request, launch.socket.Get(), launch.control.Get())) {
      // A full channel is no failure: the request stays at the front for the next Flush. After any
      // other error its number is noted and the request dropped, so the loop always gets on.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) break;
      platform::JournalLine(std::string("fault: the node launcher is gone: ") + std::strerror(errno));
      notLaunched_.push_back(launch.request.node);
    }
    // Popping closes the server's copies. A node's end of the control channel left open here would
    // keep the server from seeing it close when the node ends.
    pending_.pop_front();  // the launcher has its own copies of the descriptors now
  }
  // Told when the channel has room again, while requests wait.
  const std::uint32_t wanted = EPOLLIN | (pending_.empty() ? 0u : static_cast<std::uint32_t>(EPOLLOUT));
  // EPOLLOUT is asked for only while something waits, as a channel with room would otherwise wake
  // the loop without pause. `watched_` follows only a change that worked, so a failed one is tried
  // again at the next Flush.
  if (wanted != watched_ && reactor_.Change(launcher_->fd(), Handler::kLauncher, wanted)) watched_ = wanted;
}

std::vector<LauncherReport> LaunchQueue::OnReady(std::uint32_t events) {
  if (events & EPOLLOUT) Flush();
  std::vector<LauncherReport> reports;
  for (;;) {
    Received got = ReceiveMessage(launcher_->fd());
    std::optional<NodeReaped> ended;
    // Must come before the descriptors are closed below, because a spare's message brings its
    // request socket with it.
    if (launcher_->TakeSpareWord(got, ended)) {  // a spare the next caller is handed to directly, or its end
      if (ended) reports.push_back({LauncherReport::Kind::kReaped, {}, *ended});
      continue;
    }
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return reports;
    if (got.result == Received::Result::kClosed) {
      reactor_.Forget(launcher_->fd());
      // Added last, so starts and ends read before the close are handled first.
      reports.push_back({LauncherReport::Kind::kLost});
      return reports;
    }
    if (got.type == message::kNoZygote) {
      reports.push_back({LauncherReport::Kind::kNoZygote});
      return reports;
    }
    LauncherReport report{LauncherReport::Kind::kStarted};
    if (got.type == message::kStarted && got.payload.size() == sizeof(NodeStarted)) {
      std::memcpy(&report.started, got.payload.data(), sizeof report.started);
      launcher_->NodeStarted(report.started);
      reports.push_back(report);
    } else if (got.type == message::kReaped && got.payload.size() == sizeof(NodeReaped)) {
      report.kind = LauncherReport::Kind::kReaped;
      std::memcpy(&report.reaped, got.payload.data(), sizeof report.reaped);
      reports.push_back(report);
    }
  }
}

bool LaunchQueue::Restart(std::string& error) {
  if (!launcher_->Restart(error)) return false;
  // Open also sets `watched_` back to EPOLLIN, so the Flush below asks anew for EPOLLOUT if the
  // new channel fills.
  if (!Open()) {
    error = "cannot watch the new node launcher";
    return false;
  }
  Flush();  // what waited for room goes to the new launcher
  return true;
}

}  // namespace server
