// Owning pointers for GLib and GObject allocations, so nothing of theirs is freed by hand. Header
// only: a module includes it where it already uses GLib (and has its include folders).
//
//     glib::ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
//     glib::ErrorPtr error;
//     if (!gdk_pixbuf_loader_close(loader.get(), glib::out(error))) return error->message;
//
// A floating reference (a new GtkWidget, a GVariant from g_variant_new) is sunk before it is
// owned: `ObjectPtr<GtkWidget>(g_object_ref_sink(widget))`.
#pragma once

#include <glib-object.h>

#include <memory>

namespace qorda::glib {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct Free {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
struct BytesUnref {
    void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
struct MainLoopUnref {
    void operator()(GMainLoop* loop) const noexcept { g_main_loop_unref(loop); }
};

template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using CharPtr = std::unique_ptr<gchar, Free>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;

// A GError** for a GLib call, handing whatever error it sets to `error` (freeing an earlier one).
class ErrorOut {
public:
    explicit ErrorOut(ErrorPtr& error) : error_(error) {}
    ErrorOut(const ErrorOut&) = delete;
    ErrorOut& operator=(const ErrorOut&) = delete;
    ~ErrorOut() {
        if (raw_) error_.reset(raw_);
    }
    operator GError**() { return &raw_; }

private:
    ErrorPtr& error_;
    GError* raw_ = nullptr;
};
inline ErrorOut out(ErrorPtr& error) { return ErrorOut(error); }

// The error's message, or `fallback` when there is no error or no message.
inline const char* message_or(const ErrorPtr& error, const char* fallback) {
    return error && error->message ? error->message : fallback;
}

}  // namespace qorda::glib
