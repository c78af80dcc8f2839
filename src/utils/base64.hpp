// Standard Base64 (RFC 4648 alphabet with '+' and '/', padded with '='), with a strict decoder:
// padding required, no white space, no characters outside the alphabet, unused bits zero.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::base64 {

[[nodiscard]] std::string encode(std::string_view bytes);

// Error texts: "Invalid Base64 length", "Invalid Base64 character at offset N",
// "Invalid Base64 padding".
[[nodiscard]] std::expected<std::string, std::string> decode(std::string_view text);

}  // namespace qorda::base64
