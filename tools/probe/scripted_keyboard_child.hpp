// The probe's keyboard child for tests: run in place of the real listener when the probe is started
// as the keyboard child (QORDA_KEYBOARD_LISTENER=1) with QORDA_PROBE_KEYBOARD_SCRIPT naming a file.
// It connects to the supervisor like the real child and sends the file's lines verbatim, so a test
// can send any line, malformed ones included; a line "#exit" ends the child there,
// "#sleep <ms>" pauses, and "#hold <ms>" forks a process that keeps the connection open that long
// (recorded as "holder <pid>"). Every line it receives on standard input is appended, after a line
// "started <pid> <port>", to the file QORDA_PROBE_KEYBOARD_RECORD names. It ends at the end of its input.
#pragma once

namespace qorda::probe {

int run_scripted_keyboard_child(const char* script_path);

}  // namespace qorda::probe
