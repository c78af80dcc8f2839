// The application's own updater: a signed manifest, a package that replaces the running executable.
//
// Check: each end point (a manifest URL; "{{target}}", "{{arch}}" and "{{current_version}}" are filled
// in) is asked in turn for {version, notes, pub_date, platforms: {"linux-x86_64": {url, signature}}};
// a version greater than ours (semantic version order) is an update. Install: the package is
// downloaded into a private folder with a size cap, its SHA-256 taken, and the Ed25519 signature of
// "qorda-update\n" + version + "\n" + that hex digest checked against the configured public key, so a
// signature made for another version cannot be replayed and a package cannot be swapped under a good
// signature. Only a verified package is written where the program lives, by a rename in the
// executable's own folder. End points must be https, or http on 127.0.0.1 (the tests' servers).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::updater {

inline constexpr std::string_view kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoKeyText =
    "The updater has no valid public key (an Ed25519 key in Base64 is needed): updates cannot be verified";

struct Config {
    std::vector<std::string> endpoints;
    std::string public_key;       // Base64 of the 32 key bytes
    std::string current_version;  // ours
    std::string target = "linux-x86_64";
    std::string arch = "x86_64";
    std::filesystem::path executable;    // what an update replaces
    std::filesystem::path download_dir;  // private (0700), made when missing
    std::uint64_t max_bytes = 512ull << 20;
    std::chrono::seconds check_timeout{30};
    std::chrono::seconds stall_timeout{60};
};

// The compiled-in end points and key, or, for tests, QORDA_UPDATER_ENDPOINTS (end points separated by
// spaces) with QORDA_UPDATER_PUBLIC_KEY, taken only when every such end point is on 127.0.0.1; and
// QORDA_UPDATER_MAX_BYTES. `environment` reads a variable (std::getenv by default).
[[nodiscard]] Config resolve_config(std::vector<std::string> endpoints, std::string public_key,
                                    std::function<std::optional<std::string>(const char*)> environment = {});

struct Update {
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;  // Base64 of 64 bytes
    std::string raw_json;   // the manifest as it came
};

// -1, 0 or 1 as a is older than, the same as, or newer than b; nothing when either is not a
// semantic version ("1.2.3", "v1.2.3", "1.2.3-beta.1"; build metadata is ignored).
[[nodiscard]] std::optional<int> compare_versions(std::string_view a, std::string_view b);

// What the package's signature covers.
[[nodiscard]] std::string signed_message(std::string_view version, std::string_view package_sha256_hex);

// Whether `url` may be fetched by the updater: https anywhere, http only on 127.0.0.1.
[[nodiscard]] bool allowed_url(std::string_view url);

// Nothing when the newest manifest is no newer than ours; the error text of the last end point that
// failed when none answered.
[[nodiscard]] std::expected<std::optional<Update>, std::string> check(const Config& config);

struct Progress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
    std::function<void()> finished;  // the download is complete; verifying and installing follow
};

// Downloads `update` into the private folder and verifies it; answers the verified package. Nothing is
// written where the program lives.
[[nodiscard]] std::expected<std::string, std::string> download_verified(const Config& config,
                                                                        const Update& update,
                                                                        const Progress& progress = {});

// Replaces the executable by the verified package: a rename in the executable's own folder.
[[nodiscard]] std::expected<void, std::string> install(const Config& config, std::string_view package);

// Downloads, verifies and installs `update`. On any failure the executable is left as it was.
[[nodiscard]] std::expected<void, std::string> download_and_install(const Config& config,
                                                                    const Update& update,
                                                                    const Progress& progress = {});

}  // namespace qorda::updater
