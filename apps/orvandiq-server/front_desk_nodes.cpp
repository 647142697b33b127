/*
 * Follows nodes from start to end through two sources: the messages on each node's control channel
 * and the launcher's reports of processes started and reaped. NodeStarted records the pid and lets
 * NodeRunning announce the node; NodeReaped reads what is left on the channel and passes the
 * outcome to NodeEnded, which journals it, gives back the admission place and removes the node.
 * SSH logins are found by ticket in the same reports. Once a launcher is lost its nodes are
 * orphaned, and the closing of a node's channel stands in for the reaped report.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "apps/orvandiq-server/front_desk.h"
#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/process_end.h"
#include "bridge/caller_name.h"
#include "platform/pc/journal.h"
#include "platform/pc/visit_journal.h"

namespace server {

void FrontDesk::OnNodeMessage(int fd) {
  for (;;) {
    Node* node = nodes_.ByControl(fd);
    if (!node) return;
    Received got = ReceiveMessage(fd);
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      reactor_.Forget(fd);  // the node is ending; the launcher's word that it has ended comes next
      if (node->orphaned) {
        // With no exit status to be had, the text rests on the kEnded message read earlier: code 3
        // and "bye" give "exit 3, bye".
        NodeEnded(*node, node->endReason.empty() ? std::string("its launcher ended before the node began")
                                                 : "exit " + std::to_string(node->endCode) + ", " + node->endReason);
      }
      return;
    }
    if (got.type == message::kScore && got.payload.size() == sizeof(NodeScore)) {
      NodeScore score;
      std::memcpy(&score, got.payload.data(), sizeof score);
      node->right = score.right;
      node->wrong = score.wrong;
    } else if (got.type == message::kScreen && got.payload.size() == sizeof(ScreenImage)) {
      sysop_->ScreenArrived(*node, got.payload);
    } else if (got.type == message::kEnded && !got.payload.empty()) {
      // The first byte is the code, the rest the reason. The cast keeps a code such as 200 from
      // turning negative where char is signed.
      node->endCode = static_cast<std::uint8_t>(got.payload[0]);
      node->endReason = got.payload.substr(1);
    }
  }
}

void FrontDesk::OnLauncher(std::uint32_t events) {
  for (const LauncherReport& report : launches_.OnReady(events)) {
    switch (report.kind) {
      case LauncherReport::Kind::kStarted:
        NodeStarted(report.started);
        break;
      case LauncherReport::Kind::kReaped:
        NodeReaped(report.reaped);
        break;
      case LauncherReport::Kind::kLost:
        LauncherLost();
        break;
      case LauncherReport::Kind::kNoZygote:
        Fail("the node zygote cannot be started");
        break;
    }
  }
  // Done after the loop because both OnReady and a restart send waiting requests, and either may
  // add failed ones.
  NotLaunched();
}

// TakeNotLaunched empties the list as it hands it over, so a request is dealt with once. Each
// entry is an SSH ticket or a node number, and a node that has started is left alone.
void FrontDesk::NotLaunched() {
  // No node will start for these, and no launcher will say that one ended.
  for (const int asked : launches_.TakeNotLaunched()) {
    if (SshLoginEntry* login = sshLogins_.ByTicket(asked)) {
      EndSshLogin(login->control, "fault: the node launcher could not start its node");
    } else if (Node* node = nodes_.Find(asked); node && !node->started) {
      NodeEnded(*node, "the node launcher could not start it");
    }
  }
}

void FrontDesk::NodeStarted(const server::NodeStarted& started) {
  if (SshLoginEntry* login = sshLogins_.ByTicket(started.node)) {
    login->pid = started.pid;  // its login goes on in the node; journaled as a node once granted
    return;
  }
  // Zero means the number is no ticket of a granted node, so it is looked up as a plain node
  // number.
  const int ticketed = nodes_.NumberOfTicket(started.node);
  Node* node = nodes_.Find(ticketed != 0 ? ticketed : started.node);
  if (!node || node->started) return;
  node->started = true;
  node->pid = started.pid;
  NodeRunning(*node);
}

void FrontDesk::NodeRunning(Node& node) {
  platform::JournalLine("node " + std::to_string(node.number) + " start: " + bridge::NameForPeople(node.name) + " (" +
                        KindName(node.kind) + " from " + node.address + "), pid " + std::to_string(node.pid));
  stop_.NodeRunning(node);
}

void FrontDesk::LauncherLost() {
  // Their reaped reports were to come from the launcher that is gone, so from now on OnNodeMessage
  // ends them when their channel closes.
  for (auto& [number, node] : nodes_.All()) node.orphaned = true;
  sshLogins_.OrphanAll();
  nodes_.ForgetTickets();  // the new launcher will not report on them
  std::string error;
  if (!launches_.Restart(error)) Fail(error);
}

void FrontDesk::NodeReaped(const server::NodeReaped& given) {
  // A copy, because a ticket is replaced by the node number below.
  server::NodeReaped reaped = given;
  if (reaped.node < 0) {
    // An SSH caller's node, known by its ticket.
    if (SshLoginEntry* login = sshLogins_.ByTicket(reaped.node)) {
      OnSshLogin(login->control);  // its last word may still wait on its channel
      // Looked up again: OnSshLogin may have removed the entry, and the old pointer with it.
      if (SshLoginEntry* still = sshLogins_.ByTicket(reaped.node)) {
        EndSshLogin(still->control,
                    still->failure.empty() ? "its node ended, " + ProcessEnd(reaped.status) : still->failure);
      }
      return;
    }
    reaped.node = nodes_.NumberOfTicket(reaped.node, true);
    if (reaped.node == 0) return;
  }
  Node* node = nodes_.Find(reaped.node);
  if (!node || node->orphaned) return;
  OnNodeMessage(node->control.Get());  // the node's last word may still wait on its channel
  // Reading the channel may have removed the node, so the pointer is compared before it is used
  // again.
  if (nodes_.Find(reaped.node) != node) return;
  std::string how = ProcessEnd(reaped.status);
  // Only a process that exited by itself can be asked for a reason; for one ended by a signal
  // ProcessEnd says it all.
  if (WIFEXITED(reaped.status)) {
    how += ", " + (node->endReason.empty() ? std::string("the node gave no reason") : node->endReason);
  }
  NodeEnded(*node, how);
}

void FrontDesk::NodeEnded(Node& node, const std::string& how) {
  platform::JournalLine(
      "node " + std::to_string(node.number) + " end: " + how + ", after " +
      platform::JournalDuration(static_cast<platform::MicroTime>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - node.startedAt).count())));
  // The sysop's side still needs the node, and the reactor must forget the channel while it is
  // open, so both come before Remove.
  sysop_->NodeEnded(node, how);
  reactor_.Forget(node.control.Get());
  admission_->Leave(node.listenerIndex, node.address);
  nodes_.Remove(node.number);  // its channel closes with it
}

}  // namespace server
