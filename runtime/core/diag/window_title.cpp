// The caption of a host window: an override from the environment, else the
// game's title and build, else the caller's own title.
#include <cstdlib>
#include <string>

#include "runtime/core/diag/diagnostics.h"

namespace maltavane_generated {
namespace {
const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' ? v : nullptr;
}
}  // namespace

std::string dc_host_window_title(const std::string& title, bool diagnostics) {
  if (const char* o = non_empty_env(diagnostics ? "MLV_STATUS_WINDOW_TITLE" : "MLV_WINDOW_TITLE")) return o;
  const char* b = non_empty_env("MLV_BUILD_SHORT");
  const std::string build = b ? b : "cpp38e";
  if (const char* game = non_empty_env("MLV_GAME_TITLE"))
    return std::string(diagnostics ? "Maltavane Diagnostics - " : "Maltavane - ") + game + " [" + build + "]";
  if (!title.empty() && title.find("Maltavane v1.2 cpp33c") == std::string::npos) return title;
  return std::string(diagnostics ? "Maltavane Diagnostics" : "Maltavane") + " [" + build + "]";
}

}  // namespace maltavane_generated
