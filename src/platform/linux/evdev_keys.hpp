// How an X key maps onto the listener's key identities: the X keycode is the Linux evdev code + 8,
// and each evdev code has a virtual-key code (the key-name table's) and a set-1 scan code, with
// 0xE000 ORed in for the extended keys (left Meta is 0xE05B). Only src/platform/linux/ includes this.
#pragma once

#include <cstdint>
#include <optional>

namespace qorda::platform::x11 {

struct KeyIdentity {
    std::uint32_t code;  // virtual-key code
    std::uint32_t scan;  // set-1 scan code
};

// Keys without a virtual-key code get 0x100 + the evdev code, which names no key and stays
// distinct per key; their scan code is 0x10000 + the evdev code, outside the set-1 range.
inline constexpr std::uint32_t kCodelessBase = 0x100;
inline constexpr std::uint32_t kCodelessScanBase = 0x10000;

[[nodiscard]] KeyIdentity identity_for_evdev(std::uint32_t evdev);
[[nodiscard]] std::optional<std::uint32_t> evdev_for_scan(std::uint32_t scan);
[[nodiscard]] std::optional<std::uint32_t> evdev_for_code(std::uint32_t code);

}  // namespace qorda::platform::x11
