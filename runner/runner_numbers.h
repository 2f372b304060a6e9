// The number forms of the runner's options. Each converts the leading number
// of a text and ignores what follows it; failures carry fixed messages.
#pragma once
#include <cstdint>
#include <string>

namespace hollisend {

// Unsigned 32-bit, radix from the prefix (0x/0X hexadecimal, 0 octal, else
// decimal), optional sign ("-" negates modulo 2^32).
// "invalid stoul argument" / "stoul argument out of range".
std::uint32_t parse_u32(const std::string& text);
// The same in 64 bits: "invalid stoull argument" / "stoull argument out of range".
std::uint64_t parse_u64(const std::string& text);
// Signed 32-bit decimal: "invalid stoi argument" / "stoi argument out of range".
std::int32_t parse_index(const std::string& text);
// Single precision, decimal or hexadecimal form, infinity and NaN:
// "invalid stof argument" / "stof argument out of range".
float parse_float(const std::string& text);

}  // namespace hollisend
