// The key-name table by virtual-key code. The codes are those of the listener's key identities
// (see linux/evdev_keys.cpp for how an X key maps onto them).
#include "platform/keyboard/key_names.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace qorda::platform::keyboard {
namespace {

struct Named {
    std::uint32_t code;
    std::string_view name;
};

const std::vector<Named>& table() {
    static const std::vector<Named> t = [] {
        static const std::array<std::string, 60> generated = [] {
            std::array<std::string, 60> g;
            std::size_t i = 0;
            for (int n = 0; n <= 9; ++n) g[i++] = "Num" + std::to_string(n);
            for (char c = 'A'; c <= 'Z'; ++c) g[i++] = std::string("Key") + c;
            for (int n = 0; n <= 9; ++n) g[i++] = "Kp" + std::to_string(n);
            for (int n = 1; n <= 14; ++n) g[i++] = "F" + std::to_string(n);
            return g;
        }();
        static const std::array<std::string, 10> high_f = [] {
            std::array<std::string, 10> g;
            for (int n = 15; n <= 24; ++n) g[n - 15] = "F" + std::to_string(n);
            return g;
        }();
        std::vector<Named> v;
        std::size_t i = 0;
        for (std::uint32_t c = 0x30; c <= 0x39; ++c) v.push_back({c, generated[i++]});
        for (std::uint32_t c = 0x41; c <= 0x5A; ++c) v.push_back({c, generated[i++]});
        for (std::uint32_t c = 0x60; c <= 0x69; ++c) v.push_back({c, generated[i++]});
        for (std::uint32_t c = 0x70; c <= 0x7D; ++c) v.push_back({c, generated[i++]});
        for (std::uint32_t c = 0x7E; c <= 0x87; ++c) v.push_back({c, high_f[c - 0x7E]});
        const std::pair<std::uint32_t, std::string_view> fixed[] = {
            {0x00, "KanaMode"},   {0x03, "Cancel"},       {0x08, "Backspace"},    {0x09, "Tab"},
            {0x0C, "Clear"},      {0x0D, "Return"},       {0x13, "Pause"},        {0x14, "CapsLock"},
            {0x15, "Kana"},       {0x17, "Junja"},        {0x18, "Final"},        {0x19, "Hanja"},
            {0x1B, "Escape"},     {0x1C, "Lang2"},        {0x1D, "Lang1"},        {0x20, "Space"},
            {0x21, "PageUp"},     {0x22, "PageDown"},     {0x23, "End"},          {0x24, "Home"},
            {0x25, "LeftArrow"},  {0x26, "UpArrow"},      {0x27, "RightArrow"},   {0x28, "DownArrow"},
            {0x29, "Select"},     {0x2A, "Print"},        {0x2B, "Execute"},      {0x2C, "PrintScreen"},
            {0x2D, "Insert"},     {0x2E, "Delete"},       {0x2F, "Help"},         {0x5B, "MetaLeft"},
            {0x5C, "MetaRight"},  {0x5D, "Apps"},         {0x5F, "Sleep"},        {0x6A, "KpMultiply"},
            {0x6B, "KpPlus"},     {0x6C, "Separator"},    {0x6D, "KpMinus"},      {0x6E, "KpDecimal"},
            {0x6F, "KpDivide"},   {0x90, "NumLock"},      {0x91, "ScrollLock"},   {0xA0, "ShiftLeft"},
            {0xA1, "ShiftRight"}, {0xA2, "ControlLeft"},  {0xA3, "ControlRight"}, {0xA4, "Alt"},
            {0xA5, "AltGr"},      {0xAD, "VolumeMute"},   {0xAE, "VolumeDown"},   {0xAF, "VolumeUp"},
            {0xBA, "SemiColon"},  {0xBB, "Equal"},        {0xBC, "Comma"},        {0xBD, "Minus"},
            {0xBE, "Dot"},        {0xBF, "Slash"},        {0xC0, "BackQuote"},    {0xDB, "LeftBracket"},
            {0xDC, "BackSlash"},  {0xDD, "RightBracket"}, {0xDE, "Quote"},        {0xE2, "IntlBackslash"},
        };
        for (const auto& [c, n] : fixed) v.push_back({c, n});
        return v;
    }();
    return t;
}

constexpr std::string_view kCodeless[] = {"IntlRo", "IntlYen", "KpReturn", "KpEqual", "KpComma", "Lang3",
                                          "Lang4",  "Lang5",   "Function", "Hangul",  "Hanji"};

}  // namespace

std::optional<std::string_view> key_name_for_code(std::uint32_t code) {
    for (const Named& n : table())
        if (n.code == code) return n.name;
    return std::nullopt;
}

std::optional<std::uint32_t> code_for_key_name(std::string_view name) {
    for (const Named& n : table())
        if (n.name == name) return n.code;
    return std::nullopt;
}

bool is_key_name(std::string_view name) {
    if (code_for_key_name(name)) return true;
    for (std::string_view n : kCodeless)
        if (n == name) return true;
    return false;
}

std::string unknown_key_label(std::uint32_t code) { return "Unknown(" + std::to_string(code) + ")"; }

std::string ascii_lowercase(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_modifier_name(std::string_view name) {
    if (name.empty()) return false;
    const std::string lower = ascii_lowercase(name);
    for (std::string_view prefix : {"meta", "control", "shift", "alt", "option", "function"})
        if (lower.starts_with(prefix)) return true;
    return false;
}

bool debug_keys_enabled() {
    static const bool on = [] {
        const char* v = std::getenv("QORDA_DEBUG_KEYS");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return on;
}

}  // namespace qorda::platform::keyboard
