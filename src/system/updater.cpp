// The updater: manifest check, verified download, replacement of the executable.
#include "system/updater.hpp"

#include "json/value.hpp"
#include "system/crypto.hpp"
#include "system/http_client.hpp"
#include "utils/atomic_file.hpp"
#include "utils/base64.hpp"
#include "utils/log.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace qorda::updater {
namespace {

// Finds a newer release, downloads its package, verifies it and writes it over the executable.
// resolve_config settles the end points, key and size cap; check asks the end points in order and
// turns a manifest into an Update; download_verified fetches that Update's package and returns its
// bytes once the Ed25519 signature holds; install writes them in place. The manifest itself
// carries no verified signature here, so its URL is checked again before use and its version is
// part of the signed message. The functions share no mutable state: everything travels in Config
// and Update.
constexpr std::string_view kTarget = "desktop_lib::shell::updater";

std::string trim(std::string_view s) {
    // Text of nothing but white space has no first character to keep and returns early, before
    // `begin` is used as an offset.
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(begin, end - begin + 1));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // expanded again. `from` must not be empty: it would match at every position and the loop
    // would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> split_spaces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of separators are skipped as one, so no empty entry is produced and blank text
        // gives an empty list.
        const auto begin = text.find_first_not_of(" \t\n", at);
        if (begin == std::string_view::npos) break;
        const auto end = text.find_first_of(" \t\n", begin);
        out.emplace_back(
            text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return out;
}

// The host of an http(s) URL ("" when it has none).
std::string host_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    auto rest = url.substr(scheme + 3);
    // The authority is cut out first, so an "@" or ":" in the path or query cannot be taken for
    // part of the host.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    // An IPv6 literal holds colons, so it is cut at its bracket: "[::1]:80" gives "[::1]". Without
    // a closing bracket npos + 1 wraps to 0 and the host comes out empty.
    if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(0, rest.find(']') + 1));
    return std::string(rest.substr(0, rest.find(':')));
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // `prefix` must be given in lower case, because just `text` is lowered. The cast matters:
    // tolower is undefined for negative char values.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// A parsed version. `pre` holds the dot-separated pre-release identifiers and is empty for a full
// release, which compare_pre relies on. Build metadata is not kept, as it has no say in the order.
struct Semver {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};

