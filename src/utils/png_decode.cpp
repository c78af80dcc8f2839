// PNG reading over gdk-pixbuf's loader.
#include "utils/png_decode.hpp"

#include "utils/glib_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace qorda::png {

// Feeds the whole PNG to a gdk-pixbuf loader, brings the result to four channels and copies it
// into a tightly packed buffer. The order matters: the loader is written, then closed, and only
// then asked for its image. Each failure returns a text, the library's own where it gave one.
std::expected<RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> png) {
    constexpr const char* kUndecodable = "the image could not be decoded";
    glib::ErrorPtr error;
    glib::ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", glib::out(error)));
    if (!loader) return std::unexpected(std::string(glib::message_or(error, kUndecodable)));
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), glib::out(error));
    // A loader must be closed even after a failed write; the first error is the one reported.
    glib::ErrorPtr close_error;
    const bool closed = gdk_pixbuf_loader_close(loader.get(), glib::out(close_error));
    if (!written || !closed)
        return std::unexpected(std::string(glib::message_or(error ? error : close_error, kUndecodable)));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    // The copy below relies on four bytes per pixel, so other sample sizes and colour spaces are
    // turned away.
    if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8 ||
        gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB)
        return std::unexpected(std::string(kUndecodable));
    // Makes a new pixbuf, owned here. FALSE means that no colour is turned transparent, so the
    // three zeros are not used.
    glib::ObjectPtr<GdkPixbuf> with_alpha(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!with_alpha || gdk_pixbuf_get_n_channels(with_alpha.get()) != 4)
        return std::unexpected(std::string(kUndecodable));

    RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha.get()));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha.get()));
    const std::size_t row = std::size_t{image.width} * 4;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(with_alpha.get()));
    const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
    image.rgba.resize(row * image.height);
    // Rows in the pixbuf may be padded, so source and target advance by different steps and the
    // padding is left behind.
    for (std::uint32_t y = 0; y < image.height; ++y)
        std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
    return image;
}

}  // namespace qorda::png
