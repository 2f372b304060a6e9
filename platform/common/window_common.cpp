/*
 * Centres the largest rectangle of a given aspect in an area.
 */
#include "platform/window.h"

namespace platform {

WindowRect letterbox_rect(int cw, int ch, double aspect) {
  WindowRect r;
  if (cw <= 0 || ch <= 0 || !(aspect > 0.0)) return r;
  // 800x400 at aspect 1.0 is too wide: height stays 400, width becomes 400, x 200.
  if (static_cast<double>(cw) / ch > aspect) {
    r.height = ch;
    r.width = static_cast<int>(ch * aspect + 0.5);
  } else {
    r.width = cw;
    r.height = static_cast<int>(cw / aspect + 0.5);
  }
  if (r.width < 1) r.width = 1;
  if (r.height < 1) r.height = 1;
  r.x = (cw - r.width) / 2;
  r.y = (ch - r.height) / 2;
  return r;
}

}  // namespace platform
