// A stand-in for the programs the launcher starts. It is copied under the
// name of the program it replaces; MLV_STUB_<NAME> (the upper-cased file name
// without suffix) says what it does, items separated by ';':
//   sleep=MS        wait first
//   print=TEXT      write TEXT and a line feed to standard output
//   err=TEXT        the same to standard error
//   args            write each argument after the program name, hex-encoded, one a line
//   env=NAME        write "NAME=" and the variable's value hex-encoded ("NAME unset" when unset)
//   out=PATH        send what args and env write to PATH instead of standard output
//   append=PATH     add the line "ran" to PATH (counts the runs)
//   map=TITLE       write a disc map with that title line where --extract-disc-map= points
//   stdin           write "stdin=<n>" with the bytes standard input gives
//   cwd             write "cwd=" and the working folder hex-encoded
//   exit=N          end with exit code N (default 0)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"

namespace {

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

std::string stem_of(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::command_line_arguments(argc, argv);
  const std::string var = "MLV_STUB_" + stem_of(args.empty() ? "stub" : args[0]);
  const std::string spec = platform::get_env(var.c_str()).value_or("");
  std::vector<std::string> items;
  for (std::size_t at = 0; at <= spec.size();) {
    std::size_t end = spec.find(';', at);
    if (end == std::string::npos) end = spec.size();
    if (end > at) items.push_back(spec.substr(at, end - at));
    at = end + 1;
  }
  std::string report;
  std::string out_path;
  int code = 0;
  for (const std::string& item : items) {
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (key == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str())));
    } else if (key == "print") {
      std::printf("%s\n", value.c_str());
      std::fflush(stdout);
    } else if (key == "err") {
      std::fprintf(stderr, "%s\n", value.c_str());
      std::fflush(stderr);
    } else if (key == "args") {
      for (std::size_t i = 1; i < args.size(); ++i) report += hex(args[i]) + "\n";
    } else if (key == "env") {
      const auto v = platform::get_env(value.c_str());
      report += v ? value + "=" + hex(*v) + "\n" : value + " unset\n";
    } else if (key == "out") {
      out_path = value;
    } else if (key == "stdin") {
      std::size_t n = 0;
      while (std::fgetc(stdin) != EOF) ++n;
      report += "stdin=" + std::to_string(n) + "\n";
    } else if (key == "append") {
      if (std::FILE* f = platform::open_file(value, "ab")) {
        std::fputs("ran\n", f);
        std::fclose(f);
      }
    } else if (key == "cwd") {
      report += "cwd=" + hex(platform::current_directory()) + "\n";
    } else if (key == "map") {
      for (const std::string& a : args)
        if (a.rfind("--extract-disc-map=", 0) == 0) {
          std::FILE* f = platform::open_file(a.substr(19), "wb");
          if (f) {
            std::fprintf(f, "MLV_DISC_MAP_V2\r\nimage=x\r\ntitle=%s\r\ntrack_count=0\r\n", value.c_str());
            std::fclose(f);
          }
        }
    } else if (key == "exit") {
      code = std::atoi(value.c_str());
    }
  }
  if (!out_path.empty()) {
    std::FILE* f = platform::open_file(out_path, "wb");
    if (f) {
      std::fwrite(report.data(), 1, report.size(), f);
      std::fclose(f);
    }
  } else {
    std::fwrite(report.data(), 1, report.size(), stdout);
  }
  return code;
}
