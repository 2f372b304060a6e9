/*
 * Checks the controller picture as data: drawDreamcastController takes a size, a port, a
 * DCVisualState and a device label and returns a list of DrawOp, so no window is needed. The tests
 * find a shape by its exact box, or a text by its exact wording, and then compare colours, pens
 * and corners. Position in the list is drawing order, and some tests rely on it: the background
 * comes first, the body's fill and outline follow, and the footer is last. Coordinates are whole
 * pixels with fractions dropped, so most expected numbers hold only for the one preview size used
 * here.
 */
#include "launcher/core/controller_preview.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using launcher::DCVisualState;
using launcher::DrawOp;
using launcher::DrawShape;
using launcher::Rgb;
namespace b = launcher::dc_button;

// Left-hand boxes below are written as plain numbers and right-hand ones as kW minus a distance.
// Another size would also need new points for the body curve.
constexpr int kW = 871, kH = 370;  // the window's preview size
const Rgb kLit{49, 180, 132};

// The shape whose box is exactly this one (the first of them).
const DrawOp* at(const std::vector<DrawOp>& ops, DrawShape s, int l, int t, int r, int bottom) {
  // All four edges must match, so a shape one pixel off counts as missing and gives nullptr. The
  // result points into ops and is valid only while that vector lives, which is why callers keep
  // the list in a local variable.
  for (const DrawOp& op : ops)
    if (op.shape == s && op.left == l && op.top == t && op.right == r && op.bottom == bottom) return &op;
  return nullptr;
}

const DrawOp* textOp(const std::vector<DrawOp>& ops, const std::string& text) {
  for (const DrawOp& op : ops)
    if (op.shape == DrawShape::text && op.text == text) return &op;
  return nullptr;
}

DCVisualState connected() {
  DCVisualState s;
  s.Connected = true;
  s.Backend = "Keyboard + Mouse";
  return s;
}

// The smallest size that gets a picture is 700 by 320. Each pair misses one limit by a single
// pixel and must yield just the background and the note; exactly 700 by 320 must yield more.
TEST(ControllerPreview, TooSmallShowsOnlyTheNote) {
  for (const auto& [w, h] : {std::pair{699, 370}, std::pair{871, 319}}) {
    const auto ops = launcher::drawDreamcastController(w, h, 0, connected(), "x");
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].shape, DrawShape::fillRect);
    EXPECT_EQ(ops[0].right, w);
    EXPECT_EQ(ops[0].bottom, h);
    EXPECT_EQ(ops[0].fill, (Rgb{247, 249, 252}));
    EXPECT_EQ(ops[1].text, "Controller preview needs more space");
    EXPECT_EQ(ops[1].right, w);
    EXPECT_EQ(ops[1].colour, (Rgb{31, 41, 55}));
  }
  EXPECT_GT(launcher::drawDreamcastController(700, 320, 0, connected(), "x").size(), 2u);
}

TEST(ControllerPreview, BodyCurvePointsForTheWindowSize) {
  const auto ops = launcher::drawDreamcastController(kW, kH, 0, connected(), "x");
  ASSERT_GE(ops.size(), 3u);
  // The same points are drawn twice, first filled without an outline and then outlined without a
  // fill. In the other order the fill would cover the inner half of the 3-pixel line.
  const DrawOp& fill = ops[1];
  const DrawOp& stroke = ops[2];
  ASSERT_EQ(fill.shape, DrawShape::path);
  ASSERT_EQ(stroke.shape, DrawShape::path);
  EXPECT_TRUE(fill.filled);
  EXPECT_FALSE(fill.outlined);
  EXPECT_EQ(fill.fill, (Rgb{232, 232, 229}));
  EXPECT_FALSE(stroke.filled);
  EXPECT_TRUE(stroke.outlined);
  EXPECT_EQ(stroke.pen, 3);
  EXPECT_EQ(stroke.outline, (Rgb{52, 56, 61}));
  EXPECT_EQ(fill.points, stroke.points);
  // 871 wide: 1% = 8.71, fractions dropped; 370 high
  const std::vector<launcher::DrawPoint> want = {
      {435, 24},  {304, 22},  {235, 43},  {174, 75},  {87, 82},   {60, 125},  {69, 180},  {78, 235},
      {87, 342},  {121, 352}, {156, 360}, {165, 292}, {235, 274}, {304, 292}, {365, 312}, {435, 316},
      {505, 312}, {566, 292}, {635, 274}, {705, 292}, {714, 360}, {749, 352}, {783, 342}, {792, 235},
      {801, 180}, {810, 125}, {783, 82},  {696, 75},  {635, 43},  {566, 22},  {435, 24}};
  // Each coordinate is cut to a whole pixel on its own: 35% of 871 is 304.85 and gives 304, 65% is
  // 566.15 and gives 566. Mirrored points therefore add up to 870, not 871. The last point repeats
  // the first, which closes the shape.
  EXPECT_EQ(fill.points, want);
}

