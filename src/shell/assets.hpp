// The front end's files, compiled into the program Brotli-compressed, and the rules that turn a
// request path on the asset origin into one of them with its content type.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorda::shell {

struct EmbeddedAsset {
    const char* key;            // "/index.html", "/assets/index-iruY-qwE.js"
    const unsigned char* data;  // Brotli stream
    std::size_t size;
};

// The table generated at build time from the front end's distribution folder.
std::span<const EmbeddedAsset> embedded_assets();

// The decompressed bytes of the asset under `key` (with its leading slash), or nothing.
[[nodiscard]] std::optional<std::string> get_asset(std::string_view key);

struct ServedAsset {
    std::string key;  // the key that answered
    std::string bytes;
    std::string content_type;
};

// Resolves a request path ("/", "/settings", "/assets/x.js") to an asset: the exact key, then
// ".html" and "/index.html" appended, then the host page.
[[nodiscard]] std::expected<ServedAsset, std::string> resolve_asset(std::string_view request_path);

// The content type: from the bytes where they identify themselves, else from the extension of
// `key`; SVG by extension alone; "text/html" when neither tells.
[[nodiscard]] std::string asset_content_type(std::string_view key, std::string_view bytes);

// Percent-decoding of a URL path ("%20" -> " "); a malformed escape is kept as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace qorda::shell
