/*
 * Turns one controller state into a flat list of drawing operations and draws nothing itself. The
 * list is in painting order: background, body, centre panel, triggers, stick, pad, Start, face
 * buttons and footer, so a later operation covers an earlier one. The left controls sit at fixed
 * pixels, the right ones are measured from w and the middle ones from w / 2, so a wider window
 * only spreads the groups apart. Small helpers fill in the operations, and nothing is kept between
 * calls.
 */
#include "launcher/core/controller_preview.h"

#include <cstdio>

namespace launcher {

namespace {

constexpr Rgb kInk{31, 41, 55};
constexpr Rgb kEdge{52, 56, 61};
constexpr Rgb kLit{49, 180, 132};

DrawOp shape(DrawShape s, int l, int t, int r, int b, Rgb fill, Rgb outline, int pen, int corner = 0) {
  DrawOp op;
  op.shape = s;
  op.left = l;
  op.top = t;
  op.right = r;
  op.bottom = b;
  op.corner = corner;
  op.filled = true;
  op.fill = fill;
  op.outlined = true;
  op.outline = outline;
  op.pen = pen;
  return op;
}

DrawOp circle(int x, int y, int radius, Rgb fill, Rgb outline, int pen) {
  return shape(DrawShape::ellipse, x - radius, y - radius, x + radius, y + radius, fill, outline, pen);
}

DrawOp text(const std::string& s, int l, int t, int r, int b, Rgb colour) {
  DrawOp op;
  op.shape = DrawShape::text;
  op.left = l;
  op.top = t;
  op.right = r;
  op.bottom = b;
  op.text = s;
  op.colour = colour;
  return op;
}

// The body outline: a start point and ten cubic segments.
std::vector<DrawPoint> bodyPoints(int w, int h) {
  const int d = w / 2;
  // A percentage of the width, multiplied in 64 bits so that w * n cannot overflow int; pc(35) at
  // w = 700 is 245.
  auto pc = [w](int n) { return static_cast<int>(static_cast<long long>(w) * n / 100); };
  // 31 points: the start and three for each segment, the last equal to the first so that the
  // outline closes. The x values mirror each other around the middle (35 and 65, 27 and 73), so a
  // change on one side needs its twin. The lower points hang from h, which stretches the grips
  // with the height.
  return {{d, 24},          {pc(35), 22},     {pc(27), 43},     {pc(20), 75},     {pc(10), 82},     {pc(7), 125},
          {pc(8), 180},     {pc(9), 235},     {pc(10), h - 28}, {pc(14), h - 18}, {pc(18), h - 10}, {pc(19), h - 78},
          {pc(27), h - 96}, {pc(35), h - 78}, {pc(42), h - 58}, {d, h - 54},      {pc(58), h - 58}, {pc(65), h - 78},
          {pc(73), h - 96}, {pc(81), h - 78}, {pc(82), h - 10}, {pc(86), h - 18}, {pc(90), h - 28}, {pc(91), 235},
          {pc(92), 180},    {pc(93), 125},    {pc(90), 82},     {pc(80), 75},     {pc(73), 43},     {pc(65), 22},
          {d, 24}};
}

}  // namespace

std::string portLetter(int port) {
  return port >= 0 && port <= 3 ? std::string(1, static_cast<char>('A' + port)) : "?";
}

std::vector<DrawOp> drawDreamcastController(int w, int h, int port, const DCVisualState& st, const std::string& label) {
  std::vector<DrawOp> ops;
  DrawOp bg;
  bg.shape = DrawShape::fillRect;
  bg.right = w;
  bg.bottom = h;
  bg.filled = true;
  bg.fill = {247, 249, 252};
  ops.push_back(bg);
  // The offsets below assume at least 700 x 320; a smaller area gets the background and one
  // message, so the list is never empty.
  if (w < 700 || h < 320) {
    ops.push_back(text("Controller preview needs more space", 0, 0, w, h, kInk));
    return ops;
  }
  const int d = w / 2;
  const std::string letter = portLetter(port);
  auto held = [&](std::uint16_t bit) { return (st.Buttons & bit) != 0; };

  DrawOp body;
  body.shape = DrawShape::path;
  body.points = bodyPoints(w, h);
  body.filled = true;
  body.fill = {232, 232, 229};
  ops.push_back(body);
  // The first body operation was copied into the list, so the same object is reused for the
  // outline. Pushing the fill and the outline apart keeps each a plain operation, and the fill
  // colour is reset because operations are compared field by field.
  body.filled = false;
  body.fill = {};
  body.outlined = true;
  body.outline = kEdge;
  body.pen = 3;
  ops.push_back(body);

  ops.push_back(text("Dreamcast", d - 70, 37, d + 70, 61, kInk));

  ops.push_back(shape(DrawShape::roundRect, d - 82, 73, d + 82, 166, {214, 215, 211}, kEdge, 2, 18));
  ops.push_back(shape(DrawShape::roundRect, d - 60, 91, d + 60, 146, {189, 224, 205}, {88, 112, 101}, 1, 8));
  ops.push_back(text("VMU  PORT " + letter, d - 57, 95, d + 57, 118, kInk));
  ops.push_back(text(st.Connected ? "INPUT OK" : "NO INPUT", d - 57, 117, d + 57, 143, {107, 114, 128}));

  const struct {
    int x;
    const char* name;
    std::uint8_t value;
  } gauges[] = {{88, "L", st.LTrig}, {w - 224, "R", st.RTrig}};
  for (const auto& g : gauges) {
    ops.push_back(shape(DrawShape::roundRect, g.x, 52, g.x + 136, 67, {210, 213, 215}, kEdge, 1, 7));
    // The bar has 132 pixels, the 136 of the frame less 2 at each side. 255 gives 132 and 128
    // gives 66; a value of 1 gives 0, so no bar is drawn while the caption still shows the 1.
    const int b = static_cast<int>(132.0 * g.value / 255.0);
    if (b > 0) ops.push_back(shape(DrawShape::roundRect, g.x + 2, 54, g.x + 2 + b, 65, kLit, kLit, 1, 5));
    char caption[16];
    std::snprintf(caption, sizeof caption, "%s %3d", g.name, g.value);
    ops.push_back(text(caption, g.x, 67, g.x + 136, 87, kInk));
  }

  const Rgb well{213, 213, 207};
  ops.push_back(circle(204, 130, 45, well, kEdge, 2));
  for (int r : {36, 30, 24}) ops.push_back(circle(204, 130, r, well, {133, 133, 126}, 1));
  // Full deflection moves the cap 25 pixels: 127 gives 25, 64 gives 12, and -128 is cut from -25.2
  // to -25. Negative JoyY is up, which matches pixel rows growing downwards.
  const int kx = static_cast<int>(st.JoyX / 127.0 * 25.0);
  const int ky = static_cast<int>(st.JoyY / 127.0 * 25.0);
  // Tested on the raw axes and not on the pixel offset: JoyX = 5 moves the cap by 0 pixels but
  // still lights it.
  const bool moved = st.JoyX != 0 || st.JoyY != 0;
  ops.push_back(circle(204 + kx, 130 + ky, 17, moved ? kLit : Rgb{150, 150, 143}, kEdge, 2));

  const struct {
    std::uint16_t bit;
    int l, t, r, b;
  } pad[] = {{dc_button::Up, 233, 172, 267, 214},
             {dc_button::Down, 233, 246, 267, 288},
             {dc_button::Left, 192, 213, 234, 247},
             {dc_button::Right, 266, 213, 308, 247}};
  for (const auto& p : pad)
    ops.push_back(
        shape(DrawShape::roundRect, p.l, p.t, p.r, p.b, held(p.bit) ? kLit : Rgb{207, 208, 204}, kEdge, 2, 4));
  // The hub comes after the four arms so that it covers their inner ends.
  ops.push_back(circle(250, 230, 17, {190, 190, 185}, kEdge, 1));

  ops.push_back(shape(DrawShape::roundRect, d - 44, 218, d + 44, 247,
                      held(dc_button::Start) ? kLit : Rgb{225, 228, 230}, kEdge, 2, 10));
  ops.push_back(text("START", d - 44, 218, d + 44, 247, kInk));

  const struct {
    const char* name;
    int x, y;
    std::uint16_t bit;
    Rgb colour;
  } face[] = {{"Y", w - 230, 118, dc_button::Y, {91, 191, 139}},
              {"B", w - 169, 177, dc_button::B, {55, 133, 214}},
              {"A", w - 230, 236, dc_button::A, {218, 72, 70}},
              {"X", w - 291, 177, dc_button::X, {241, 194, 37}}};
  // A held button is filled with its own colour; a released one is grey and keeps the colour only
  // in its inner ring.
  for (const auto& f : face) {
    const Rgb fill = held(f.bit) ? f.colour : Rgb{232, 233, 231};
    ops.push_back(circle(f.x, f.y, 25, fill, kEdge, 2));
    ops.push_back(circle(f.x, f.y, 20, fill, f.colour, 2));
    ops.push_back(text(f.name, f.x - 22, f.y - 21, f.x + 22, f.y + 21, kInk));
  }

  // C and Z have no button in the drawing, so the footer names them while held: "AUX:C", "AUX:Z"
  // or "AUX:C/Z".
  std::string aux;
  if (held(dc_button::C)) aux = "C";
  if (held(dc_button::Z)) aux += aux.empty() ? "Z" : "/Z";
  if (!aux.empty()) aux = "  AUX:" + aux;
  const std::string footer = "PORT " + letter + "  \xe2\x80\xa2  " + (st.Connected ? "CONNECTED" : "DISCONNECTED") +
                             "  \xe2\x80\xa2  " + label + aux;
  ops.push_back(text(footer, 70, h - 28, w - 70, h - 5, st.Connected ? kLit : Rgb{190, 64, 64}));
  return ops;
}

}  // namespace launcher
