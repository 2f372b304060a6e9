// Children started the launcher's way: hidden, standard input empty, output
// merged in order, an environment of their own, waited for or left running;
// and the command-line quoting rule, checked against the splitting rule of
// the Windows C runtime and against what a real child receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/process.h"
#include "test_env.h"

namespace {

// CommandLineToArgvW's splitting of the arguments after the program name.
std::vector<std::string> split_like_windows(const std::string& cmd) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = cmd.size();
  for (;;) {
    while (i < n && (cmd[i] == ' ' || cmd[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (cmd[i] != ' ' && cmd[i] != '\t'))) {
      std::size_t slashes = 0;
      while (i < n && cmd[i] == '\\') ++slashes, ++i;
      // Backslashes are special only when a quote follows the run. Each pair then yields one
      // backslash, and an odd one left over makes the quote literal: three backslashes and a quote
      // give one backslash and a quote character.
      if (i < n && cmd[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg.push_back('"');
          ++i;
        } else if (quoted && i + 1 < n && cmd[i + 1] == '"') {
          arg.push_back('"');  // "" inside quotes is one quote
          i += 2;
        } else {
          // A bare quote only switches quoting on or off and adds no character, so quoted and
          // unquoted pieces can join into one argument.
          quoted = !quoted;
          ++i;
        }
      } else {
        // No quote follows, so the whole run is kept as it is. The test is repeated because the
        // run may have ended at a separator, which must close the argument rather than join it.
        arg.append(slashes, '\\');
        if (i < n && (quoted || (cmd[i] != ' ' && cmd[i] != '\t'))) arg.push_back(cmd[i++]);
      }
    }
    // Pushed even when empty, so a pair of quotes standing alone comes back as an empty argument
    // instead of vanishing.
    out.push_back(arg);
  }
  return out;
}

// These strain the rule where it is easiest to break: backslashes before a quote or at the end,
// empty text, leading and trailing blanks, and non-ASCII bytes.
const std::vector<std::string> kHardArgs = {
    "plain",
    "with space",
    "",
    "tab\there",
    "quote\"inside",
    "\"",
    "trail\\",
    "trail space\\",
    "two\\\\",
    "\\\"mixed\\\\\"",
    "C:\\Program Files\\x\\",
    "Größe 日本語",
    "a b \" c \\\" d",
    "--extract-ip=C:\\a b\\IP.BIN",
    "\\\\server\\share\\",
    " lead",
    "end ",
};

TEST(ChildProcess, QuotingRoundTripsThroughTheSplittingRule) {
  EXPECT_EQ(platform::quote_argument("plain"), "plain");
  EXPECT_EQ(platform::quote_argument(""), "\"\"");
  EXPECT_EQ(platform::quote_argument("a b"), "\"a b\"");
  EXPECT_EQ(platform::quote_argument("a\\b"), "a\\b");
  // The closing quote would be escaped by a single trailing backslash, so it is doubled. The
  // unquoted case above leaves its backslash alone.
  EXPECT_EQ(platform::quote_argument("a b\\"), "\"a b\\\\\"");
  EXPECT_EQ(platform::quote_argument("x\"y"), "\"x\\\"y\"");
  EXPECT_EQ(split_like_windows(platform::join_command_line(kHardArgs)), kHardArgs);
  // Repeating each argument alone names the one that fails.
  for (const std::string& a : kHardArgs)
    EXPECT_EQ(split_like_windows(platform::quote_argument(a)), std::vector<std::string>{a}) << a;
}

TEST(ChildProcess, EnvironmentMergeReplacesByNameWithoutCase) {
  const std::vector<std::string> inherited = {"PATH=/bin", "mlv_fpu_mode=exact", "HOME=/h", "=C:=C:\\", "A=1"};
  // Inherited entries whose names are overridden drop out, and the new ones follow the survivors.
  // Two overrides that differ only in case count as one name and the later wins, so A=1 and a=2
  // both give way to A=3. The entry beginning with an equals sign must pass through unchanged.
  const auto merged = platform::merge_environment(inherited, {{"MLV_FPU_MODE", "superblock"}, {"a", "2"}, {"A", "3"}});
  EXPECT_EQ(merged, (std::vector<std::string>{"PATH=/bin", "HOME=/h", "=C:=C:\\", "MLV_FPU_MODE=superblock", "A=3"}));
}

// Iterating as unsigned char keeps bytes above 0x7F from becoming negative table indexes.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) h += std::string{d[c >> 4], d[c & 15]};
  return h;
}

