// The host's non-deterministic random source.
#pragma once
#include <cstddef>

namespace platform {

// Fills size bytes from the operating system's random source; false when it
// cannot deliver them all.
bool random_bytes(void* data, std::size_t size);

}  // namespace platform
