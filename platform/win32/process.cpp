/*
 * Starts child processes with CreateProcessW and returns their output, or an object to wait on for
 * detached ones. run_process and run_hidden make a pipe, start the child with stdout and stderr on
 * its write end, close their own copy of that end and let collect read to the end and take the
 * exit code. That close has to come before the reading: while the parent holds a write end, the
 * pipe never reports its end. start_detached sends the output to NUL and gives the process handle
 * to a Win32Child.
 */
#include "platform/process.h"

#include <windows.h>

#include "platform/win32/utf.h"

namespace platform {
namespace {

HANDLE open_null() {
  // The TRUE makes the handle inheritable; without it the child could not use NUL as a standard
  // handle.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                     nullptr);
}

// The environment block: sorted is not required by CreateProcessW; NUL
// separated UTF-16 entries ended by a second NUL.
std::wstring environment_block(const ChildOptions& o) {
  // Entries A=1 and B=2 give A=1, NUL, B=2, NUL and then the final NUL.
  std::wstring block;
  for (const std::string& e : merge_environment(environment_entries(), o.env)) {
    block += win32::widen(e);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Starts a child with stdin on NUL and stdout/stderr on out (NUL when null).
bool spawn(const std::vector<std::string>& args, const ChildOptions& o, HANDLE out, PROCESS_INFORMATION& pi,
           std::string* error) {
  if (args.empty()) {
    if (error) *error = "no program given";
    return false;
  }
  HANDLE null = open_null();
  if (null == INVALID_HANDLE_VALUE) {
    if (error) *error = win32::system_error_text(GetLastError());
    return false;
  }
  // CreateProcessW may write into the command line, so it needs a writable buffer of its own.
  std::wstring cmd = win32::widen(join_command_line(args));
  std::wstring env = environment_block(o);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | (o.hidden ? STARTF_USESHOWWINDOW : 0);
  si.wShowWindow = SW_HIDE;
  si.hStdInput = null;
  si.hStdOutput = out ? out : null;
  si.hStdError = out ? out : null;
  const std::wstring wcwd = win32::widen(o.cwd);
  // The environment block is UTF-16; without CREATE_UNICODE_ENVIRONMENT it would be read as ANSI
  // text.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (o.hidden ? CREATE_NO_WINDOW : 0);
  const BOOL ok = CreateProcessW(win32::widen(args[0]).c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, env.data(),
                                 o.cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
  // Taken before CloseHandle, which can replace the last error.
  const DWORD err = GetLastError();
  CloseHandle(null);
  if (!ok && error) *error = win32::system_error_text(err);
  return ok != 0;
}

// Owns the process handle. Destroying the object only closes that handle and does not end the
// child.
class Win32Child final : public DetachedChild {
 public:
  explicit Win32Child(HANDLE process) : process_(process) {}
  ~Win32Child() override { CloseHandle(process_); }
  // An empty result means the child was not seen to end within ms; 0 only polls. The handle stays
  // open, so the exit code can be asked for again.
  std::optional<int> wait_for(std::uint32_t ms) override {
    if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  int wait() override { return *wait_for(INFINITE); }
  bool kill() override { return TerminateProcess(process_, 137) != 0; }

 private:
  HANDLE process_;
};

// Reads a started child's merged output to its end, waits for it and takes
// its exit code; closes the pipe's read end and the child's handles. While
// it runs, a cancel token ends it.
void collect(HANDLE read_end, const PROCESS_INFORMATION& pi, ProcessResult& r, CancelToken* cancel = nullptr) {
  r.started = true;
  const HANDLE process = pi.hProcess;
  // A false from watch is taken as a cancel that has already happened, so the child is ended here.
  // Its end of the pipe closes with it, which lets the read loop below finish.
  if (cancel && !cancel->watch([process] { TerminateProcess(process, 1); })) TerminateProcess(process, 1);
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) r.output.append(buf, n);
  CloseHandle(read_end);
  // A child can close its output well before it exits, so the end of the pipe does not yet mean
  // there is an exit code.
  WaitForSingleObject(pi.hProcess, INFINITE);
  // the handle stays open until the token lets go of it
  if (cancel) {
    cancel->unwatch();
    r.cancelled = cancel->cancelled();
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  r.exit_code = static_cast<int>(code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

// The child shares this process's stdin and environment and, when cwd is empty, its current
// directory. If it cannot be started, the result comes back without error text and without collect
// having marked it as started.
ProcessResult run_process(const std::vector<std::string>& args, const std::string& cwd) {
  ProcessResult r;
  if (args.empty()) return r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return r;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  std::wstring cmd = win32::widen(join_command_line(args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  const std::wstring wcwd = win32::widen(cwd);
  const BOOL ok = CreateProcessW(win32::widen(args[0]).c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
  CloseHandle(write_end);
  if (!ok) {
    CloseHandle(read_end);
    return r;
  }
  collect(read_end, pi, r);
  return r;
}

ProcessResult run_hidden(const std::vector<std::string>& args, const ChildOptions& options, CancelToken* cancel) {
  ProcessResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
    r.error = win32::system_error_text(GetLastError());
    return r;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION pi{};
  const bool ok = spawn(args, options, write_end, pi, &r.error);
  CloseHandle(write_end);
  if (!ok) {
    CloseHandle(read_end);
    return r;
  }
  collect(read_end, pi, r, cancel);
  return r;
}

std::unique_ptr<DetachedChild> start_detached(const std::vector<std::string>& args, const ChildOptions& options,
                                              std::string* error) {
  PROCESS_INFORMATION pi{};
  if (!spawn(args, options, nullptr, pi, error)) return nullptr;
  // Waiting and killing need only the process handle; closing the thread handle does not stop the
  // thread.
  CloseHandle(pi.hThread);
  return std::make_unique<Win32Child>(pi.hProcess);
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return out;
  // Each entry ends in a NUL and an empty entry ends the block, so the step is the length plus
  // one: 4 characters for A=1.
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) out.push_back(win32::narrow(p));
  FreeEnvironmentStringsW(block);
  return out;
}

std::string executable_dir() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  // A count equal to the buffer size means the path was cut short, so the current directory is
  // given instead.
  if (n == 0 || n >= std::size(buf)) return ".";
  std::string p = win32::narrow(std::wstring(buf, n));
  const std::size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

const char* executable_suffix() { return ".exe"; }

}  // namespace platform
