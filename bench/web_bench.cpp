// What a web caller costs on the wire and in waiting: the time from a
// WebSocket's connect to the first byte of the door's output, and the bytes
// one question screen takes as WebSocket frames beside the door's own CP437
// bytes.  Runs the real orvandiq-pc on a web port in a folder of its own, with
// a browser-less client on the loopback.  Prints its figures.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/charset/utf8.h"
#include "platform/lines/websocket_listener.h"
#include "tests/support/websocket_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::WebSocketClient;

constexpr int kCalls = 20;
constexpr int kScreens = 8;
const std::string kPrompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";

std::uint16_t FreePort() {
  std::uint16_t port = 0;
  std::string error;
  close(platform::ListenTcp("127.0.0.1", 0, 1, port, error));
  return port;
}

void WriteDoorFolder(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir + "/BWORVAND.DAT",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream drop(dir + "/BWDOORS.DAT", std::ios::binary);
  const char* lines[] = {"0", "WEB CALLER", "555-1234", "Springfield", "2400", "1", "8", "1", "", "TRUE",
                         "20", "0", "0", "45", "0", "0", "FALSE", "FALSE", "FALSE", "2400"};
  for (const char* line : lines) drop << line << "\r\n";
}

// orvandiq-pc on a web port; returns once it listens.
struct FrontEnd {
  pid_t pid = -1;
  std::uint16_t port = FreePort();

  explicit FrontEnd(const std::string& dir) {
    int messages[2];
    if (pipe(messages) != 0) return;
    pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(messages[1], 2);
      const std::string com1 = "--com1=web:127.0.0.1:" + std::to_string(port);
      execl(ORVANDIQ_FRONT_END, ORVANDIQ_FRONT_END, com1.c_str(), "--console=headless", "--", "/D60", nullptr);
      _exit(127);
    }
    close(messages[1]);
    std::string said;
    char buffer[256];
    while (said.find("waiting for a caller") == std::string::npos) {
      const ssize_t n = read(messages[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(messages[0]);
  }
  ~FrontEnd() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    platform::TakeUtf8(text);
    ++n;
  }
  return n;
}

}  // namespace

int main() {
  const std::string dir = std::filesystem::temp_directory_path() / ("orvandiq-web-bench-" + std::to_string(getpid()));

  std::vector<double> connectMs;
  for (int call = 0; call < kCalls; ++call) {
    WriteDoorFolder(dir);
    FrontEnd frontEnd(dir);
    const Clock::time_point start = Clock::now();
    WebSocketClient caller(WebSocketClient::Dial(frontEnd.port));
    if (caller.fd() < 0 || !caller.Open() || !caller.ReadFrame()) {
      std::fprintf(stderr, "call %d: no answer from the front end\n", call);
      return 1;
    }
    connectMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(connectMs.begin(), connectMs.end());
  std::printf("WebSocket connect to the first byte of the door's output, one front end (the door starts on the call): "
              "p50 %.2f ms, p90 %.2f ms over %d calls (goal: p50 at most 5 ms)\n",
              connectMs[connectMs.size() / 2], connectMs[connectMs.size() * 9 / 10], kCalls);

  WriteDoorFolder(dir);
  FrontEnd frontEnd(dir);
  WebSocketClient caller(WebSocketClient::Dial(frontEnd.port));
  if (caller.fd() < 0 || !caller.Open() || !caller.ReadTextUntil("[y/n] ") || !caller.SendText("y") ||
      !caller.ReadTextUntil(kPrompt)) {
    std::fprintf(stderr, "the door did not ask its first question\n");
    return 1;
  }
  std::size_t wire = 0;
  std::size_t door = 0;
  for (int screen = 0; screen < kScreens; ++screen) {
    const std::size_t wireBefore = caller.BytesReceived();
    const std::size_t textBefore = caller.Text().size();
    caller.SendText("1");
    if (!caller.ReadTextUntil(kPrompt, screen + 2)) {
      std::fprintf(stderr, "the door stopped asking\n");
      return 1;
    }
    wire += caller.BytesReceived() - wireBefore;
    door += CodePoints(std::string_view(caller.Text()).substr(textBefore));
  }
  std::printf("Bytes on the wire per question screen (verdict, score, question, answers, prompt, in ANSI colour): "
              "%.0f in WebSocket frames for %.0f bytes of the door's, %.3f times (goal: at most 1.1 times)\n",
              static_cast<double>(wire) / kScreens, static_cast<double>(door) / kScreens,
              static_cast<double>(wire) / static_cast<double>(door));
  std::filesystem::remove_all(dir);
  return 0;
}
