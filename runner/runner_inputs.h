// Checks on the files the runner reads whole into guest memory, made before
// anything is read: a regular file no larger than the memory it lands in.
#pragma once
#include <cstdint>
#include <string>

namespace hollisend {

// Bytes of guest memory from address to the end of the memory it lies in
// (one 16 MiB main-RAM mirror, video RAM, sound RAM, on-chip RAM); 16 MiB,
// the largest memory, for an address in no memory.
std::uint64_t guest_memory_room(std::uint32_t address);

// Throws open_message + path when path is no regular file (a folder, FIFO or
// device), and a message naming `what` and the path when the file is larger
// than guest_memory_room(address). Returns the file's size.
std::uint64_t check_guest_load_file(const std::string& path, std::uint32_t address, const std::string& open_message,
                                    const char* what);

}  // namespace hollisend
