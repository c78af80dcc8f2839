// The platform's save dialog: a GtkFileChooserNative, opened on the main thread and answered
// through its response signal, so that nothing waits on the loop while the user chooses.
#pragma once

#include "commands/app_handle.hpp"

namespace qorda::shell {

// Shows the dialog with the offered file name and its one filter (no owner window, no title, no
// starting folder) and calls `done` once with the chosen path, or nothing when cancelled. Callable
// from any thread; from another thread the dialog is posted to the main loop, and a loop that no
// longer takes work answers its refusal text.
void show_native_save_dialog(commands::SaveDialogOptions options, commands::SaveDialogDone done);

}  // namespace qorda::shell
