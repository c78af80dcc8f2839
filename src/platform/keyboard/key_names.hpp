// The key vocabulary shared by the keyboard child and its supervisor: the names of the keys by
// virtual-key code, the unknown-key form "Unknown(N)", and which combination names are modifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorda::platform::keyboard {

// The name of a virtual-key code, or none when the table has no name for it.
[[nodiscard]] std::optional<std::string_view> key_name_for_code(std::uint32_t code);

// The virtual-key code that carries this name, or none (also for the names no code produces).
[[nodiscard]] std::optional<std::uint32_t> code_for_key_name(std::string_view name);

// True for the 145 names of the vocabulary (case-sensitive).
[[nodiscard]] bool is_key_name(std::string_view name);

// "Unknown(" + code + ")".
[[nodiscard]] std::string unknown_key_label(std::uint32_t code);

// A combination name whose ASCII-lowercase form starts with "meta", "control", "shift", "alt",
// "option" or "function". The empty name is none.
[[nodiscard]] bool is_modifier_name(std::string_view name);

// The name with A-Z folded to a-z; every other byte stays.
[[nodiscard]] std::string ascii_lowercase(std::string_view name);

// True when QORDA_DEBUG_KEYS is exactly "1"; read once.
[[nodiscard]] bool debug_keys_enabled();

}  // namespace qorda::platform::keyboard
