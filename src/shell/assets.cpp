// Asset lookup, path resolution and content types for the asset origin.
#include "shell/assets.hpp"

#include "utils/log.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace qorda::shell {
namespace {

constexpr std::string_view kTarget = "desktop_lib::shell::assets";

std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    const uint8_t* next_in = data;
    size_t avail_in = size;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    uint8_t buffer[64 * 1024];
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

}  // namespace

std::optional<std::string> get_asset(std::string_view key) {
    for (const EmbeddedAsset& a : embedded_assets()) {
        if (a.key && key == a.key) return decompress(a.data, a.size);
    }
    return std::nullopt;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string asset_content_type(std::string_view key, std::string_view bytes) {
    std::string_view ext;
    if (auto slash = key.rfind('/'), dot = key.rfind('.');
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        ext = key.substr(dot + 1);
    }
    if (ext == "svg") return "image/svg+xml";
    // Fonts, video and images identify themselves.
    if (starts_with(bytes, "wOF2") || starts_with(bytes, "wOFF")) return "application/font-woff";
    if (starts_with(bytes, "ftyp", 4)) return "video/mp4";
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return "image/webp";
    if (ext == "html") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "mp4") return "video/mp4";
    if (ext == "woff" || ext == "woff2") return "application/font-woff";
    return "text/html";
}

std::expected<ServedAsset, std::string> resolve_asset(std::string_view request_path) {
    std::string_view trimmed = request_path;
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    for (std::size_t i = 0; i < std::size(candidates); ++i) {
        if (std::optional<std::string> bytes = get_asset(candidates[i])) {
            std::string type = asset_content_type(candidates[i], *bytes);
            return ServedAsset{candidates[i], std::move(*bytes), std::move(type)};
        }
        if (i + 1 < std::size(candidates)) {
            log::debug(kTarget, "asset {} not found, trying {}", candidates[i].substr(1),
                       candidates[i + 1].substr(1));
        }
    }
    return std::unexpected("asset not found: " + path);
}

}  // namespace qorda::shell
