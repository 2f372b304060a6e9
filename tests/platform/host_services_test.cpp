// The window and input services: the letterbox rule every host shares,
// and the stand-ins of hosts that lack a service doing what they say.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"

namespace {

// One row of the letterbox table: the client area's width and height, the picture's aspect as
// width over height, and the rectangle expected for them in the order x, y, width, height.
struct LetterboxCase {
  int cw, ch;
  double aspect;
  platform::WindowRect want;
};

}  // namespace

// The larger picture of the wanted aspect that fits is centred. At 1920x1080 and 4:3 the height
// limits it: 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 = 240 on the left. At 800x480 and
// 16:9 the width limits it: 800 * 9 / 16 = 450 high, with 15 above. In the 1x1000 area the height
// of 0.75 becomes 1, and (1000 - 1) / 2 gives y = 499. An area with a zero or negative side yields
// an all-zero rectangle.
TEST(PlatformWindow, LetterboxFitsAndCentres) {
  const LetterboxCase cases[] = {
      {1920, 1080, 4.0 / 3.0, {240, 0, 1440, 1080}},  // pillarbox
      {640, 480, 4.0 / 3.0, {0, 0, 640, 480}},        // exact fit
      {854, 480, 16.0 / 9.0, {0, 0, 853, 480}},       // 853.3 rounds to 853, the odd pixel stays right
      {800, 480, 16.0 / 9.0, {0, 15, 800, 450}},      // letterbox
      {641, 480, 4.0 / 3.0, {0, 0, 640, 480}},        // odd margin rounds toward zero
      {1, 1000, 4.0 / 3.0, {0, 499, 1, 1}},           // never thinner than a pixel
      {0, 480, 4.0 / 3.0, {0, 0, 0, 0}},
      {640, -1, 4.0 / 3.0, {0, 0, 0, 0}},
  };
  for (const LetterboxCase& c : cases) {
    const platform::WindowRect r = platform::letterbox_rect(c.cw, c.ch, c.aspect);
    EXPECT_EQ(r.x, c.want.x) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.y, c.want.y) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.width, c.want.width) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.height, c.want.height) << c.cw << "x" << c.ch;
  }
}

// Runs where the build gives a reason for having no screen window. The same object is used closed,
// after a refused open and after a good one, so a failed open must not spoil the next.
TEST(PlatformWindow, StandInDrawsIntoMemory) {
  const std::string reason = platform::Window::unavailable_reason();
  if (reason.empty()) GTEST_SKIP() << "this host build shows windows";
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  platform::Window w;
  // Before it opens, and for a size that cannot be, there is nothing.
  const std::vector<std::uint32_t> frame(640 * 480, 0xFF101018u);
  EXPECT_FALSE(w.is_open());
  EXPECT_EQ(w.native_handle(), nullptr);
  EXPECT_FALSE(w.present(frame.data(), 640, 480, 640, 4.0 / 3.0));
  EXPECT_FALSE(w.set_title("other"));
  // Both start at -1 so that the zeros below prove that the failed call wrote them.
  int cw = -1, ch = -1;
  EXPECT_FALSE(w.client_size(cw, ch));
  EXPECT_EQ(cw, 0);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(w.client_pixels(), nullptr);
  EXPECT_FALSE(w.open("Maltavane", 0, 480));
  EXPECT_FALSE(w.error().empty());

  ASSERT_TRUE(w.open("Maltavane", 640, 480)) << w.error();
  EXPECT_TRUE(w.is_open());
  EXPECT_NE(w.native_handle(), nullptr);
  EXPECT_TRUE(w.set_title("other"));
  EXPECT_TRUE(w.client_size(cw, ch));
  EXPECT_EQ(cw, 640);
  EXPECT_EQ(ch, 480);
  // The 4:3 rectangle of a 640x480 client is the whole client, so each frame pixel lands on one
  // client pixel and the two pictures can be compared word for word.
  EXPECT_TRUE(w.present(frame.data(), 640, 480, 640, 4.0 / 3.0));
  ASSERT_NE(w.client_pixels(), nullptr);
  EXPECT_EQ(*w.client_pixels(), frame);
  w.pump_messages();
  EXPECT_FALSE(w.close_requested());
}

