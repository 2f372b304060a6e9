// Running the disc tools and the host's ISO tools as processes (native builds).
#pragma once
#if MLV_PROCESS_TESTS
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tools/disc_common/disc_test_files.h"

namespace disc_test {

inline int shell(const std::string& cmd) {
  const int s = std::system(cmd.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

inline bool have_tool(const char* name) { return shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string tool_path(const char* name) { return std::string(MLV_TOOL_DIR) + "/" + name; }

struct ProcessRun {
  int code = -1;
  std::string out, err;
};

// Runs cmd (already quoted) with stdout and stderr captured in dir.
inline ProcessRun run_captured(const std::string& dir, const std::string& cmd) {
  ProcessRun r;
  r.code = shell("(" + cmd + ") >" + quote(dir + "/stdout.txt") + " 2>" + quote(dir + "/stderr.txt"));
  r.out = read_text(dir + "/stdout.txt");
  r.err = read_text(dir + "/stderr.txt");
  return r;
}

}  // namespace disc_test
#endif
