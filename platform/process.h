// Running programs as child processes: waited for with what they print, or
// started to live on their own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ProcessResult {
  bool started = false;
  int exit_code = -1;      // the program's exit code; -1 when it was ended by a signal
  int signal = 0;          // the signal that ended it (0 when none)
  std::string output;      // standard output and standard error, in the order written
  std::string error;       // the system's text when it could not be started
  bool cancelled = false;  // ended by its CancelToken (or not started because of it)
};

// Lets another thread end a wait in run_hidden: cancel() ends the child being
// waited for, and every later run_hidden with the token ends its child at once.
class CancelToken {
 public:
  void cancel() {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    if (stop_) stop_();
  }
  bool cancelled() const {
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
  }
  // Runs f unless cancel() came first; a cancel() meanwhile waits for f.
  template <typename F>
  bool unless_cancelled(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return false;
    f();
    return true;
  }
  // For run_hidden: how to end its child while it is watched. False (and stop
  // is not kept) when the token was cancelled already.
  bool watch(std::function<void()> stop) {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return false;
    stop_ = std::move(stop);
    return true;
  }
  void unwatch() {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = nullptr;
  }

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::function<void()> stop_;
};

// Runs args[0] with the other arguments in folder cwd (empty: this process's)
// and waits for it. The environment is this process's.
ProcessResult run_process(const std::vector<std::string>& args, const std::string& cwd);

// How a child is started. Its standard input is always the null device.
struct ChildOptions {
  std::string cwd;  // empty: this process's folder
  // Added to this process's environment; an entry replaces an inherited
  // variable whose name is the same without regard to case.
  std::vector<std::pair<std::string, std::string>> env;
  bool hidden = true;  // Windows: the first window is shown with SW_HIDE
};

// Runs a program as a hidden child with standard output and standard error
// merged into one buffer, and waits for it. A cancel token (when given) ends
// the child early: the result is then marked cancelled.
ProcessResult run_hidden(const std::vector<std::string>& args, const ChildOptions& options,
                         CancelToken* cancel = nullptr);

// A child started and not waited for; its output goes to the null device.
// Dropping the object releases the handle and leaves the program running.
class DetachedChild {
 public:
  virtual ~DetachedChild() = default;
  // Waits at most ms milliseconds; the exit code when it has ended by then.
  virtual std::optional<int> wait_for(std::uint32_t ms) = 0;
  // Waits for its end; its exit code.
  virtual int wait() = 0;
  // Ends it at once, as the system ends a program that is killed (no clean-up
  // of its own runs); false when it cannot be ended or has ended already.
  virtual bool kill() { return false; }
};

// Starts a program; null with the system's text in *error when it cannot be started.
std::unique_ptr<DetachedChild> start_detached(const std::vector<std::string>& args, const ChildOptions& options,
                                              std::string* error);

// The command-line rule of the Windows C runtime and CommandLineToArgvW: an
// argument that is empty or holds a blank, a tab or a double quote is put in
// double quotes; a quote is escaped with a backslash, and the backslashes
// before a quote (also the closing one) are doubled. Other text is kept.
std::string quote_argument(const std::string& arg);
std::string join_command_line(const std::vector<std::string>& args);

// This process's environment as NAME=VALUE entries.
std::vector<std::string> environment_entries();
// The inherited entries followed by the added ones; an added variable removes
// an inherited one of the same name compared without regard to case.
std::vector<std::string> merge_environment(const std::vector<std::string>& inherited,
                                           const std::vector<std::pair<std::string, std::string>>& added);

// The folder of the running program, and the file suffix of programs (".exe" or "").
std::string executable_dir();
const char* executable_suffix();

}  // namespace platform