TEST(PlatformWindow, StandInLetterboxesWithBlackBars) {
  if (platform::Window::unavailable_reason()[0] == '\0') GTEST_SKIP() << "no client picture on this build";
  std::vector<std::uint32_t> frame(640 * 480);
  // Each pixel carries its own position: x stays below 1024 and so fits under y << 10. Row 2,
  // column 5 gives 0xFF000805, and a pixel fetched from the wrong place shows as a mismatch.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame[y * 640 + x] = 0xFF000000u | (static_cast<std::uint32_t>(y) << 10) | x;
  platform::Window w;
  ASSERT_TRUE(w.open("Maltavane", 1920, 1080));
  // A first picture that fills everything, so the bars must be drawn again.
  const std::vector<std::uint32_t> white(640 * 480, 0xFFFFFFFFu);
  // 16:9 fits 1920x1080 exactly, so this picture leaves white where the next one needs its bars.
  // Bars that were skipped would still be white.
  ASSERT_TRUE(w.present(white.data(), 640, 480, 640, 16.0 / 9.0));
  ASSERT_TRUE(w.present(frame.data(), 640, 480, 640, 4.0 / 3.0));
  const std::vector<std::uint32_t>& px = *w.client_pixels();
  int bad = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      // The picture covers columns 240 to 1679, and its source is found by integer division that
      // rounds down. Client pixel (243, 3) takes column 3 * 640 / 1440 = 1 and row 3 * 480 / 1080
      // = 1, which is frame[641].
      const std::uint32_t want =
          (x < 240 || x >= 1680) ? 0xFF000000u : frame[(y * 480 / 1080) * 640 + (x - 240) * 640 / 1440];
      if (px[static_cast<std::size_t>(y) * 1920 + x] != want) ++bad;
    }
  EXPECT_EQ(bad, 0);
}

// A close takes two steps: destroy ends the window and its picture at once, while close_requested
// turns true in pump_messages. A loop that asks before pumping still sees false. A new open clears
// the request, or the fresh window would look closed already.
TEST(PlatformWindow, StandInClosesLikeTheUserClosedIt) {
  if (platform::Window::unavailable_reason()[0] == '\0') GTEST_SKIP() << "a real window closes through the host";
  platform::Window w;
  ASSERT_TRUE(w.open("Maltavane", 640, 480));
  w.destroy();
  EXPECT_FALSE(w.is_open());
  EXPECT_FALSE(w.close_requested());  // noticed by the next pump
  w.pump_messages();
  EXPECT_TRUE(w.close_requested());
  EXPECT_EQ(w.native_handle(), nullptr);
  EXPECT_EQ(w.client_pixels(), nullptr);
  const std::vector<std::uint32_t> frame(640 * 480, 0xFF101018u);
  EXPECT_FALSE(w.present(frame.data(), 640, 480, 640, 4.0 / 3.0));
  // It opens again afresh.
  ASSERT_TRUE(w.open("Maltavane", 320, 240));
  EXPECT_FALSE(w.close_requested());
}

// The counterpart for builds with a screen window. A failed open skips the test, since a machine
// without a display can't show one. The size asked for is that of the client area, so 800x480 must
// come back without borders or a title bar.
TEST(PlatformWindow, ScreenWindowOpensPresentsAndCloses) {
  if (platform::Window::unavailable_reason()[0] != '\0') GTEST_SKIP() << "this build has no screen window";
  platform::Window w;
  if (!w.open("Maltavane window test", 800, 480)) GTEST_SKIP() << "no display: " << w.error();
  EXPECT_TRUE(w.is_open());
  EXPECT_NE(w.native_handle(), nullptr);
  int cw = 0, ch = 0;
  ASSERT_TRUE(w.client_size(cw, ch));
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 480);
  const std::vector<std::uint32_t> frame(640 * 480, 0xFF101018u);
  EXPECT_TRUE(w.present(frame.data(), 640, 480, 640, 4.0 / 3.0));
  EXPECT_TRUE(w.set_title("Maltavane window test 2"));
  w.pump_messages();
  EXPECT_FALSE(w.close_requested());
  w.destroy();
  w.pump_messages();
  EXPECT_TRUE(w.close_requested());
  EXPECT_FALSE(w.is_open());
  EXPECT_EQ(w.native_handle(), nullptr);
  EXPECT_FALSE(w.present(frame.data(), 640, 480, 640, 4.0 / 3.0));
}

