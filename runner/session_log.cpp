/*
 * Copies what is written to std::cout and std::cerr into a log file while a SessionLog lives, by
 * swapping each stream's buffer for a tee. A tee passes characters on to the saved console buffer
 * and to the file's buffer. The constructor claims a path, opens it and installs the tees, but
 * leaves the streams alone if the open fails. A global pointer lets the static flush reach the
 * live log.
 */
#include "runner/session_log.h"

#include <atomic>
#include <ctime>
#include <iostream>

#include "platform/file.h"

namespace hollisend {
namespace {

std::atomic<SessionLog*> g_active{nullptr};

std::string local_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (const std::tm* p = std::localtime(&now)) tm = *p;
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

MLVSessionTeeBuf::int_type MLVSessionTeeBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return 0;
  const char c = traits_type::to_char_type(ch);
  if (before_) before_->pubsync();
  if (console_ && traits_type::eq_int_type(console_->sputc(c), traits_type::eof())) return traits_type::eof();
  if (file_ && traits_type::eq_int_type(file_->sputc(c), traits_type::eof())) return traits_type::eof();
  return ch;
}

std::streamsize MLVSessionTeeBuf::xsputn(const char* s, std::streamsize n) {
  if (before_) before_->pubsync();
  const std::streamsize a = console_ ? console_->sputn(s, n) : n;
  const std::streamsize b = file_ ? file_->sputn(s, n) : n;
  // A missing sink counts as having taken all n, so the shorter real write decides: console 10 and
  // file 7 of 10 returns 7.
  return a < b ? a : b;
}

int MLVSessionTeeBuf::sync() {
  const int a = console_ ? console_->pubsync() : 0;
  const int b = file_ ? file_->pubsync() : 0;
  return (a == -1 || b == -1) ? -1 : 0;
}

std::string session_log_path() {
  const bool have_dir = platform::make_directories("logs") && platform::is_directory("logs");
  const std::string stem = std::string(have_dir ? "logs/" : "") + "Maltavane_v0.1.1_session_" + local_time_stamp();
  std::string path = stem + ".log";
  // The name is claimed by creating the file, so two runs started in the
  // same second never share one log.
  for (int n = 2; n < 10000; ++n) {
    if (platform::create_new_file(path) != platform::CreateNew::exists) break;
    path = stem + "-" + std::to_string(n) + ".log";
  }
  return path;
}

// Members initialise in declaration order: the path before the file, and both before the tees that
// point at their buffers.
SessionLog::SessionLog()
    : path_(session_log_path()),
      file_(path_, std::ios::out | std::ios::trunc),
      saved_out_(std::cout.rdbuf()),
      saved_err_(std::cerr.rdbuf()),
      out_tee_(saved_out_, file_.is_open() ? file_.rdbuf() : nullptr),
      err_tee_(saved_err_, file_.is_open() ? file_.rdbuf() : nullptr, saved_out_) {
  if (file_.is_open()) {
    std::cout.rdbuf(&out_tee_);
    std::cerr.rdbuf(&err_tee_);
    g_active.store(this);
  }
}

SessionLog::~SessionLog() {
  if (g_active.load() == this) g_active.store(nullptr);
  std::cout.flush();
  std::cerr.flush();
  // The standard streams outlive this object, so they must get their own buffers back before the
  // tee members are destroyed.
  std::cout.rdbuf(saved_out_);
  std::cerr.rdbuf(saved_err_);
  if (!file_.fail()) file_.flush();
}

void SessionLog::flush_active() {
  std::cout.flush();
  std::cerr.flush();
  if (SessionLog* log = g_active.load()) {
    if (!log->file_.fail()) log->file_.flush();
  }
}

}  // namespace hollisend
