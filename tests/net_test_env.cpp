// Linked into every test program: before any test runs, the modems' relays
// may only reach loopback and the ISP hands out a loopback DNS server, so
// nothing a test sends leaves the host. Tests that check the settings
// themselves set them with ScopedEnv.
#include "platform/env.h"

namespace {

const bool kNetTestEnv = [] {
  platform::set_env("MLV_NETWORK_ALLOW", "127.0.0.0/8");
  platform::set_env("MLV_NETWORK_DNS", "127.0.0.1,127.0.0.1");
  return true;
}();

}  // namespace
