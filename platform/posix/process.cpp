/*
 * Runs child programs by fork and exec, either to the end with their output captured or detached
 * behind a DetachedChild. run_hidden and start_detached share spawn, which reports a failed exec
 * to the parent; run_process forks by itself and shows such a failure as exit code 127. Captured
 * output is read to its end before the child is reaped, because a child blocked on a full pipe
 * would never exit. The program name is used as a path, without a PATH search.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"

extern char** environ;

namespace platform {

ProcessResult run_process(const std::vector<std::string>& args, const std::string& cwd) {
  ProcessResult r;
  if (args.empty()) return r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  // The pointers borrow from args, and the array is built before fork because allocating in the
  // child can deadlock if another thread held the heap lock.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent's write end must go, or the read loop would never see the end of the output.
  close(fds[1]);
  r.started = true;
  char buf[4096];
  // The end comes when the last holder of the write end closes it, which includes any grandchild
  // that inherited it.
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

namespace {

// Starts a child with stdin on the null device and stdout/stderr on out_fd
// (the null device when -1). Reports exec failures through a close-on-exec
// pipe, so "not started" carries the system's reason.
pid_t spawn(const std::vector<std::string>& args, const ChildOptions& o, int out_fd, std::string* error) {
  if (args.empty()) {
    if (error) *error = "no program given";
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // env owns the strings that envp points to, so it must live until the exec.
  const std::vector<std::string> env = merge_environment(environment_entries(), o.env);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  // A successful exec closes the write end, so the parent reads 0 bytes; a failed chdir or exec
  // sends its errno as one int.
  int report[2];
  if (null_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    if (null_fd >= 0) close(null_fd);
    return -1;
  }
  const int out = out_fd >= 0 ? out_fd : null_fd;
  const pid_t pid = fork();
  if (pid == 0) {
    // Copies made by dup2 do not carry close-on-exec, so the new streams survive the exec while
    // the original descriptors close.
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(out, 2);
    int err = 0;
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) err = errno;
    if (!err) {
      execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  // Saved now, since the close calls below may change errno.
  const int fork_errno = errno;
  close(null_fd);
  // Without this close, the read below would wait forever after a successful exec.
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    if (error) *error = std::strerror(fork_errno);
    return -1;
  }
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // A whole int means the program never ran; the child is reaped here because the caller gets no
  // pid to do it with.
  if (n == static_cast<ssize_t>(sizeof err)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (error) *error = std::strerror(err);
    return -1;
  }
  return pid;
}

// Folds both endings into one number as shells do: exit 3 gives 3, death by signal 9 gives 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A pid can be reaped just once, so code_ keeps the result. Once it is set, no method touches pid_
// again, as the system may have given that number to another process.
class PosixChild final : public DetachedChild {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    // An ended child is reaped here; one still running is left to itself (it
    // is re-parented when this process ends).
    if (!code_) waitpid(pid_, nullptr, WNOHANG);
  }
  // Polls about every 5 ms until the deadline; ms of 0 checks once. nullopt means still running.
  std::optional<int> wait_for(std::uint32_t ms) override {
    if (code_) return code_;
    const std::uint64_t end = steady_ns() + static_cast<std::uint64_t>(ms) * 1000000ull;
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) return code_ = exit_code_of(status);
      // Any other failure, such as the child having been reaped elsewhere, is stored as -1 and is
      // final.
      if (r < 0 && errno != EINTR) return code_ = -1;
      if (steady_ns() >= end) return std::nullopt;
      sleep_ns(5000000);
    }
  }
  int wait() override {
    if (code_) return *code_;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    return *(code_ = r == pid_ ? exit_code_of(status) : -1);
  }
  // Does not reap or set code_; wait or wait_for must still collect the child.
  bool kill() override { return !code_ && ::kill(pid_, SIGKILL) == 0; }

 private:
  pid_t pid_;
  std::optional<int> code_;
};

}  // namespace

ProcessResult run_hidden(const std::vector<std::string>& args, const ChildOptions& options, CancelToken* cancel) {
  ProcessResult r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    r.error = std::strerror(errno);
    return r;
  }
  const pid_t pid = spawn(args, options, fds[1], &r.error);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return r;
  }
  r.started = true;
  // The callback lets a cancel from elsewhere end the child, which also ends the read loop below.
  // If watch does not accept it, the child is killed at once.
  if (cancel && !cancel->watch([pid] { kill(pid, SIGKILL); })) kill(pid, SIGKILL);
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0)
      r.output.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  close(fds[0]);
  if (cancel) {
    // waited for without reaping it, so the token never signals a reused pid
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    cancel->unwatch();
    r.cancelled = cancel->cancelled();
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::unique_ptr<DetachedChild> start_detached(const std::vector<std::string>& args, const ChildOptions& options,
                                              std::string* error) {
  const pid_t pid = spawn(args, options, -1, error);
  if (pid < 0) return nullptr;
  return std::make_unique<PosixChild>(pid);
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

// readlink adds no terminator, so the string is built from n. "/opt/app/tool" gives "/opt/app",
// and an unreadable link gives ".".
std::string executable_dir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

const char* executable_suffix() { return ""; }

}  // namespace platform
