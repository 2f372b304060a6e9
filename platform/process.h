// Running a program as a child process and collecting what it prints.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
  bool started = false;
  int exit_code = -1;  // the program's exit code; -1 when it was ended by a signal
  int signal = 0;      // the signal that ended it (0 when none)
  std::string output;  // standard output and standard error, in the order written
};

// Runs args[0] with the other arguments in folder cwd (empty: this process's)
// and waits for it. The environment is this process's.
ProcessResult run_process(const std::vector<std::string>& args, const std::string& cwd);

// The folder of the running program, and the file suffix of programs (".exe" or "").
std::string executable_dir();
const char* executable_suffix();

}  // namespace platform
