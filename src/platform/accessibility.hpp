// Read-only questions about the focused user-interface element of whatever application has the
// keyboard focus: its selected text, its text and caret, the screen context around it, whether it
// is editable. The rules run over an element-tree interface, so tests can walk a fake tree; the
// functions without an element argument ask the desktop's accessibility bus (AT-SPI).
//
// Password fields are never read: their text is left out of every answer.
#pragma once

#include "records/desktop.hpp"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qorda::platform::a11y {

// How the screen context treats an element.
enum class ControlKind {
    Skipped,       // left out with its whole subtree (images, scroll-bar thumbs, title bars)
    ValueBearing,  // its value is read (buttons, labels, list items, ...)
    Container,     // its children are visited (lists, panels, tool bars, ...)
    Window,        // stops the climb to ancestors
    Edit,          // a text field: editable, its value never read
    Document,      // editable, its children visited, its value never read
    Other,
};

struct TextState {
    std::string text;  // UTF-8
    // Selection ranges as character (code point) offsets [start, end); the caret alone is a range
    // of length 0. Empty when there is neither.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

class Element {
public:
    virtual ~Element() = default;
    // Fails when the element's kind cannot be read.
    virtual std::expected<ControlKind, std::string> kind() = 0;
    virtual std::optional<std::string> name() = 0;
    virtual std::optional<std::string> value() = 0;
    virtual std::optional<std::string> help_text() = 0;
    // A password field, by role or by its protected state.
    virtual bool is_password() = 0;
    // Null when the element has no parent.
    virtual std::expected<std::unique_ptr<Element>, std::string> parent() = 0;
    virtual std::expected<std::size_t, std::string> child_count() = 0;
    // Null when that child cannot be had.
    virtual std::unique_ptr<Element> child(std::size_t index) = 0;
    // The element's text; an error when it offers none.
    virtual std::expected<TextState, std::string> text() = 0;
};

// Bounds of the screen-context walk.
inline constexpr int kMaxAncestors = 20;
inline constexpr std::size_t kMaxAncestorChildren = 80;
inline constexpr std::size_t kMaxContainerChildren = 30;
inline constexpr int kMaxDepth = 8;
inline constexpr std::size_t kSoftTextLimit = 12000;

// The length in UTF-16 code units of the first `characters` code points of `text`.
[[nodiscard]] std::size_t utf16_units(std::string_view text, std::size_t characters);

// The rules over a given focused element.
[[nodiscard]] std::optional<std::string> read_selected_text(Element& focused);
[[nodiscard]] TextFieldInfo read_text_field_info(Element& focused);
[[nodiscard]] bool check_focused_element_editable(Element& focused);
// The lines of the screen context joined by "\n"; nothing when empty. Fails with the cause.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> screen_context_of(Element& focused);

// The same questions on the desktop's focused element. They never fail: a failure is logged
// ("Error getting text field info: ...", "Error getting screen context: ...") where the rules say
// so and answers nothing. Each is bounded: a stalled accessibility bus gives up within about 2 s.
[[nodiscard]] std::optional<std::string> read_selected_text();
[[nodiscard]] TextFieldInfo read_text_field_info();
[[nodiscard]] std::optional<std::string> collect_screen_context();
[[nodiscard]] bool check_focused_element_editable();

}  // namespace qorda::platform::a11y
