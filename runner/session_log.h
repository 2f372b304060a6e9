// The session log: every character written to standard output or standard
// error during a run, copied into logs/Maltavane_v0.1.1_session_<time>.log.
// Each stream keeps its own console channel; the file holds both, in the
// order they were written.
#pragma once
#include <fstream>
#include <iosfwd>
#include <streambuf>
#include <string>

namespace hollisend {

// A stream buffer without a buffer area of its own: every character goes to
// the console buffer and to the file buffer. One per stream, the file
// buffer shared. The error stream's tee first syncs the output console
// (`before`), so a console that shows both channels together shows them in
// the order the file holds them.
class MLVSessionTeeBuf : public std::streambuf {
 public:
  MLVSessionTeeBuf(std::streambuf* console, std::streambuf* file, std::streambuf* before = nullptr)
      : console_(console), file_(file), before_(before) {}
  ~MLVSessionTeeBuf() override = default;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::streambuf* console_;
  std::streambuf* file_;
  std::streambuf* before_;
};

// The log path for a run started now. Names are unique within this working
// folder: a run that starts in the same second as an earlier one gets the
// next free "-2", "-3", ... suffix instead of truncating the earlier log.
std::string session_log_path();

class SessionLog {
 public:
  SessionLog();
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return path_; }

  // Flushes both streams and the file; safe to call from the fatal-fault
  // filter, where no destructor will run.
  static void flush_active();

 private:
  std::string path_;
  std::ofstream file_;
  std::streambuf* saved_out_;
  std::streambuf* saved_err_;
  MLVSessionTeeBuf out_tee_;
  MLVSessionTeeBuf err_tee_;
};

}  // namespace hollisend