// The records are filled beforehand, so a failed read has to overwrite them instead of leaving the
// last device's input in place. The neutral pov is 0xFFFF and not 0, because 0 is a direction of
// the hat.
TEST(PlatformInput, AbsentDevicesReadAsNothing) {
  platform::XInputPadState pad;
  pad.buttons = 0x1000;
  pad.thumb_lx = 5;
  EXPECT_FALSE(platform::read_xinput_pad(4, pad)) << "XInput has users 0-3 only";
  EXPECT_EQ(pad.buttons, 0);
  EXPECT_EQ(pad.thumb_lx, 0);
  EXPECT_FALSE(platform::set_xinput_rumble(4, 1, 1));
  platform::JoystickState js;
  js.x = 9;
  js.pov = 0;
  EXPECT_FALSE(platform::read_joystick(100000, js));
  EXPECT_EQ(js.x, 0u);
  EXPECT_EQ(js.pov, 0xFFFFu);
}

// A null, empty or unknown class name counts as unfocused, and the keyboard read for such a name
// holds no keys. The index operator is then checked on a table filled by hand, with 256 as the
// first code beyond it.
TEST(PlatformInput, NoFocusMeansNoKeys) {
  EXPECT_FALSE(platform::window_has_focus(nullptr));
  EXPECT_FALSE(platform::window_has_focus(""));
  EXPECT_FALSE(platform::window_has_focus("MLVNoSuchWindowClass"));
  EXPECT_TRUE(platform::read_keyboard("MLVNoSuchWindowClass").held.none());
  platform::KeyboardState k;
  k.held.set(0x41);
  EXPECT_TRUE(k[0x41]);
  EXPECT_FALSE(k[0x42]);
  EXPECT_FALSE(k[256]) << "codes past the table are never held";
}

TEST(PlatformInput, StandInFindsNoDevices) {
  const std::string reason = platform::input_unavailable_reason();
  if (reason.empty()) GTEST_SKIP() << "this host build reads input devices";
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  EXPECT_TRUE(platform::enumerate_pads().empty());
  EXPECT_EQ(platform::joystick_count(), 0u);
  platform::XInputPadState pad;
  EXPECT_FALSE(platform::read_xinput_pad(0, pad));
  platform::JoystickState js;
  EXPECT_FALSE(platform::read_joystick(0, js));
  EXPECT_TRUE(platform::joystick_name(0).empty());
  EXPECT_TRUE(platform::read_keyboard(nullptr).held.none());
  EXPECT_FALSE(platform::window_has_focus(platform::Window::kClassName));
  // Nonzero starting values show that the failed call sets both coordinates to 0.
  std::int32_t x = 5, y = 5;
  EXPECT_FALSE(platform::cursor_position(x, y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// With no pads attached the loop has nothing to check and the test passes. The index limits follow
// the two interfaces: XInput numbers its users 0 to 3, and the joystick indices stay below 16.
TEST(PlatformInput, EveryListedPadAnswers) {
  for (const platform::PadInfo& p : platform::enumerate_pads()) {
    EXPECT_FALSE(p.name.empty());
    if (p.kind == platform::PadKind::xinput) {
      platform::XInputPadState s;
      EXPECT_LT(p.index, 4u);
      EXPECT_TRUE(platform::read_xinput_pad(p.index, s)) << p.name;
    } else {
      platform::JoystickState s;
      EXPECT_LT(p.index, 16u);
      EXPECT_TRUE(platform::read_joystick(p.index, s)) << p.name;
    }
  }
}
