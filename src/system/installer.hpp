// The installer download: one package fetched into the user's temporary directory, checked against
// a detached Ed25519 signature before anything is written or opened, then handed to the desktop.
//
// The signature is the Base64 text of the 64 signature bytes, served at the package URL + ".sig".
// The public key is QORDA_INSTALLER_PUBLIC_KEY: the Base64 text of the 32 raw key bytes. Without a
// valid key nothing is downloaded. A package whose signature is missing or wrong is never written
// and never opened. The verified package is handed to "xdg-open" (the desktop's opener; the Linux
// counterpart of "open").
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qorda::installer {

inline constexpr std::string_view kDefaultInstallerName = "QordaUpdate.pkg";

struct InstallerOptions {
    std::filesystem::path temp_dir;            // empty: the system's temporary directory
    std::optional<std::string> public_key;     // Base64; empty: QORDA_INSTALLER_PUBLIC_KEY
    std::uint64_t max_bytes = 1ull << 30;      // a larger package is refused
    std::chrono::seconds total_timeout{1800};  // the whole download
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds stall_timeout{60};  // no byte for this long ends the download
    std::string opener = "xdg-open";
};

// The part of `url` after its last slash (the whole text when it has none), used as it is; the
// default name when that part is empty, ".", "..", or holds a backslash, a NUL or a control
// character.
[[nodiscard]] std::string installer_file_name(std::string_view url);

// Downloads, verifies, writes and opens; answers the written path. The errors name what failed.
[[nodiscard]] std::expected<std::filesystem::path, std::string> download_and_open_installer(
    const std::string& url, const InstallerOptions& options = {});

}  // namespace qorda::installer