// Dropping carriage returns lets one expected text match both line-ending styles.
std::string strip_cr(std::string s) {
  std::string o;
  for (char c : s)
    if (c != '\r') o.push_back(c);
  return o;
}

TEST(ChildProcess, ArgumentsArriveIdentical) {
  ScopedEnv env("MLV_STUB_LAUNCHER_STUB", "args");
  std::vector<std::string> args = {MLV_LAUNCHER_STUB};
  args.insert(args.end(), kHardArgs.begin(), kHardArgs.end());
  const platform::ProcessResult r = platform::run_hidden(args, {});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0);
  std::string want;
  // An empty argument still contributes a blank line, so losing it would show up as a difference.
  for (const std::string& a : kHardArgs) want += hex(a) + "\n";
  EXPECT_EQ(strip_cr(r.output), want);
}

TEST(ChildProcess, HiddenChildSeesNullInputMergedOutputAndItsEnvironment) {
  // The err step sits between two prints, so the expected order holds only if both output streams
  // are merged as written.
  ScopedEnv env("MLV_STUB_LAUNCHER_STUB",
                "print=one;err=two;print=three;stdin;env=MLV_FPU_MODE;env=MLV_NEW;cwd;exit=4");
  env.set("MLV_FPU_MODE", "exact");
  std::string dir = platform::parent_directory(MLV_LAUNCHER_STUB);
  // The child's directory is compared as exact text, so separators are put in the platform's form
  // first.
  for (char& c : dir)
    if (c == '/') c = platform::path_separator()[0];
  platform::ChildOptions o;
  o.cwd = dir;
  o.env = {{"MLV_FPU_MODE", "superblock"}, {"MLV_NEW", "x y"}};
  const platform::ProcessResult r = platform::run_hidden({MLV_LAUNCHER_STUB}, o);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(strip_cr(r.output), "one\ntwo\nthree\nstdin=0\nMLV_FPU_MODE=" + hex("superblock") +
                                    "\nMLV_NEW=" + hex("x y") + "\ncwd=" + hex(dir) + "\n");
  // this process keeps its own value
  EXPECT_EQ(platform::get_env("MLV_FPU_MODE"), "exact");
}

TEST(ChildProcess, ProgramThatCannotStartSaysWhy) {
  const platform::ProcessResult r = platform::run_hidden({std::string(MLV_LAUNCHER_STUB) + ".missing"}, {});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  std::string error;
  EXPECT_EQ(platform::start_detached({std::string(MLV_LAUNCHER_STUB) + ".missing"}, {}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(ChildProcess, DetachedChildIsWatchedThenWaitedFor) {
  platform::ChildOptions o;
  o.env = {{"MLV_STUB_LAUNCHER_STUB", "sleep=600;print=unseen;exit=7"}};
  std::string error;
  auto child = platform::start_detached({MLV_LAUNCHER_STUB}, o, &error);
  ASSERT_NE(child, nullptr) << error;
  // A zero timeout only polls, and the child's sleep step keeps it running, so there is no exit
  // code yet.
  EXPECT_EQ(child->wait_for(0), std::nullopt);
  EXPECT_EQ(child->wait(), 7);
  // The exit code stays available after wait() has collected it.
  EXPECT_EQ(child->wait_for(0), 7);
  o.env = {{"MLV_STUB_LAUNCHER_STUB", "exit=3"}};
  child = platform::start_detached({MLV_LAUNCHER_STUB}, o, &error);
  ASSERT_NE(child, nullptr) << error;
  EXPECT_EQ(child->wait_for(5000), 3);
}

}  // namespace
