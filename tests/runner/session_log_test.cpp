#include "runner/session_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>

#include "runner_test_util.h"

using namespace hollisend;
using runner_test::CaptureConsole;
using runner_test::TempCwd;

namespace {

TEST(SessionLog, NameFormat) {
  TempCwd cwd("log_name");
  const std::string path = session_log_path();
  EXPECT_TRUE(std::regex_match(path, std::regex(R"(logs/Maltavane_v0\.1\.1_session_\d{8}-\d{6}\.log)"))) << path;
  EXPECT_TRUE(std::filesystem::is_directory(cwd.dir() / "logs"));
}

TEST(SessionLog, RunsInTheSameSecondGetTheirOwnFiles) {
  TempCwd cwd("log_same_second");
  const std::string a = session_log_path();
  const std::string b = session_log_path();
  const std::string c = session_log_path();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  // within one second the later names carry a counter after the time stamp
  if (a.substr(0, a.size() - 4) == b.substr(0, b.size() - 6)) {
    EXPECT_TRUE(std::regex_match(b, std::regex(R"(logs/Maltavane_v0\.1\.1_session_\d{8}-\d{6}-2\.log)"))) << b;
  }
}

// Both streams go into the file in the order they were written, and each
// stays on its own channel of the console: a program reading the runner's
// error stream finds its errors there.
TEST(SessionLog, FileHoldsWhatReachedTheConsole) {
  TempCwd cwd("log_tee");
  CaptureConsole console;
  std::streambuf* out_before = std::cout.rdbuf();
  std::streambuf* err_before = std::cerr.rdbuf();
  std::string path;
  {
    SessionLog log;
    ASSERT_TRUE(log.is_open());
    path = log.path();
    std::cout << "line one\n" << 42 << '\n';
    std::cerr << "[ERR] to the error stream\n";
    std::cout.put('x').put('\n');
    std::cerr.put('e').put('\n');
    std::cout.write("block\n", 6);
    std::cerr.write("[ERR] block\n", 12);
    std::cout.flush();
    std::cerr.flush();
  }
  EXPECT_EQ(std::cout.rdbuf(), out_before);
  EXPECT_EQ(std::cerr.rdbuf(), err_before);
  const std::string expected = "line one\n42\n[ERR] to the error stream\nx\ne\nblock\n[ERR] block\n";
  EXPECT_EQ(console.out(), "line one\n42\nx\nblock\n");
  EXPECT_EQ(console.err(), "[ERR] to the error stream\ne\n[ERR] block\n");
  // text mode may write the platform's line ends
  EXPECT_EQ(runner_test::read_lines(cwd.dir() / path), expected);
}

TEST(SessionLog, LogsFileInTheWayWritesToTheWorkingFolder) {
  TempCwd cwd("log_blocked");
  runner_test::write_bytes("logs", {'n', 'o'});
  const std::string path = session_log_path();
  EXPECT_EQ(path.rfind("Maltavane_v0.1.1_session_", 0), 0u) << path;
  EXPECT_TRUE(std::filesystem::exists(cwd.dir() / path));
}

}  // namespace

namespace {

// A console buffer that notes the order of what reaches it and of syncs.
class Journal : public std::streambuf {
 public:
  explicit Journal(std::string& log, char name) : log_(log), name_(name) {}

 protected:
  int_type overflow(int_type ch) override {
    log_ += name_;
    log_ += traits_type::to_char_type(ch);
    return ch;
  }
  int sync() override {
    log_ += name_;
    log_ += '!';
    return 0;
  }

 private:
  std::string& log_;
  char name_;
};

// The error stream's tee syncs the output console before each write, so
// text the output console still holds reaches the screen first.
TEST(SessionLog, TheErrorTeeSyncsTheOutputConsoleFirst) {
  std::string log;
  Journal out(log, 'o'), err(log, 'e');
  std::stringbuf file;
  MLVSessionTeeBuf err_tee(&err, &file, &out);
  std::ostream s(&err_tee);
  s.put('x');
  s.write("yz", 2);
  EXPECT_EQ(log, "o!exo!eyez");
  EXPECT_EQ(file.str(), "xyz");
}

}  // namespace
