// Download, signature check, atomic write and hand-off of an installer package.
#include "system/installer.hpp"

#include <cstdlib>
#include <thread>

#include "platform/child_process.hpp"
#include "system/crypto.hpp"
#include "system/http_client.hpp"
#include "utils/atomic_file.hpp"
#include "utils/base64.hpp"
#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

namespace qorda::installer {
namespace {

constexpr std::string_view kTarget = "desktop_lib::commands";
constexpr std::string_view kNotOpened = "; the package was not opened";

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::string installer_file_name(std::string_view url) {
    std::size_t slash = url.rfind('/');
    std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    bool unsafe =
        name.empty() || name == "." || name == ".." || std::any_of(name.begin(), name.end(), [](char c) {
            return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
    return unsafe ? std::string(kDefaultInstallerName) : std::string(name);
}

std::expected<std::filesystem::path, std::string> download_and_open_installer(
    const std::string& url, const InstallerOptions& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = options.temp_dir.empty() ? fs::temp_directory_path(ec) : options.temp_dir;
    if (dir.empty()) return std::unexpected("no temporary directory: " + os_error_text(ec));
    const fs::path dest = dir / installer_file_name(url);

    // An earlier download of the same name goes first; a directory of that name is left alone.
    if (auto st = fs::symlink_status(dest, ec); !ec && (fs::is_regular_file(st) || fs::is_symlink(st)))
        fs::remove(dest, ec);

    std::string key_text = options.public_key.value_or("");
    if (key_text.empty())
        if (const char* k = std::getenv("QORDA_INSTALLER_PUBLIC_KEY")) key_text = k;
    auto key = base64::decode(trim(key_text));
    if (key_text.empty() || !key || key->size() != 32)
        return std::unexpected(
            "Installer packages cannot be verified: no valid signing key is configured "
            "(QORDA_INSTALLER_PUBLIC_KEY); nothing was downloaded");

    auto client = http::Client::create({.name = "installer client",
                                        .total_timeout = options.total_timeout,
                                        .connect_timeout = options.connect_timeout,
                                        .reuse_connections = true});
    if (!client) return std::unexpected(client.error());
    http::Request get{.method = "GET",
                      .url = url,
                      .max_body_bytes = options.max_bytes,
                      .stall_timeout = options.stall_timeout};
    auto t = (*client)->start(get);
    if (!t) return std::unexpected(t.error().describe());
    auto head = t->wait_head();
    if (!head) return std::unexpected(head.error().describe());
    if (head->status < 200 || head->status > 299)
        return std::unexpected("Download failed with status " + http::status_text(head->status));
    auto package = t->read_body();
    if (!package) return std::unexpected(package.error().describe());

    http::Request sig_get{
        .method = "GET", .url = url + ".sig", .max_body_bytes = 4096, .stall_timeout = options.stall_timeout};
    auto sig = (*client)->send(sig_get);
    if (!sig)
        return std::unexpected("Installer signature could not be downloaded: " + sig.error().describe() +
                               std::string(kNotOpened));
    if (sig->status() < 200 || sig->status() > 299)
        return std::unexpected("Installer signature could not be downloaded: HTTP " +
                               http::status_text(sig->status()) + std::string(kNotOpened));
    auto signature = base64::decode(trim(sig->body));
    if (!signature)
        return std::unexpected("Installer signature is not valid Base64: " + signature.error() +
                               std::string(kNotOpened));
    if (auto ok = crypto::verify_ed25519(*key, *package, *signature); !ok)
        return std::unexpected("Installer signature check failed: " + ok.error() + std::string(kNotOpened));

    if (auto written = write_file_atomically(dest, *package, 0600); !written)
        return std::unexpected(written.error());
    log::info(kTarget, "installer package verified and kept at {}", dest.string());

    platform::SpawnOptions spawn;
    spawn.argv = {options.opener, dest.string()};
    spawn.stdin_mode = platform::ChildStdio::Inherit;
    spawn.stdout_mode = platform::ChildStdio::Inherit;
    spawn.stderr_mode = platform::ChildStdio::Inherit;
    spawn.process_group = platform::ProcessGroup::Inherit;
    auto child = platform::Child::spawn(spawn);
    if (!child) return std::unexpected(child.error());
    // Not waited for: a thread of its own reaps the opener whenever it ends.
    std::thread([c = std::shared_ptr<platform::Child>(std::move(*child))] {
        guarded("installer opener reaper", [&] { (void)c->wait(); });
    }).detach();
    return dest;
}

}  // namespace qorda::installer