std::optional<std::uint64_t> number(std::string_view s) {
    // Leading zeros are refused, so "0" is a number and "01" is not. A failed parse has two
    // meanings: parse_semver rejects the version, while compare_pre treats the identifier as text.
    if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<Semver> parse_semver(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    // Build metadata goes before the dash is looked for, since it may contain one: "1.2.3+a-b" has
    // no pre-release part.
    text = text.substr(0, text.find('+'));
    Semver v;
    const auto dash = text.find('-');
    std::string_view core = text.substr(0, dash);
    if (dash != std::string_view::npos) {
        std::string_view pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        std::size_t at = 0;
        // `<=` lets the loop see the empty part after a trailing dot, so "1.0.0-a." is refused
        // instead of being read as "1.0.0-a".
        while (at <= pre.size()) {
            const auto dot = pre.find('.', at);
            auto part = pre.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
            if (part.empty()) return std::nullopt;
            v.pre.emplace_back(part);
            if (dot == std::string_view::npos) break;
            at = dot + 1;
        }
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const auto dot = core.find('.', at);
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(core.substr(at, i < 2 ? dot - at : std::string_view::npos));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        at = dot + 1;
    }
    return v;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // A version without pre-release identifiers is newer than one with them.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const auto na = number(a[i]), nb = number(b[i]);
        if (na && nb) {
            // Compared as numbers, so "rc.2" is older than "rc.10"; as text the order would be
            // reversed.
            if (*na != *nb) return *na < *nb ? -1 : 1;
        } else if (na || nb) {
            // A numeric identifier ranks below a textual one: "1.0.0-1" is older than "1.0.0-a".
            return na ? -1 : 1;
        } else if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    // With all shared identifiers equal, the shorter list is older: "rc" comes before "rc.1".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Null stands for both a missing field and one that is not a string. The pointer refers into
// `object`, so it is valid only while that document lives.
const std::string* text_field(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v && v->is_string() ? &v->as_string() : nullptr;
}

std::expected<std::string, std::string> valid_key(const Config& config) {
    // Trimming lets a key read from a file or variable keep its line end. An Ed25519 public key is
    // 32 bytes, so another length gets the same error as no key.
    auto key = base64::decode(trim(config.public_key));
    if (config.public_key.empty() || !key || key->size() != 32)
        return std::unexpected(std::string(kNoKeyText));
    return *key;
}

std::expected<std::optional<Update>, std::string> read_manifest(const Config& config,
                                                                const std::string& body) {
    auto doc = json::parse(body);
    if (!doc || !doc->is_object()) return std::unexpected("The update manifest is not a JSON object");
    const std::string* version = text_field(*doc, "version");
    if (!version) return std::unexpected("The update manifest names no version");
    auto newer = compare_versions(*version, config.current_version);
    if (!newer)
        return std::unexpected("The update manifest's version " + *version + " is not a semantic version");
    // An empty optional means there is nothing newer, as opposed to an error. It returns before
    // the platforms are looked at, so a current program gets no error from a manifest that lacks
    // its target.
    if (*newer <= 0) return std::optional<Update>{};
    const json::Value* platforms = doc->find("platforms");
    const json::Value* platform =
        platforms && platforms->is_object() ? platforms->find(config.target) : nullptr;
    if (!platform || !platform->is_object())
        return std::unexpected("The update manifest has no package for " + config.target);
    const std::string* url = text_field(*platform, "url");
    const std::string* signature = text_field(*platform, "signature");
    if (!url || !signature)
        return std::unexpected("The update manifest's package for " + config.target +
                               " lacks its url or signature");
    Update update;
    update.current_version = config.current_version;
    update.version = *version;
    // Date and notes are optional and simply stay unset; version, url and signature are required.
    if (auto* date = text_field(*doc, "pub_date")) update.date = *date;
    if (auto* notes = text_field(*doc, "notes")) update.notes = *notes;
    update.url = *url;
    update.signature = trim(*signature);
    update.raw_json = body;
    return std::optional<Update>{std::move(update)};
}

std::string filled(const Config& config, const std::string& endpoint) {
    // Placeholders are filled before check tests the address, so the URL that is tested is the one
    // that is requested.
    std::string url = replace_all(endpoint, "{{target}}", config.target);
    url = replace_all(std::move(url), "{{arch}}", config.arch);
    return replace_all(std::move(url), "{{current_version}}", config.current_version);
}

}  // namespace

bool allowed_url(std::string_view url) {
    if (starts_with_ci(url, "https://")) return !host_of(url).empty();
    if (starts_with_ci(url, "http://")) return host_of(url) == "127.0.0.1";
    return false;
}

Config resolve_config(std::vector<std::string> endpoints, std::string public_key,
                      std::function<std::optional<std::string>(const char*)> environment) {
    // A caller can pass its own lookup in place of the process environment; an empty function
    // falls back to getenv.
    if (!environment) {
        environment = [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
    }
    Config config;
    config.endpoints = std::move(endpoints);
    config.public_key = std::move(public_key);
    if (auto listed = environment("QORDA_UPDATER_ENDPOINTS")) {
        auto local = split_spaces(*listed);
        // The override is all or nothing: one end point elsewhere, or an empty list, leaves the
        // configured end points and key in place.
        bool all_local = !local.empty();
        for (const auto& e : local) all_local = all_local && host_of(e) == "127.0.0.1";
        if (all_local) {
            config.endpoints = std::move(local);
            // The key is replaced along with the end points, so the built-in key is not used with
            // overridden ones. If the variable is unset the key becomes empty, and check then
            // stops with kNoKeyText.
            config.public_key = environment("QORDA_UPDATER_PUBLIC_KEY").value_or("");
        } else {
            log::warn(kTarget, "QORDA_UPDATER_ENDPOINTS is taken only for end points on 127.0.0.1; ignored");
        }
    }
    if (auto cap = environment("QORDA_UPDATER_MAX_BYTES")) {
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(cap->data(), cap->data() + cap->size(), v);
        // The whole value must be a positive number. "10MB" or "0" leaves the default cap
        // standing.
        if (ec == std::errc() && end == cap->data() + cap->size() && v > 0) config.max_bytes = v;
    }
    return config;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_semver(a), vb = parse_semver(b);
    if (!va || !vb) return std::nullopt;
    const std::uint64_t ca[] = {va->major, va->minor, va->patch}, cb[] = {vb->major, vb->minor, vb->patch};
    // The first differing part decides, compared as numbers: 1.10.0 is newer than 1.9.0.
    // Pre-release identifiers count only when all three parts are equal.
    for (int i = 0; i < 3; ++i)
        if (ca[i] != cb[i]) return ca[i] < cb[i] ? -1 : 1;
    return compare_pre(va->pre, vb->pre);
}

std::string signed_message(std::string_view version, std::string_view package_sha256_hex) {
    // These exact bytes are what the signature covers, so any change to the layout makes existing
    // signatures fail. Including the version keeps a signed package from being offered under
    // another version number.
    return "qorda-update\n" + std::string(version) + "\n" + std::string(package_sha256_hex);
}

std::expected<std::optional<Update>, std::string> check(const Config& config) {
    if (config.endpoints.empty()) return std::unexpected(std::string(kNoEndpointsText));
    // Checked before any request, so an update that could not be verified later is not offered.
    if (auto key = valid_key(config); !key) return std::unexpected(key.error());
    auto client = http::Client::create({.name = "updater client",
                                        .total_timeout = config.check_timeout,
                                        .connect_timeout = std::chrono::seconds(10),
                                        .reuse_connections = false,
                                        .max_redirects = 0});
    if (!client) return std::unexpected(client.error());
    // Holds the latest failure. When no end point gives a usable answer, the caller sees just the
    // last one's reason.
    std::string last_error = "No update end point answered";
    for (const auto& endpoint : config.endpoints) {
        const std::string url = filled(config, endpoint);
        if (!allowed_url(url)) {
            last_error = "Update end point " + url + " is neither https nor on 127.0.0.1";
            continue;
        }
        // The manifest body is limited to 1 << 20 bytes, 1 MiB.
        auto answer = (*client)->send({.method = "GET", .url = url, .max_body_bytes = 1 << 20});
        if (!answer) {
            last_error = "Could not fetch the update manifest: " + answer.error().describe();
            continue;
        }
        // 204 is a full answer meaning no update, so the remaining end points are not asked.
        if (answer->status() == 204) return std::optional<Update>{};
        if (answer->status() != 200) {
            last_error = "Could not fetch the update manifest: HTTP " + http::status_text(answer->status());
            continue;
        }
        auto manifest = read_manifest(config, answer->body);
        if (!manifest) {
            last_error = manifest.error();
            continue;
        }
        // The first readable manifest decides, even when it reports nothing newer; later end
        // points serve as fallbacks for failures.
        return manifest;
    }
    return std::unexpected(last_error);
}

std::expected<std::string, std::string> download_verified(const Config& config, const Update& update,
                                                          const Progress& progress) {
    auto key = valid_key(config);
    if (!key) return std::unexpected(key.error());
    // This address comes from the manifest, not from the configuration, so it has to pass the same
    // rule as the end points.
    if (!allowed_url(update.url))
        return std::unexpected("The update package's address " + update.url +
                               " is neither https nor on 127.0.0.1");
    auto signature = base64::decode(update.signature);
    // An Ed25519 signature is 64 bytes. Testing this first avoids fetching a package that could
    // not verify.
    if (!signature || signature->size() != 64)
        return std::unexpected("The update's signature is not valid Base64 of 64 bytes");

    std::error_code ec;
    std::filesystem::create_directories(config.download_dir, ec);
    if (ec) return std::unexpected("Could not make the update folder: " + ec.message());
    ::chmod(config.download_dir.c_str(), 0700);
    const auto download = config.download_dir / "package.download";
    // The download never outlives this call, whatever happens to it.
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            // The error_code overload does not throw, which a destructor must not do, and an early
            // return before the file exists is no problem.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remove_download{download};

    auto client = http::Client::create({.name = "updater download client",
                                        .total_timeout = std::chrono::hours(1),
                                        .connect_timeout = std::chrono::seconds(30),
                                        .reuse_connections = false,
                                        .max_redirects = 5});
    if (!client) return std::unexpected(client.error());
    auto transfer = (*client)->start({.method = "GET",
                                      .url = update.url,
                                      .max_redirects = 0,
                                      .max_body_bytes = config.max_bytes,
                                      .stall_timeout = config.stall_timeout});
    if (!transfer) return std::unexpected(transfer.error().describe());
    auto head = transfer->wait_head();
    if (!head) return std::unexpected("The update could not be downloaded: " + head.error().describe());
    if (head->status != 200)
        return std::unexpected("The update could not be downloaded: HTTP " + http::status_text(head->status));
    std::optional<std::uint64_t> length;
    if (const std::string* announced = head->header("Content-Length")) {
        std::uint64_t v = 0;
        const auto [end, e] = std::from_chars(announced->data(), announced->data() + announced->size(), v);
        // An unreadable length is treated as unknown: `length` stays empty and `started` is told
        // so.
        if (e == std::errc() && end == announced->data() + announced->size()) length = v;
    }
    // An announced size over the cap is refused before progress starts and before anything is
    // written.
    if (length && *length > config.max_bytes)
        return std::unexpected("The update package is larger than allowed");
    if (progress.started) progress.started(length);
    {
        // The inner block closes the stream, and so flushes it, before the file is read back
        // below.
        std::ofstream out(download, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected("Could not write the update download");
        ::chmod(download.c_str(), 0600);
        for (;;) {
            auto piece = transfer->read_piece(256 * 1024);
            if (!piece)
                return std::unexpected("The update could not be downloaded: " + piece.error().describe());
            // An empty piece marks the end of the body.
            if (piece->empty()) break;
            out.write(piece->data(), static_cast<std::streamsize>(piece->size()));
            if (!out) return std::unexpected("Could not write the update download");
            if (progress.chunk) progress.chunk(piece->size());
        }
    }
    // This reports the end of the transfer, not success: the size and signature checks still
    // follow and can fail.
    if (progress.finished) progress.finished();

    // The bytes read back are the ones hashed, verified and returned. A later change to the file
    // on disk therefore cannot alter what gets installed.
    auto package = read_whole_file(download);
    if (!package) return std::unexpected(package.error());
    // Covers transfers that announced no usable length.
    if (package->size() > config.max_bytes)
        return std::unexpected("The update package is larger than allowed");
    // The message is rebuilt from the manifest's version and the package's own hash, so a mismatch
    // in either makes the check below fail.
    const std::string message = signed_message(update.version, crypto::sha256_hex(*package));
    if (auto ok = crypto::verify_ed25519(*key, message, *signature); !ok)
        return std::unexpected("The update's signature does not verify: " + ok.error());
    log::info(kTarget, "update {} downloaded and verified", update.version);
    return std::move(*package);
}

std::expected<void, std::string> install(const Config& config, std::string_view package) {
    if (config.executable.empty()) return std::unexpected("The program's own path is unknown");
    // Nothing is verified here: the caller must pass bytes that download_verified returned. The
    // mode 0755 keeps the new file executable.
    if (auto written = write_file_atomically(config.executable, package, 0755); !written)
        return std::unexpected("The update could not be installed: " + written.error());
    log::info(kTarget, "update installed over {}", config.executable.string());
    return {};
}

std::expected<void, std::string> download_and_install(const Config& config, const Update& update,
                                                      const Progress& progress) {
    auto package = download_verified(config, update, progress);
    // Any download or verification failure ends here, with the installed executable untouched.
    if (!package) return std::unexpected(package.error());
    return install(config, *package);
}

}  // namespace qorda::updater
