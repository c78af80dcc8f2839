// The keyboard-listener child's own program: the executable, started as the child, hands its process
// over to this one (see main.cpp), which loads only what listening takes.
#include "startup.hpp"

int main() { return qorda::startup::run_keyboard_listener_mode(); }
