// The system clipboard (the X11 CLIPBOARD selection): text, else an image in the format its owner
// offered. Writing makes this process the selection's owner; a thread of its own with a private
// X connection serves the other applications' requests for as long as we own it. Reads open a
// short-lived connection. Every call may block for a bounded time and is made off the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace qorda::platform::clipboard {

// An image as the clipboard owner offered it: its MIME type ("image/png") and the bytes.
struct ClipboardImage {
    std::string mime;
    std::string bytes;
    friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};

// What the clipboard held before a paste: text, an image, or nothing.
struct SavedClipboard {
    std::variant<std::monostate, std::string, ClipboardImage> content;
    [[nodiscard]] bool empty() const { return std::holds_alternative<std::monostate>(content); }
};

[[nodiscard]] std::expected<std::string, std::string> read_text();
[[nodiscard]] std::expected<ClipboardImage, std::string> read_image();
[[nodiscard]] std::expected<void, std::string> write_text(std::string text);
[[nodiscard]] std::expected<void, std::string> write_image(ClipboardImage image);

// How often other programs have read the text we hold, and a bounded wait for the count to pass
// `seen` (false when it did not): a paste lets its target read a chunk before anything replaces it.
[[nodiscard]] std::uint64_t text_reads();
bool wait_text_read(std::uint64_t seen, std::chrono::milliseconds timeout);

// Puts a saved content back: text as text, an image as an image, nothing as nothing. Failures
// are ignored.
void restore_clipboard(SavedClipboard saved);

}  // namespace qorda::platform::clipboard
