// The accessibility rules over an element tree: text-field offsets in UTF-16 units, the screen
// context's climb and walk with their bounds, editability.
#include "platform/accessibility.hpp"

#include "platform/linux/atspi.hpp"
#include "utils/log.hpp"

#include <string_view>

namespace qorda::platform::a11y {
namespace {

constexpr std::string_view kTarget = "desktop_lib::platform::linux::accessibility";

std::string trim(std::string_view s) {
    auto is_space = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Byte offset of the `characters`-th code point of UTF-8 `text` (its end when shorter).
std::size_t byte_offset(std::string_view text, std::size_t characters) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < characters && i < text.size(); ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

std::size_t total_bytes(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.size();
    return n;
}

// An element's own lines: its name, its value (value-bearing kinds only) and its help text, each
// trimmed, 1 to 499 bytes, and the value and help text only when they differ from the lines
// already made for it.
void describe(Element& element, ControlKind kind, std::vector<std::string>& out) {
    std::vector<std::string> own;
    auto usable = [](const std::string& t) { return !t.empty() && t.size() < 500; };
    auto differs = [&own](const std::string& t) {
        for (const auto& o : own)
            if (o == t) return false;
        return true;
    };
    if (auto name = element.name()) {
        std::string t = trim(*name);
        if (usable(t)) own.push_back(std::move(t));
    }
    if (kind == ControlKind::ValueBearing && !element.is_password()) {
        if (auto value = element.value()) {
            std::string t = trim(*value);
            if (usable(t) && differs(t)) own.push_back(std::move(t));
        }
    }
    if (auto help = element.help_text()) {
        std::string t = trim(*help);
        if (usable(t) && differs(t)) own.push_back(std::move(t));
    }
    for (auto& o : own) out.push_back(std::move(o));
}

std::expected<void, std::string> walk(Element& element, int depth, std::vector<std::string>& out) {
    if (depth > kMaxDepth) return {};
    auto kind = element.kind();
    if (!kind || *kind == ControlKind::Skipped) return {};
    describe(element, *kind, out);
    if (*kind != ControlKind::Container && *kind != ControlKind::Document) return {};
    auto count = element.child_count();
    if (!count) return std::unexpected(count.error());
    for (std::size_t i = 0; i < *count && i < kMaxContainerChildren; ++i) {
        auto child = element.child(i);
        if (!child) continue;
        if (auto walked = walk(*child, depth + 1, out); !walked) return walked;
    }
    return {};
}

}  // namespace

std::size_t utf16_units(std::string_view text, std::size_t characters) {
    std::size_t units = 0;
    std::size_t end = byte_offset(text, characters);
    for (std::size_t i = 0; i < end; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        units += (c >= 0xF0) ? 2 : 1;  // four-byte sequences lie outside the BMP: a surrogate pair
    }
    return units;
}

std::optional<std::string> read_selected_text(Element& focused) {
    if (focused.is_password()) return std::nullopt;
    auto text = focused.text();
    if (!text || text->ranges.empty()) return std::nullopt;
    auto [start, end] = text->ranges.front();
    std::size_t from = byte_offset(text->text, start), to = byte_offset(text->text, end);
    if (to <= from) return std::nullopt;
    return text->text.substr(from, to - from);
}

TextFieldInfo read_text_field_info(Element& focused) {
    if (focused.is_password()) return {};
    auto text = focused.text();
    if (!text) {
        log::error(kTarget, "Error getting text field info: {}", text.error());
        return {};
    }
    TextFieldInfo info;
    info.text_content = text->text;
    if (text->ranges.empty()) {
        info.selection_length = 0;
        return info;
    }
    auto [start, end] = text->ranges.front();
    if (end < start) std::swap(start, end);
    std::size_t before = utf16_units(text->text, start);
    info.cursor_position = before;
    info.selection_length = utf16_units(text->text, end) - before;
    return info;
}

bool check_focused_element_editable(Element& focused) {
    auto kind = focused.kind();
    if (kind && (*kind == ControlKind::Edit || *kind == ControlKind::Document)) return true;
    return focused.text().has_value();
}

std::expected<std::optional<std::string>, std::string> screen_context_of(Element& focused) {
    std::vector<std::string> lines;
    auto focused_kind = focused.kind();
    describe(focused, focused_kind ? *focused_kind : ControlKind::Other, lines);

    auto current = focused.parent();
    for (int climbed = 0; climbed < kMaxAncestors; ++climbed) {
        if (!current || !*current) break;
        Element& parent = **current;
        auto kind = parent.kind();
        std::string name = trim(parent.name().value_or(""));
        if (kind && *kind == ControlKind::Window) {
            if (!name.empty()) lines.push_back("[Window: " + name + "]");
            break;
        }
        if (name.size() >= 2) lines.push_back(name);
        auto count = parent.child_count();
        if (!count) return std::unexpected(count.error());
        for (std::size_t i = 0; i < *count && i < kMaxAncestorChildren; ++i) {
            auto child = parent.child(i);
            if (child) {
                if (auto walked = walk(*child, 0, lines); !walked) return std::unexpected(walked.error());
            }
            if (total_bytes(lines) > kSoftTextLimit) break;
        }
        if (total_bytes(lines) > kSoftTextLimit) break;
        current = parent.parent();
    }

    lines = dedupe_screen_context_texts(std::move(lines));
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    if (joined.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(joined));
}

std::optional<std::string> read_selected_text() {
    std::optional<std::string> out;
    (void)atspi::with_focused_element([&](Element& e) { out = read_selected_text(e); });
    return out;
}

TextFieldInfo read_text_field_info() {
    TextFieldInfo out;
    auto done = atspi::with_focused_element([&](Element& e) { out = read_text_field_info(e); });
    if (!done) log::error(kTarget, "Error getting text field info: {}", done.error());
    return out;
}

std::optional<std::string> collect_screen_context() {
    std::optional<std::string> out;
    std::optional<std::string> failure;
    auto done = atspi::with_focused_element([&](Element& e) {
        auto r = screen_context_of(e);
        if (r)
            out = std::move(*r);
        else
            failure = r.error();
    });
    if (!done) failure = done.error();
    if (failure) {
        log::error(kTarget, "Error getting screen context: {}", *failure);
        return std::nullopt;
    }
    return out;
}

bool check_focused_element_editable() {
    bool out = false;
    (void)atspi::with_focused_element([&](Element& e) { out = check_focused_element_editable(e); });
    return out;
}

}  // namespace qorda::platform::a11y
