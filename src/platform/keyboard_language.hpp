// The language of the keyboard layout in use, as an ISO 639-1 name ("en", "de").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qorda::platform {

// The ISO 639-1 language of an XKB layout name ("us" -> "en", "de" -> "de"), nothing when unknown.
[[nodiscard]] std::optional<std::string> layout_language(std::string_view layout);

// The layout of the active XKB group of the core keyboard, mapped by `layout_language`.
// Errors: "Failed to get locale language name for layout \"xx\"" for a layout without a language,
// "Failed to read the keyboard layout: ..." when the display or XKB cannot be read.
[[nodiscard]] std::expected<std::string, std::string> get_keyboard_language();

}  // namespace qorda::platform