// The bar's length is value * 132 / 255 without the fraction: 128 gives 66.26, so 66. A value of 1
// gives 0.52, so 0, and no bar may be drawn at all, while 2 gives 1.04 and draws one pixel. At 255
// the bar ends at 90 + 132 = 222, two pixels inside the frame's edge at 224.
TEST(ControllerPreview, TriggerBars) {
  const struct {
    int value;
    bool bar;
    int length;
    const char* caption;
  } cases[] = {{0, false, 0, "L   0"},
               {1, false, 0, "L   1"},
               {2, true, 1, "L   2"},
               {128, true, 66, "L 128"},
               {255, true, 132, "L 255"}};
  for (const auto& c : cases) {
    DCVisualState s = connected();
    s.LTrig = static_cast<std::uint8_t>(c.value);
    const auto ops = launcher::drawDreamcastController(kW, kH, 0, s, "x");
    const DrawOp* frame = at(ops, DrawShape::roundRect, 88, 52, 224, 67);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->corner, 7);
    EXPECT_EQ(frame->fill, (Rgb{210, 213, 215}));
    // For the cases without a bar this looks for a box of zero width, which must not be in the
    // list either.
    const DrawOp* bar = at(ops, DrawShape::roundRect, 90, 54, 90 + c.length, 65);
    EXPECT_EQ(bar != nullptr, c.bar) << c.value;
    if (bar) {
      EXPECT_EQ(bar->fill, kLit);
      EXPECT_EQ(bar->outline, kLit);
      EXPECT_EQ(bar->corner, 5);
    }
    const DrawOp* caption = textOp(ops, c.caption);
    ASSERT_NE(caption, nullptr) << c.caption;
    EXPECT_EQ(caption->left, 88);
    EXPECT_EQ(caption->bottom, 87);
  }
  DCVisualState s = connected();
  s.RTrig = 255;
  const auto ops = launcher::drawDreamcastController(kW, kH, 0, s, "x");
  EXPECT_NE(at(ops, DrawShape::roundRect, kW - 222, 54, kW - 222 + 132, 65), nullptr);
  EXPECT_NE(textOp(ops, "R 255"), nullptr);
}

// The knob moves by value * 25 / 127, cut towards zero: 64 gives 12.6, so 12, and -128 gives
// -25.2, so -25. The last case shows that colour does not depend on visible movement along both
// axes: X at 5 gives 0.98 and stays put, Y at -6 moves one pixel, and the knob is lit.
TEST(ControllerPreview, KnobOffsetsAndColour) {
  const struct {
    int x, y, dx, dy;
    bool lit;
  } cases[] = {{0, 0, 0, 0, false},  {127, 0, 25, 0, true},  {-128, 0, -25, 0, true}, {0, -127, 0, -25, true},
               {64, 0, 12, 0, true}, {-64, 5, -12, 0, true}, {5, -6, 0, -1, true}};
  for (const auto& c : cases) {
    DCVisualState s = connected();
    s.JoyX = static_cast<std::int8_t>(c.x);
    s.JoyY = static_cast<std::int8_t>(c.y);
    const auto ops = launcher::drawDreamcastController(kW, kH, 0, s, "x");
    // 204,130 is the centre of the knob at rest, and 17 is its radius.
    const int cx = 204 + c.dx, cy = 130 + c.dy;
    const DrawOp* knob = at(ops, DrawShape::ellipse, cx - 17, cy - 17, cx + 17, cy + 17);
    ASSERT_NE(knob, nullptr) << c.x << "," << c.y;
    EXPECT_EQ(knob->fill, c.lit ? kLit : (Rgb{150, 150, 143}));
    EXPECT_EQ(knob->pen, 2);
  }
}

