// qorda-test-keys: presses keys from the shell as hardware would (see hardware_keys.hpp).
//     qorda-test-keys +ControlLeft +Space -Space -ControlLeft
// "+Name" presses, "-Name" releases, "Name" taps, "@ms" waits. Exit code 2 when the display has no
// keyboard device to drive, 3 for a key name it does not know.
#include "hardware_keys.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    qorda::testing::HardwareKeyboard keyboard;
    if (!keyboard.ok()) {
        std::fprintf(stderr, "qorda-test-keys: no keyboard device on this display\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        bool ok = true;
        if (step.starts_with('@'))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.substr(1))));
        else if (step.starts_with('+'))
            ok = keyboard.press(step.substr(1));
        else if (step.starts_with('-'))
            ok = keyboard.release(step.substr(1));
        else
            ok = keyboard.press(step) && keyboard.release(step);
        if (!ok) {
            std::fprintf(stderr, "qorda-test-keys: unknown key %s\n", step.c_str());
            return 3;
        }
    }
    return 0;
}
