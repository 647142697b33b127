// The sample systemd units of the door server, as systemd itself judges
// them: they load without a complaint, and the service's sandbox rates
// "2.0 or better" by systemd-analyze security.  The units name the installed
// server, so they are checked as copies that name the one just built.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::RunCommand;
using testing_support::TempDir;

constexpr const char* kSystemdAnalyze = "/usr/bin/systemd-analyze";
constexpr double kWorstExposure = 2.0;

class ServiceUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSystemdAnalyze, X_OK) != 0)
      GTEST_SKIP() << "systemd-analyze is not installed (apt-get install systemd)";
    std::string service = ReadWholeFile(std::string(ORVANDIQ_SOURCE_DIR) + "/docs/orvandiq-server.service");
    const std::string installed = "/usr/local/bin/orvandiq-server";
    const std::size_t at = service.find("ExecStart=" + installed);
    ASSERT_NE(at, std::string::npos) << "the unit starts the installed server";
    service.replace(at + 10, installed.size(), ORVANDIQ_SERVER);
    units.Write("orvandiq-server.service", service);
    units.Write("orvandiq-server.socket",
                ReadWholeFile(std::string(ORVANDIQ_SOURCE_DIR) + "/docs/orvandiq-server.socket"));
  }

  TempDir units;
};

TEST_F(ServiceUnit, SystemdLoadsTheServiceAndItsSocketWithoutAComplaint) {
  // The manual page the unit names is checked where it is installed (install_test).
  const auto verified = RunCommand({kSystemdAnalyze, "verify", "--man=no", units.File("orvandiq-server.service"),
                                    units.File("orvandiq-server.socket")});
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_EQ(verified.output, "");
}

TEST_F(ServiceUnit, TheServicesSandboxRatesTwoOrBetter) {
  const auto rated =
      RunCommand({kSystemdAnalyze, "security", "--offline=yes", "--no-pager", units.File("orvandiq-server.service")});
  std::smatch level;
  ASSERT_TRUE(std::regex_search(rated.output, level,
                                std::regex(R"(Overall exposure level for orvandiq-server\.service: ([0-9.]+))")))
      << rated.output;
  EXPECT_LE(std::atof(level[1].str().c_str()), kWorstExposure) << rated.output;
}

TEST_F(ServiceUnit, TheServiceTakesItsListenerFromTheSocketByTheNameTheSocketGivesIt) {
  const std::string service = units.Read("orvandiq-server.service");
  const std::string socket = units.Read("orvandiq-server.socket");
  EXPECT_NE(service.find(" --telnet=systemd "), std::string::npos);
  EXPECT_NE(socket.find("\nFileDescriptorName=telnet\n"), std::string::npos);
  EXPECT_NE(socket.find("\nService=orvandiq-server.service\n"), std::string::npos);
  // The folders its options name are the ones systemd makes for it.
  EXPECT_NE(service.find("--folder=/var/lib/orvandiq "), std::string::npos);
  EXPECT_NE(service.find("--bulletins=/var/lib/orvandiq/bulletins/"), std::string::npos);
  EXPECT_NE(service.find("\nStateDirectory=orvandiq orvandiq/bulletins\n"), std::string::npos);
  EXPECT_NE(service.find("--log=/var/log/orvandiq/"), std::string::npos);
  EXPECT_NE(service.find("\nLogsDirectory=orvandiq\n"), std::string::npos);
}

}  // namespace