TEST(ControllerPreview, HeldButtonsTakeTheirColours) {
  const struct {
    std::uint16_t bit;
    DrawShape shape;
    int l, t, r, bottom;
    Rgb held, idle;
  } cases[] = {
      {b::A, DrawShape::ellipse, kW - 255, 211, kW - 205, 261, {218, 72, 70}, {232, 233, 231}},
      {b::B, DrawShape::ellipse, kW - 194, 152, kW - 144, 202, {55, 133, 214}, {232, 233, 231}},
      {b::X, DrawShape::ellipse, kW - 316, 152, kW - 266, 202, {241, 194, 37}, {232, 233, 231}},
      {b::Y, DrawShape::ellipse, kW - 255, 93, kW - 205, 143, {91, 191, 139}, {232, 233, 231}},
      {b::Up, DrawShape::roundRect, 233, 172, 267, 214, kLit, {207, 208, 204}},
      {b::Down, DrawShape::roundRect, 233, 246, 267, 288, kLit, {207, 208, 204}},
      {b::Left, DrawShape::roundRect, 192, 213, 234, 247, kLit, {207, 208, 204}},
      {b::Right, DrawShape::roundRect, 266, 213, 308, 247, kLit, {207, 208, 204}},
      {b::Start, DrawShape::roundRect, 435 - 44, 218, 435 + 44, 247, kLit, {225, 228, 230}},
  };
  for (const auto& c : cases) {
    DCVisualState s = connected();
    // Both states are drawn so that the idle colour is checked in the same box. The zero is
    // spelled as uint16_t because a braced list in a range-for needs elements of one type.
    for (const std::uint16_t buttons : {c.bit, std::uint16_t{0}}) {
      s.Buttons = buttons;
      const auto ops = launcher::drawDreamcastController(kW, kH, 0, s, "x");
      const DrawOp* op = at(ops, c.shape, c.l, c.t, c.r, c.bottom);
      ASSERT_NE(op, nullptr) << c.bit;
      EXPECT_EQ(op->fill, buttons ? c.held : c.idle) << c.bit;
      EXPECT_EQ(op->outline, (Rgb{52, 56, 61}));
    }
  }
  // the inner ring of a face button is outlined in its own colour
  DCVisualState s = connected();
  s.Buttons = b::A;
  const auto ops = launcher::drawDreamcastController(kW, kH, 0, s, "x");
  // The inner ring sits 5 pixels inside the outer one on each side, so this lookup cannot return
  // the outer shape.
  const DrawOp* inner = at(ops, DrawShape::ellipse, kW - 250, 216, kW - 210, 256);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->fill, (Rgb{218, 72, 70}));
  EXPECT_EQ(inner->outline, (Rgb{218, 72, 70}));
}

// The device name in the footer is the label argument, not the state's Backend, which these cases
// never set. AUX lists C and Z only: holding A as well in the fourth case adds nothing.
TEST(ControllerPreview, FooterAndScreenTexts) {
  const struct {
    bool connected;
    std::uint16_t buttons;
    int port;
    const char* footer;
  } cases[] = {
      {true, 0, 0, "PORT A  \xe2\x80\xa2  CONNECTED  \xe2\x80\xa2  Pad"},
      {true, b::C, 1, "PORT B  \xe2\x80\xa2  CONNECTED  \xe2\x80\xa2  Pad  AUX:C"},
      {true, b::Z, 2, "PORT C  \xe2\x80\xa2  CONNECTED  \xe2\x80\xa2  Pad  AUX:Z"},
      {true, b::C | b::Z | b::A, 3, "PORT D  \xe2\x80\xa2  CONNECTED  \xe2\x80\xa2  Pad  AUX:C/Z"},
      {false, 0, 2, "PORT C  \xe2\x80\xa2  DISCONNECTED  \xe2\x80\xa2  Pad"},
  };
  for (const auto& c : cases) {
    DCVisualState s;
    s.Connected = c.connected;
    s.Buttons = c.buttons;
    const auto ops = launcher::drawDreamcastController(kW, kH, c.port, s, "Pad");
    // The footer has to be the last operation in the list; anything drawn after it would break
    // this test.
    const DrawOp& footer = ops.back();
    EXPECT_EQ(footer.text, c.footer);
    EXPECT_EQ(footer.colour, c.connected ? kLit : (Rgb{190, 64, 64}));
    EXPECT_EQ(footer.left, 70);
    EXPECT_EQ(footer.top, kH - 28);
    EXPECT_EQ(footer.right, kW - 70);
    EXPECT_EQ(footer.bottom, kH - 5);
    const std::string port = std::string("VMU  PORT ") + static_cast<char>('A' + c.port);
    EXPECT_NE(textOp(ops, port), nullptr) << port;
    EXPECT_NE(textOp(ops, c.connected ? "INPUT OK" : "NO INPUT"), nullptr);
  }
}

}  // namespace
