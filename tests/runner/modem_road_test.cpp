// The modem program's real road through hollisend: a scapy DNS stub and a
// UDP echo server on loopback (road/modem_road.py), the guest resolving a
// name through the ISP's DNS, echoing, hanging up, redialling and echoing
// again. The script checks the --peek32 result words and the server logs.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

TEST(ModemRoad, GuestResolvesEchoesHangsUpAndRedials) {
#if !defined(MLV_ROAD_PYTHON) || !defined(MLV_MODEM_BIN)
  GTEST_SKIP() << "no python3 with scapy, or no SH-4 cross tools (scripts/deps); under Wine the road is "
                  "modem_road_wine";
#else
  const std::string hollisend = platform::executable_dir() + "/hollisend" + platform::executable_suffix();
  const std::string work = testing::TempDir() + "/mlv_modem_road";
  const platform::ProcessResult r =
      platform::run_process({MLV_ROAD_PYTHON, MLV_ROAD_SCRIPT, hollisend, MLV_MODEM_BIN, work}, "");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[dns] query echo.maltavane.test"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0000 = 0x600D600D"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[road] ok"), std::string::npos) << r.output;
#endif
}

}  // namespace
