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

// Base64url (RFC 4648 section 5: '-' and '_' in place of '+' and '/') without padding, as JWTs and
// OAuth use it. The decoder refuses padding, white space, a length of 1 modulo 4 and non-zero
// unused bits, with the texts above.
[[nodiscard]] std::string encode_url(std::string_view bytes);
[[nodiscard]] std::expected<std::string, std::string> decode_url(std::string_view text);

}  // namespace qorda::base64
