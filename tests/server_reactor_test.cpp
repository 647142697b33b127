// The server's event loop: what is ready comes back under the kind of owner
// that watches it, and a watch the kernel refuses is reported, not lost.
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/orvandiq-server/reactor.h"
#include "tests/support/temp_dir.h"

namespace {

using server::Handler;
using server::Reactor;
using server::ReadyEvent;

// Two descriptors that close themselves when a test ends, even by a failed ASSERT. The constructor
// uses EXPECT because gtest's ASSERT returns from its function and cannot be used in a
// constructor.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

TEST(ServerReactor, GivesWhatIsReadyUnderItsOwnersKind) {
  Reactor reactor;
  std::string error;
  ASSERT_TRUE(reactor.Open(error)) << error;
  Pipe node, sysop;
  ASSERT_TRUE(reactor.Watch(node.fds[0], Handler::kNode, EPOLLIN));
  ASSERT_TRUE(reactor.Watch(sysop.fds[0], Handler::kSysop, EPOLLIN));
  // Only one of the two watched pipes gets a byte; the quiet one must stay out of the result.
  ASSERT_EQ(write(sysop.fds[1], "x", 1), 1);
  std::vector<ReadyEvent> ready;
  ASSERT_TRUE(reactor.Wait(10'000, ready));
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].As<Handler>(), Handler::kSysop);
  EXPECT_EQ(ready[0].fd, sysop.fds[0]);
  EXPECT_TRUE(ready[0].events & EPOLLIN);

  // Watched for writing instead: the pipe's other end, under another owner.
  ASSERT_TRUE(reactor.Watch(node.fds[1], Handler::kLogin, 0));
  // The watch began with no events asked for. An empty pipe can be written to at once, so asking
  // for EPOLLOUT makes it ready without further action.
  ASSERT_TRUE(reactor.Change(node.fds[1], Handler::kLogin, EPOLLOUT));
  // The byte in this pipe was never read, so it would still count as readable if the watch stayed.
  reactor.Forget(sysop.fds[0]);
  ASSERT_TRUE(reactor.Wait(10'000, ready));
  ASSERT_EQ(ready.size(), 1u) << "a descriptor forgotten is heard no more";
  EXPECT_EQ(ready[0].As<Handler>(), Handler::kLogin);
  EXPECT_EQ(ready[0].fd, node.fds[1]);
}

TEST(ServerReactor, AWatchTheKernelRefusesIsReported) {
  Reactor reactor;
  std::string error;
  ASSERT_TRUE(reactor.Open(error)) << error;
  testing_support::TempDir folder;
  folder.Write("plain.txt", "a regular file, which epoll cannot watch");
  const int file = open(folder.File("plain.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(reactor.Watch(file, Handler::kNode, EPOLLIN));
  EXPECT_FALSE(reactor.Watch(-1, Handler::kNode, EPOLLIN));
  Pipe pipe;
  // Epoll keeps one entry for a descriptor: changing one that is absent fails, and so does adding
  // one that is present, as tried below.
  EXPECT_FALSE(reactor.Change(pipe.fds[0], Handler::kNode, EPOLLIN)) << "not watched yet";
  ASSERT_TRUE(reactor.Watch(pipe.fds[0], Handler::kNode, EPOLLIN));
  EXPECT_FALSE(reactor.Watch(pipe.fds[0], Handler::kNode, EPOLLIN)) << "watched twice";
  close(file);
}

}  // namespace
