// What a web caller costs on the wire and in waiting: the bytes a browser's
// page load moves on a first visit and on the visits after it; the time from a
// WebSocket's connect to the first byte of the name prompt with two hundred
// browsers coming at once to the door server, and again while two hundred
// nodes play; the same to the first byte of the door's output on the PC
// front end's web port; and the bytes one question screen takes as WebSocket
// frames beside the door's own CP437 bytes.  Runs the real programs in
// folders of their own, with browser-less clients on the loopback.  Prints
// its figures.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "net/charset/utf8.h"
#include "platform/lines/tcp_listen.h"
#include "platform/lines/websocket_listener.h"
#include "tests/support/websocket_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::WebSocketClient;

constexpr int kCalls = 20;
constexpr int kBrowsers = 200;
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
  const char* lines[] = {"0",  "WEB CALLER", "555-1234", "Springfield", "2400", "1", "8",     "1",     "",      "TRUE",
                         "20", "0",          "0",        "45",          "0",    "0", "FALSE", "FALSE", "FALSE", "2400"};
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

// orvandiq-server with only its web listener, in `dir`; returns once it listens.
struct Server {
  pid_t pid = -1;
  std::uint16_t port = FreePort();

  explicit Server(const std::string& dir) {
    const std::string journal = dir + "/journal.log";
    pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
      const std::string web = "--web=127.0.0.1:" + std::to_string(port);
      const std::string nodes = "--nodes=" + std::to_string(2 * kBrowsers + kCalls);
      const std::string log = "--log=" + journal;
      execl(ORVANDIQ_SERVER, ORVANDIQ_SERVER, "--telnet=off", web.c_str(), nodes.c_str(), "--per-address=0",
            log.c_str(), "--", "/D60", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 6000; ++i) {
      std::ifstream in(journal);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text.find("listening for web callers") != std::string::npos) break;
      usleep(10'000);
    }
  }
  ~Server() {
    kill(pid, SIGTERM);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Percentile90(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() * 9 / 10];
}

// `count` browsers open the WebSocket at once; for each, the time from its
// connect to the first byte after the server's 101.  The connections stay
// open in `keep`.
std::vector<double> ConnectAtOnce(std::uint16_t port, int count, std::vector<std::unique_ptr<WebSocketClient>>& keep) {
  std::vector<Clock::time_point> started;
  std::vector<std::unique_ptr<WebSocketClient>> browsers;
  for (int i = 0; i < count; ++i) {
    started.push_back(Clock::now());
    browsers.push_back(std::make_unique<WebSocketClient>(WebSocketClient::Dial(port)));
    browsers.back()->SendRaw(testing_support::UpgradeRequest());
  }
  std::vector<double> ms(static_cast<std::size_t>(count), -1);
  std::vector<std::string> got(static_cast<std::size_t>(count));
  int waiting = count;
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
  while (waiting > 0 && Clock::now() < giveUp) {
    std::vector<pollfd> watches;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < browsers.size(); ++i) {
      if (ms[i] >= 0) continue;
      watches.push_back(pollfd{browsers[i]->fd(), POLLIN, 0});
      which.push_back(i);
    }
    if (poll(watches.data(), watches.size(), 1000) <= 0) continue;
    const Clock::time_point now = Clock::now();
    for (std::size_t w = 0; w < watches.size(); ++w) {
      if (!watches[w].revents) continue;
      const std::size_t i = which[w];
      char chunk[4096];
      const ssize_t n = recv(watches[w].fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) continue;
      got[i].append(chunk, static_cast<std::size_t>(n));
      const std::size_t head = got[i].find("\r\n\r\n");
      if (head != std::string::npos && got[i].size() > head + 4) {
        ms[i] = std::chrono::duration<double, std::milli>(now - started[i]).count();
        --waiting;
      }
    }
  }
  for (auto& b : browsers) keep.push_back(std::move(b));
  std::erase_if(ms, [](double v) { return v < 0; });
  return ms;
}

// One request on a connection of its own, as the server answers it: the
// whole answer, head and body.
std::string Fetch(std::uint16_t port, const std::string& path, const std::string& headers) {
  WebSocketClient client(WebSocketClient::Dial(port));
  if (!client.SendRaw("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
                      "\r\n")) {
    return "";
  }
  return client.ReadToEnd();
}

