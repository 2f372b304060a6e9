// The built-in modem against an independent PPP peer: scapy builds the
// guest's frames (peer/ppp_peer.py), they go in through register 0x10, and
// everything read back from register 0x00 is parsed and checked by scapy.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "modem_test_util.h"
#include "platform/process.h"

namespace {

using namespace modemtest;

// Takes two digits at a time, so an odd last character is dropped: "7e0" gives the single byte
// 0x7E. std::stoi throws when a pair does not start with a hex digit, which fails the test.
Bytes from_hex(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<u8>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

std::string to_hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (u8 v : b) {
    s.push_back(digits[v >> 4]);
    s.push_back(digits[v & 15]);
  }
  return s;
}

TEST(BuiltinModemPeer, ScapyFramesGetCheckedAnswers) {
#ifndef MLV_PEER_PYTHON
  GTEST_SKIP() << "no python3 with scapy (python3-scapy, scripts/deps)";
#else
  // Set before make_runtime, so the runtime is created with the DNS override in place.
  ScopedEnv env("MLV_NETWORK_DNS", "127.0.0.1,127.0.0.1");
  EchoServer server(0x7F1A0701u, false);  // 127.26.7.1
  const std::string dir = testing::TempDir();
  const std::string in = dir + "/mlv_peer_in.txt", out = dir + "/mlv_peer_out.txt";
  const std::string port = std::to_string(server.port());
  platform::ProcessResult r = platform::run_process({MLV_PEER_PYTHON, MLV_PEER_SCRIPT, "build", in, port}, "");
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exit_code, 0) << r.output;

  auto rt = make_runtime();
  connect(*rt);
  std::ifstream frames(in);
  std::string line;
  Bytes answers;
  int sent = 0;
  while (std::getline(frames, line)) {
    if (line.empty()) continue;
    // Draining after each frame keeps the answers in the order of the requests; joined, they form
    // one byte stream for the check step.
    send_line(*rt, from_hex(line));
    const Bytes a = drain(*rt);
    answers.insert(answers.end(), a.begin(), a.end());
    ++sent;
  }
  // Without this count a build step that wrote too few frames could go unnoticed here.
  EXPECT_EQ(sent, 5);
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the check process opens it.
  std::ofstream(out) << to_hex(answers) << "\n";
  r = platform::run_process({MLV_PEER_PYTHON, MLV_PEER_SCRIPT, "check", out, port}, "");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[peer] ok"), std::string::npos) << r.output;
#endif
}

}  // namespace
