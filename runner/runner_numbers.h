// The number forms of the runner's options. Each converts the leading number
// of a text (*end, when given, receives where it stopped); failures carry
// fixed messages. The option_ forms take an option's value: the whole text
// must be the number, and a failure names the option and the text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace hollisend {

// Unsigned 32-bit, radix from the prefix (0x/0X hexadecimal, 0 octal, else
// decimal), optional sign ("-" negates modulo 2^32).
// "invalid stoul argument" / "stoul argument out of range".
std::uint32_t parse_u32(const std::string& text, std::size_t* end = nullptr);
// The same in 64 bits: "invalid stoull argument" / "stoull argument out of range".
std::uint64_t parse_u64(const std::string& text, std::size_t* end = nullptr);
// Signed 32-bit decimal: "invalid stoi argument" / "stoi argument out of range".
std::int32_t parse_index(const std::string& text, std::size_t* end = nullptr);
// Single precision, decimal or hexadecimal form, infinity and NaN:
// "invalid stof argument" / "stof argument out of range".
float parse_float(const std::string& text, std::size_t* end = nullptr);

// "--opt: invalid stoul argument: \"zz\"", "--opt: not a number: \"0xZZ\"".
std::uint32_t option_u32(const std::string& option, const std::string& text);
std::uint64_t option_u64(const std::string& option, const std::string& text);
std::int32_t option_index(const std::string& option, const std::string& text);
float option_float(const std::string& option, const std::string& text);

}  // namespace hollisend
