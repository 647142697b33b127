/*
 * Keeps the pending logins in two maps, the entries by control channel and the channels by ticket,
 * which Add and Remove change together so that a ticket leads to a living entry. NextDeadline
 * tells when KillOverdue has work; both pass over an entry that has no process id.
 */
#include "apps/orvandiq-server/ssh_logins.h"

#include <signal.h>

#include "apps/orvandiq-server/node_request.h"

namespace server {

SshLoginEntry& SshLogins::Add(int control, const std::string& address, std::size_t listenerIndex, int loginSeconds) {
  SshLoginEntry& entry = byControl_[control];
  entry.ticket = nextTicket_--;
  entry.control = control;
  entry.address = address;
  entry.listenerIndex = listenerIndex;
  // With a login time of 60 seconds the node is killed 70 seconds from now at the earliest.
  entry.killAt = Clock::now() + std::chrono::seconds(loginSeconds + kGraceSeconds);
  controlOfTicket_[entry.ticket] = control;
  return entry;
}

SshLoginEntry* SshLogins::ByControl(int control) {
  const auto found = byControl_.find(control);
  return found == byControl_.end() ? nullptr : &found->second;
}

SshLoginEntry* SshLogins::ByTicket(int ticket) {
  const auto found = controlOfTicket_.find(ticket);
  return found == controlOfTicket_.end() ? nullptr : ByControl(found->second);
}

void SshLogins::Remove(int control) {
  const auto found = byControl_.find(control);
  if (found == byControl_.end()) return;
  controlOfTicket_.erase(found->second.ticket);
  byControl_.erase(found);
}

std::vector<int> SshLogins::Controls() const {
  std::vector<int> controls;
  for (const auto& [control, entry] : byControl_) controls.push_back(control);
  return controls;
}

std::optional<SshLogins::Clock::time_point> SshLogins::NextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [control, entry] : byControl_) {
    if (entry.pid > 0 && (!next || entry.killAt < *next)) next = entry.killAt;
  }
  return next;
}

void SshLogins::KillOverdue(Clock::time_point now) {
  for (auto& [control, entry] : byControl_) {
    // The test for a process id must come before the kill: kill() with 0 would signal the server's
    // own process group.
    if (entry.pid <= 0 || entry.killAt > now) continue;
    kill(entry.pid, SIGKILL);
    entry.failure = "its node did not end the login in time and was killed";
    // This also takes the entry out of NextDeadline, so a time already past does not wake the
    // server again. The entry itself stays until Remove.
    entry.pid = 0;  // killed once
  }
}

void SshLogins::OrphanAll() {
  for (auto& [control, entry] : byControl_) entry.orphaned = true;
}

}  // namespace server
