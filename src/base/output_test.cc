#include "base/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/platform.h"

namespace ulvas {
namespace {

// Each test works in a fresh temporary directory and leaves no log open.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_platform::make_temporary_directory("ulvas-output");
    close_run_log();
    set_command_line_words({"prog", "--log", "x.log"});
  }
  void TearDown() override {
    close_run_log();
    set_command_line_words({});
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string get(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return test_platform::as_compared(file, s.str());
  }
  // Sends one message down each route.
  static void write_each_route() {
    to_console_and_log("both %d\n", 1);
    to_log_or_console("either %s\n", "x");
    to_log_only("log %b\n", true);
  }
  std::string dir_;
};

TEST_F(OutputTest, WithoutALogOnlyTheConsoleRoutesPrint) {
  testing::internal::CaptureStdout();
  write_each_route();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "both 1\neither x\n");
}

TEST_F(OutputTest, WithALogEachRouteGoesWhereItShould) {
  testing::internal::CaptureStdout();
  open_run_log(path("x.log"));
  write_each_route();
  close_run_log();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "both 1\n");
  EXPECT_EQ(get(path("x.log")),
            "Ulvas v 79 Log\n\n prog --log x.log\nboth 1\neither x\nlog true\n");
  EXPECT_EQ(run_log_name(), path("x.log"));
  EXPECT_FALSE(run_log_is_open());
}

// A log that cannot be opened only warns, on the console alone and with no
// line end, and an open log stays in use.
TEST_F(OutputTest, UnopenableLogWarnsAndKeepsTheOpenOne) {
  testing::internal::CaptureStdout();
  open_run_log(path("a.log"));
  open_run_log(path("missing/b.log"));
  to_log_or_console("kept\n");
  close_run_log();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: unable to open log file [" + path("missing/b.log") +
                "]: Sys_error(\"" + path("missing/b.log") + ": No such file or directory\")");
  EXPECT_EQ(get(path("a.log")), "Ulvas v 79 Log\n\n prog --log x.log\nkept\n");
  EXPECT_EQ(run_log_name(), path("a.log"));
}

// A requested log is made only when it is opened; what it received while it
// waited follows its header, each request in turn.
TEST_F(OutputTest, RequestedLogsAreMadeOnlyWhenOpened) {
  testing::internal::CaptureStdout();
  request_run_log(path("a.log"));
  write_each_route();
  request_run_log(path("b.log"));
  to_log_or_console("second\n");
  EXPECT_FALSE(std::filesystem::exists(path("a.log")));
  EXPECT_FALSE(run_log_is_open());
  open_requested_run_log();
  to_log_only("opened\n");
  close_run_log();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "both 1\n");
  const std::string header = "Ulvas v 79 Log\n\n prog --log x.log\n";
  EXPECT_EQ(get(path("a.log")), header + "both 1\neither x\nlog true\n");
  EXPECT_EQ(get(path("b.log")), header + "second\nopened\n");
}

}  // namespace
}  // namespace ulvas
