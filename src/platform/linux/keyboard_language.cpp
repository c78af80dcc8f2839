// The active XKB group's layout from the root window's _XKB_RULES_NAMES.
#include "platform/keyboard_language.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x11_connection.hpp"

#include <memory>
#include <vector>

namespace qorda::platform {

// Finds the language of the active keyboard layout by combining two reads: the group number from
// the XKB state, and the root window property that names a layout for each group. The group
// indexes the comma-separated list, and layout_language turns the chosen name into the result.
// Each failing step returns an error text at once.
std::expected<std::string, std::string> get_keyboard_language() {
    Display* display = x11::thread_display();
    if (!display)
        return std::unexpected(std::string("Failed to read the keyboard layout: no display available"));
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::unexpected(
            std::string("Failed to read the keyboard layout: the XKB state cannot be read"));

    // True asks for an existing atom only. None means nobody has created that name on this server,
    // so no window can carry the property.
    Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names == None)
        return std::unexpected(std::string("Failed to read the keyboard layout: no XKB rules names"));
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type,
                                &format, &count, &remaining, &data);
    // Takes ownership before the checks, so the early returns free the buffer too; a null pointer
    // is not passed to XFree.
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (rc != Success || type != XA_STRING || format != 8 || !data)
        return std::unexpected(std::string("Failed to read the keyboard layout: no XKB rules names"));

    // rules, model, layouts, variants, options: NUL-separated; layouts comma-separated by group.
    std::vector<std::string> fields;
    std::string current;
    for (unsigned long i = 0; i < count; ++i) {
        if (data[i] == 0) {
            fields.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // Adds the text after the last NUL, so a value without a trailing NUL keeps its final field.
    fields.push_back(current);
    if (fields.size() < 3)
        return std::unexpected(std::string("Failed to read the keyboard layout: no layout named"));
    std::vector<std::string> layouts;
    std::string_view list = fields[2];
    while (true) {
        auto comma = list.find(',');
        layouts.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    // With "us,de", group 1 gives "de" and group 2 falls back to "us". The loop adds at least one
    // entry, even for an empty list, so front() exists.
    std::string layout = state.group < layouts.size() ? layouts[state.group] : layouts.front();
    if (auto language = layout_language(layout)) return *language;
    return std::unexpected("Failed to get locale language name for layout \"" + layout + "\"");
}

}  // namespace qorda::platform
