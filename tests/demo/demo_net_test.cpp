// The demo's modem exchange down the launch road, on both modems: the
// network plug-in's chip (bin/plugins) and the built-in modem's virtual ISP
// (an empty plug-in folder). The test's servers answer the name and echo
// the bytes, or answer in the ways the demo must report and get past.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "demo_net_checks.h"
#include "demo_road.h"
#include "test_env.h"

namespace {

using namespace demo_road;

enum class Modem { Chip, BuiltIn };

const char* modem_name(Modem m) { return m == Modem::Chip ? "Chip" : "BuiltIn"; }

void PrintTo(Modem m, std::ostream* os) { *os << modem_name(m); }

// One launch with the ISP's name server set to the servers' own.
Road run_with_servers(const DemoNetServers& s, Modem modem, const std::string& name) {
  ScopedEnv env;
  env.set("MLV_NETWORK_DNS", dotted(s.dns_address()));
  env.set("MLV_NETWORK_ALLOW", "127.0.0.0/8");
  if (modem == Modem::Chip) return run_road(kOut + "/demo.iso", name);
  const fs::path none = fs::path(testing::TempDir()) / ("mlv_demo_net_no_plugins_" + name);
  fs::create_directories(none);
  return run_road(kOut + "/demo.iso", name, true, false, nullptr, {}, none.string());
}

// Which modem carried the run, from the log.
void expect_modem(const Road& r, Modem modem) {
  const std::string out = strip_cr(r.run.output);
  const bool chip = out.find("[MODEM] DIALING -> RINGING") != std::string::npos;
  const bool builtin = out.find("[MODEM] dialing virtual ISP") != std::string::npos;
  EXPECT_EQ(chip, modem == Modem::Chip) << out;
  EXPECT_EQ(builtin, modem == Modem::BuiltIn) << out;
}

#define ASSERT_SERVERS_STARTED(s) ASSERT_TRUE((s).started()) << (s).error()

class DemoNet : public testing::TestWithParam<Modem> {};

TEST_P(DemoNet, LooksTheNameUpAndTheBytesComeBack) {
  DemoNetServers servers;
  ASSERT_SERVERS_STARTED(servers);
  const Road r = run_with_servers(servers, GetParam(), std::string("net_") + modem_name(GetParam()));
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  expect_modem(r, GetParam());
  expect_net_exchange(r, servers);
}

INSTANTIATE_TEST_SUITE_P(Modems, DemoNet, testing::Values(Modem::Chip, Modem::BuiltIn),
                         [](const testing::TestParamInfo<Modem>& i) { return std::string(modem_name(i.param)); });

// What the servers do instead, and the line the demo prints for it; it goes
// on to the end either way. Each case runs on one of the two modems. The
// guest program's answers to trouble are the same on both builds, so the
// Windows build, where each road costs several seconds of Wine, runs only
// the exchange above.
#if !MLV_TEST_LOOPBACK_ONLY
struct Trouble {
  const char* name;
  Modem modem;
  DemoNetServers::Dns dns;
  DemoNetServers::Echo echo;
};

void PrintTo(const Trouble& t, std::ostream* os) { *os << t.name; }

std::string last_line(const Trouble& t, const DemoNetServers& s) {
  const std::string to = dotted(s.echo_address()) + " port " + std::to_string(DEMO_NET_ECHO_PORT);
  switch (t.dns) {
    case DemoNetServers::Dns::Silent:
      return std::string("[DEMO] net: no answer from the name server for ") + DEMO_NET_NAME;
    case DemoNetServers::Dns::NoAddress:
      return std::string("[DEMO] net: the name server has no address for ") + DEMO_NET_NAME;
    case DemoNetServers::Dns::Answer: break;
  }
  if (t.echo == DemoNetServers::Echo::Silent) return "[DEMO] net: no echo from " + to;
  return "[DEMO] net: " + std::to_string(kNetMessage.size()) + " bytes to " + to + " came back as " +
         std::to_string(kNetMessage.size()) + " other bytes";
}

class DemoNetTrouble : public testing::TestWithParam<Trouble> {};

TEST_P(DemoNetTrouble, IsReportedAndTheDemoGoesOn) {
  const Trouble& t = GetParam();
  DemoNetServers servers(t.dns, t.echo);
  ASSERT_SERVERS_STARTED(servers);
  const Road r = run_with_servers(servers, t.modem, std::string("net_trouble_") + t.name);
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  expect_modem(r, t.modem);
  std::vector<std::string> want = {"[DEMO] modem: connected, PPP up"};
  if (t.dns == DemoNetServers::Dns::Answer)
    want.push_back("[DEMO] net: " + std::string(DEMO_NET_NAME) + " is " + dotted(servers.echo_address()));
  want.push_back(last_line(t, servers));
  EXPECT_EQ(net_lines(r.run.output), want) << r.run.output;
  EXPECT_EQ(servers.queries(), std::vector<std::string>{DEMO_NET_NAME});
  // the echo server hears from the demo only when the name had its address
  const std::vector<std::string> echoed = servers.echoed();
  EXPECT_EQ(echoed.size(), t.dns == DemoNetServers::Dns::Answer ? 1u : 0u);
  if (!echoed.empty()) EXPECT_EQ(echoed[0], kNetMessage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoNetTrouble,
    testing::Values(Trouble{"SilentNameServer", Modem::Chip, DemoNetServers::Dns::Silent, DemoNetServers::Echo::Same},
                    Trouble{"NoAddress", Modem::BuiltIn, DemoNetServers::Dns::NoAddress, DemoNetServers::Echo::Same},
                    Trouble{"ReversedEcho", Modem::Chip, DemoNetServers::Dns::Answer, DemoNetServers::Echo::Reversed},
                    Trouble{"SilentEcho", Modem::BuiltIn, DemoNetServers::Dns::Answer, DemoNetServers::Echo::Silent}),
    [](const testing::TestParamInfo<Trouble>& i) { return std::string(i.param.name); });
#endif

}  // namespace
