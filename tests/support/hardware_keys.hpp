// Test helper: key presses the keyboard listener takes as hardware. XTest normally speaks through
// the core "Virtual core XTEST keyboard", whose keys the listener treats as the program's own; here
// the fake events go through the X server's own keyboard device (Xvfb's "Xvfb keyboard", a slave of
// the core keyboard) with XTestFakeDeviceKeyEvent, so they carry that device as their source and
// reach the focused window, the grabs and the key state like typed keys.
//
// Keys are named as the listener names them ("ControlLeft", "Space", "KeyA"); see
// build/tests/qorda-test-keys for the same from a shell.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace qorda::testing {

// X keycodes (evdev + 8) of the keys the tests press.
inline std::optional<unsigned> hardware_keycode(const std::string& name) {
    static const std::map<std::string, unsigned> codes = {
        {"Escape", 9},         {"Return", 36},    {"ControlLeft", 37}, {"KeyA", 38},       {"KeyS", 39},
        {"KeyD", 40},          {"ShiftLeft", 50}, {"KeyZ", 52},        {"KeyX", 53},       {"KeyC", 54},
        {"KeyV", 55},          {"KeyB", 56},      {"Alt", 64},         {"Space", 65},      {"F1", 67},
        {"ControlRight", 105}, {"AltGr", 108},    {"MetaLeft", 133},   {"MetaRight", 134}, {"KeyQ", 24},
        {"KeyW", 25},          {"KeyE", 26},      {"KeyR", 27},        {"KeyT", 28},       {"Tab", 23},
        {"DownArrow", 116},
    };
    auto it = codes.find(name);
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

class HardwareKeyboard {
public:
    HardwareKeyboard() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(display_, XIAllDevices, &count);
        for (int i = 0; i < count && !device_; ++i) {
            if (info[i].use != XISlaveKeyboard || std::strstr(info[i].name, "XTEST") != nullptr) continue;
            device_ = XOpenDevice(display_, static_cast<XID>(info[i].deviceid));
        }
        XIFreeDeviceInfo(info);
    }
    ~HardwareKeyboard() {
        if (device_) XCloseDevice(display_, device_);
        if (display_) XCloseDisplay(display_);
    }
    HardwareKeyboard(const HardwareKeyboard&) = delete;
    HardwareKeyboard& operator=(const HardwareKeyboard&) = delete;

    [[nodiscard]] bool ok() const { return display_ && device_; }

    bool key(const std::string& name, bool press) {
        auto kc = hardware_keycode(name);
        if (!ok() || !kc) return false;
        XTestFakeDeviceKeyEvent(display_, device_, *kc, press ? True : False, nullptr, 0, CurrentTime);
        XSync(display_, False);
        return true;
    }
    bool press(const std::string& name) { return key(name, true); }
    bool release(const std::string& name) { return key(name, false); }

private:
    Display* display_ = nullptr;
    XDevice* device_ = nullptr;
};

}  // namespace qorda::testing
