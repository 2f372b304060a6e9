// The controller drawing of the set-up window's live view, as a list of
// drawing operations that the window replays into GDI. Keeping it pure lets
// the shapes, colours and texts be checked exactly without a display.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/controller_input.h"

namespace launcher {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct DrawPoint {
  int x = 0, y = 0;
  bool operator==(const DrawPoint&) const = default;
};

enum class DrawShape : std::uint8_t {
  fillRect,   // the box filled with `fill`, no outline
  path,       // closed path: points[0], then cubic Bezier segments of three points
  ellipse,    // in the box
  roundRect,  // in the box, corner width and height `corner`
  text,       // centred on one line in the box, transparent background
};

struct DrawOp {
  DrawShape shape = DrawShape::fillRect;
  int left = 0, top = 0, right = 0, bottom = 0;
  int corner = 0;
  std::vector<DrawPoint> points;
  bool filled = false;  // fill with `fill`
  Rgb fill;
  bool outlined = false;  // outline with `outline`, `pen` pixels wide
  Rgb outline;
  int pen = 0;
  std::string text;  // UTF-8
  Rgb colour;        // the text's
  bool operator==(const DrawOp&) const = default;
};

// The letter of a console port 0-3 ("A".."D"), "?" otherwise.
std::string portLetter(int port);

// The controller for a client area of w x h pixels at the origin.
std::vector<DrawOp> drawDreamcastController(int w, int h, int port, const DCVisualState& state,
                                            const std::string& label);

}  // namespace launcher
