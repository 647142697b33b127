/*
 * Runs the server's event loop: Open builds the rooms, then Run waits, hands each ready descriptor
 * to the room its handler kind names, and runs the deadlines, until Done() holds. Web pages that
 * became callers go to Admit, and what the login pool reports goes to LoginMoved. TimeoutMs and
 * RunDeadlines belong together: a room with timed work has to be asked in the one and run in the
 * other. A stop or a fault first turns away the callers who are not yet playing, and the loop goes
 * on until their farewells are done.
 */
#include "apps/orvandiq-server/front_desk.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "apps/orvandiq-server/messages.h"
#include "platform/pc/journal.h"

namespace server {

bool FrontDesk::Open(const std::string& folder) {
  std::string error;
  const auto cannot = [&] {
    std::cerr << "orvandiq-server: " << error << "\n";
    return false;
  };
  if (!reactor_.Open(error) || !PrepareWebSites(options_, listeners_, error)) return cannot();
  // Nodes of an earlier server that still play keep their numbers.
  adopted_.Find(folder);
  // Taken out before any caller is admitted, so no new node gets a number still in use; Dispatch
  // gives each back when its adopted node ends.
  for (int number : adopted_.Numbers()) nodes_.Skip(number);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  // Unblocked, SIGTERM, SIGINT and SIGHUP would end the process by their default action instead of
  // waiting to be read from signals_.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signals_.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  // Writing to a peer that has gone then fails with EPIPE instead of killing the server.
  signal(SIGPIPE, SIG_IGN);
  if (!signals_) {
    error = std::string("cannot take the stop signals: ") + std::strerror(errno);
    return cannot();
  }
  if (!reactor_.Watch(signals_.Get(), Handler::kSignal, EPOLLIN) || !launches_.Open()) {
    error = "the event loop cannot watch the signals and the node launcher";
    return cannot();
  }
  std::vector<int> perAddress;
  for (const Listener& listener : listeners_) perAddress.push_back(listener.choice.perAddress);
  // The login pool keeps a reference to the admission, so this comes first.
  admission_ = std::make_unique<Admission>(options_.logins, options_.nodes, perAddress, options_.trusted);
  logins_ = std::make_unique<LoginPool>(reactor_, farewells_, *admission_, options_);
  pages_ = std::make_unique<WebPages>(reactor_, options_);
  // The sysop's socket is there before the journal says the server listens,
  // so whoever waits for that line can use status and spy at once.
  sysop_ = std::make_unique<SysopChannel>(reactor_, nodes_, adopted_, [this] { return StatusTotals(); });
  if (!sysop_->Open(folder, error)) return cannot();
  for (const Listener& listener : listeners_) {
    if (!reactor_.Watch(listener.fd.Get(), Handler::kListener, EPOLLIN)) {
      error = "the event loop cannot watch the listeners";
      return cannot();
    }
    platform::JournalLine(ListeningLine(listener));
  }
  return true;
}

int FrontDesk::Run(const std::string& folder) {
  // The loop, Done() included, uses logins_, pages_ and sysop_ without a null check, so it may
  // start only after Open has made them all.
  if (!Open(folder)) return 1;
  std::vector<ReadyEvent> ready;
  while (!Done()) {
    if (!reactor_.Wait(TimeoutMs(), ready)) break;
    for (const ReadyEvent& event : ready) Dispatch(event);
    // Runs after every wait, even one ended by an event, so busy descriptors cannot hold a
    // deadline back.
    RunDeadlines();
  }
  sysop_.reset();  // its socket goes before the journal says the server has
  platform::JournalLine(failed_ ? "server ended by a fault" : "server stopped");
  return failed_ ? 1 : 0;
}

void FrontDesk::Dispatch(const ReadyEvent& ready) {
  switch (ready.As<Handler>()) {
    case Handler::kListener:
      for (const Listener& listener : listeners_) {
        // Matched by descriptor; once StopTakingCallers has emptied the list, a late event finds
        // nothing to accept.
        if (listener.fd.Get() == ready.fd) Accept(listener);
      }
      break;
    case Handler::kPage:
      if (std::optional<UpgradedPage> caller = pages_->OnReady(ready.fd, ready.events)) {
        Admit(caller->fd, *caller->listener, caller->address, caller->early);
      }
      break;
    case Handler::kLogin:
      LoginMoved(ready.fd, logins_->OnReady(ready.fd, ready.events, stop_.Stopping()));
      break;
    case Handler::kNode:
      OnNodeMessage(ready.fd);
      break;
    case Handler::kLauncher:
      OnLauncher(ready.events);
      break;
    case Handler::kSysopListener:
      sysop_->Accept();
      break;
    case Handler::kSysop:
      sysop_->OnReady(ready.fd);
      break;
    case Handler::kSignal:
      OnSignal();
      break;
    case Handler::kFarewell:
      farewells_.OnReady(ready.fd, ready.events);
      break;
    case Handler::kSshLogin:
      OnSshLogin(ready.fd);
      break;
    case Handler::kAdopted:
      nodes_.GiveBack(adopted_.Ended(ready.fd));
      break;
  }
}

int FrontDesk::TimeoutMs() {
  std::optional<Clock::time_point> next;
  const auto consider = [&](std::optional<Clock::time_point> when) {
    if (when && (!next || *when < *next)) next = when;
  };
  consider(logins_->NextDeadline());
  consider(pages_->NextDeadline());
  consider(sysop_->NextDeadline());
  consider(stop_.NextDeadline());
  Clock::time_point farewell;
  if (farewells_.NextDeadline(farewell)) consider(farewell);
  consider(sshLogins_.NextDeadline());
  if (!next) return -1;
  // The cast drops fractions, so one is added: 2.7 ms left becomes 3, not 2, and the loop does not
  // wake just short of the deadline. One overdue by 2 ms gives -1, which would mean waiting
  // without end; the clamp makes it 0. Waits over a minute are cut to one and worked out again.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count() + 1;
  return static_cast<int>(std::clamp<long>(wait, 0, 60'000));
}

void FrontDesk::RunDeadlines() {
  const Clock::time_point now = Clock::now();
  for (UpgradedPage& caller : pages_->RunDeadlines(now))
    Admit(caller.fd, *caller.listener, caller.address, caller.early);
  logins_->RunDeadlines(now);
  farewells_.RunDeadlines(now);
  sshLogins_.KillOverdue(now);
  sysop_->RunDeadlines(now);
  stop_.RunDeadlines(now);
}

// --- life cycle ---

void FrontDesk::OnSignal() {
  signalfd_siginfo info;
  // One wake-up may stand for several signals, so this reads until the non-blocking descriptor is
  // empty.
  while (read(signals_.Get(), &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGHUP) {
      if (options_.logFile.empty()) continue;
      std::string error;
      if (!platform::OpenJournalFile(options_.logFile, error)) {
        platform::JournalLine("fault: " + error);
        continue;
      }
      // Reached only when the new file opened; after a failure the launcher is not told.
      launches_.ReopenJournal();
      platform::JournalLine("journal opened anew");
      continue;
    }
    // SIGHUP has left by `continue` above, so only a further SIGTERM or SIGINT hurries a stop.
    if (stop_.Stopping()) {
      stop_.Hurry();
      continue;
    }
    if (stop_.Begin(info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM")) {
      StopTakingCallers();
      stop_.StartDrain();
    }
  }
}

void FrontDesk::StopTakingCallers() {
  // The callers at the prompt first: each is journaled with its listener.
  logins_->CloseAll("the server is stopping", kStopping);
  // These logins are told but not removed here; AtLogin still counts them, so Done() stays false
  // until each has ended. A failure noted earlier is kept as the reason.
  for (int control : sshLogins_.Controls()) {
    SshLoginEntry* login = sshLogins_.ByControl(control);
    SendMessage(control, message::kFarewell, std::string(kStopping.words));
    if (login->failure.empty()) login->failure = "the server is stopping";
  }
  pages_->Clear();
  for (const Listener& listener : listeners_) reactor_.Forget(listener.fd.Get());
  listeners_.clear();
}

// With failed_ set, Done() no longer waits for nodes or launches, only for logins and farewells,
// and Run returns 1.
void FrontDesk::Fail(const std::string& why) {
  platform::JournalLine("fault: " + why + "; the server ends so that it can be started anew, and the games play on");
  failed_ = true;
  stop_.StopTaking();
  StopTakingCallers();
}

}  // namespace server