// The files a page or a style names: src="...", href="...", url("...").
std::vector<std::string> Named(const std::string& answer) {
  static const std::regex reference(R"re((?:src|href)="([^"]+)"|url\("([^"]+)"\))re");
  std::vector<std::string> names;
  for (auto match = std::sregex_iterator(answer.begin(), answer.end(), reference); match != std::sregex_iterator();
       ++match) {
    names.push_back(std::string("/").append((*match)[(*match)[1].matched ? 1 : 2].str()));
  }
  return names;
}

// What a browser's load of the page moves: the page and every file it
// names, and the ones those name, asked for with `headers`.
struct PageLoad {
  std::size_t bytes = 0;
  int requests = 0;
  std::string etag;  // the page's
};

PageLoad LoadPage(std::uint16_t port, const std::string& headers) {
  PageLoad load;
  std::vector<std::string> wanted = {"/"};
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string answer = Fetch(port, wanted[i], headers);
    load.bytes += answer.size();
    ++load.requests;
    std::smatch etag;
    if (i == 0 && std::regex_search(answer, etag, std::regex("ETag: (\"[^\"]+\")"))) load.etag = etag[1];
    // The names are read from the plain file, which is what the browser
    // sees once it has inflated the compressed one.
    for (const std::string& name : Named(Fetch(port, wanted[i], ""))) {
      if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) wanted.push_back(name);
    }
  }
  return load;
}

std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    net::TakeUtf8(text);
    ++n;
  }
  return n;
}

}  // namespace

int main() {
  const std::string dir = std::filesystem::temp_directory_path() / ("orvandiq-web-bench-" + std::to_string(getpid()));

  {
    WriteDoorFolder(dir);
    Server server(dir);
    // Chromium's Accept-Encoding; the files the page names are kept a year,
    // so a visit after the first asks for the page alone, with its ETag.
    const std::string browser = "Accept-Encoding: gzip, deflate, br, zstd\r\n";
    const PageLoad first = LoadPage(server.port, browser);
    const PageLoad plain = LoadPage(server.port, "");
    const std::string again = Fetch(server.port, "/", browser + "If-None-Match: " + first.etag + "\r\n");
    if (again.rfind("HTTP/1.1 304 ", 0) != 0) {
      std::fprintf(stderr, "the page was not revalidated: %s\n", again.substr(0, 100).c_str());
      return 1;
    }
    std::printf(
        "A browser's first visit to the page: %.1f kB in %d requests (goal: at most 250 kB; "
        "%.1f kB without compression)\n",
        static_cast<double>(first.bytes) / 1000, first.requests, static_cast<double>(plain.bytes) / 1000);
    std::printf("Each visit after that: %zu bytes, the page's 304 alone (goal: at most 2 kB)\n", again.size());

    std::vector<std::unique_ptr<WebSocketClient>> browsers;
    const std::vector<double> burst = ConnectAtOnce(server.port, kBrowsers, browsers);
    if (burst.size() != static_cast<std::size_t>(kBrowsers)) {
      std::fprintf(stderr, "only %zu of %d browsers got the name prompt\n", burst.size(), kBrowsers);
      return 1;
    }
    std::printf(
        "WebSocket connect to the first byte of the name prompt, %d browsers at once to the server: "
        "p50 %.2f ms, p90 %.2f ms (goal: p50 at most 5 ms)\n",
        kBrowsers, Median(burst), Percentile90(burst));
    // Each gives a name and gets to the door's first question: 200 nodes play.
    for (std::size_t i = 0; i < browsers.size(); ++i) browsers[i]->SendText("Caller " + std::to_string(i) + "\r");
    for (auto& browser : browsers) {
      if (!browser->ReadTextUntil("[y/n] ")) {
        std::fprintf(stderr, "a node did not start its door\n");
        return 1;
      }
    }
    std::vector<std::unique_ptr<WebSocketClient>> more;
    std::vector<double> busy;
    for (int call = 0; call < kCalls; ++call) {
      const std::vector<double> one = ConnectAtOnce(server.port, 1, more);
      busy.insert(busy.end(), one.begin(), one.end());
    }
    std::printf(
        "WebSocket connect to the first byte of the name prompt while %d nodes play: "
        "p50 %.2f ms, p90 %.2f ms over %d calls (goal: p50 at most 5 ms)\n",
        kBrowsers, Median(busy), Percentile90(busy), kCalls);
  }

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
  std::printf(
      "WebSocket connect to the first byte of the door's output, PC front end (the door starts on the call): "
      "p50 %.2f ms, p90 %.2f ms over %d calls (goal: p50 at most 5 ms)\n",
      Median(connectMs), Percentile90(connectMs), kCalls);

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
  std::printf(
      "Bytes on the wire per question screen (verdict, score, question, answers, prompt, in ANSI colour): "
      "%.0f in WebSocket frames for %.0f bytes of the door's, %.3f times (goal: at most 1.1 times)\n",
      static_cast<double>(wire) / kScreens, static_cast<double>(door) / kScreens,
      static_cast<double>(wire) / static_cast<double>(door));
  std::filesystem::remove_all(dir);
  return 0;
}
