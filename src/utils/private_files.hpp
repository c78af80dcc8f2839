// The data folder is the user's alone: what the program creates is private (folders 0700, files
// 0600), whatever umask it was started with, and a folder left readable by an older build is
// tightened at the next start. Children keep the user's own umask.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>

namespace qorda {

// Sets the process umask to 077 and keeps the one it replaces; once per process.
void make_created_files_private();

// The umask the process was started with, once `make_created_files_private` replaced it (what a
// child we start must get back); none while the process runs with its own.
[[nodiscard]] std::optional<mode_t> user_umask();

// Takes the group's and others' permissions from `dir` and everything under it (not following
// symbolic links). A missing folder is nothing to do.
void tighten_private_tree(const std::filesystem::path& dir);

// Removes the temporary files an atomic write left in `dir` when it was killed before its rename
// (".<name>.tmp-<16 hex digits>"); the folder's own files are kept. Answers how many went.
std::size_t remove_leftover_temporary_files(const std::filesystem::path& dir);

}  // namespace qorda
