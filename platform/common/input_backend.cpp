/*
 * Keeps one process-wide backend pointer and falls back to a shared default object whenever that
 * pointer is null. Ownership stays outside.
 */
#include <atomic>

#include "platform/input.h"

namespace platform {
namespace {

std::atomic<InputBackend*> g_installed{nullptr};

}  // namespace

InputBackend& input_backend() {
  static InputBackend host;
  InputBackend* b = g_installed.load(std::memory_order_acquire);
  return b ? *b : host;
}

void install_input_backend(InputBackend* backend) { g_installed.store(backend, std::memory_order_release); }

}  // namespace platform
