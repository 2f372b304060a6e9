// Appending whole records to a shared file.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Appends the bytes to the file (created when missing) in one write made at
// the file's end by the system itself, so records of two threads or processes
// that append at once never overwrite or cut into each other. False when the
// file cannot be opened or the write is short.
bool append_to_file(const std::string& path, const void* data, std::size_t size);

}  // namespace platform
