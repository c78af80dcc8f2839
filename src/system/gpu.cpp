// GPU enumeration: the child mode's body and the parent's `list_gpus`. The child has no logger and
// writes plain "[gpu-enumerator]"/"[gpu]" lines to standard error; its standard output carries only
// the JSON line. The parent bounds the child by a deadline and the size of what it reads.
#include "system/gpu.hpp"

#include "utils/log.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qorda::gpu {
namespace {

constexpr std::string_view kTarget = "desktop_lib::system::gpu";

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    out += '"';
}

// A small strict reader for the one shape the child prints. Positions are 1-based lines and columns.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::expected<std::vector<GpuAdapterInfo>, std::string> adapters() {
        skip_ws();
        if (!consume('[')) return fail("expected `[`");
        std::vector<GpuAdapterInfo> out;
        skip_ws();
        if (!consume(']')) {
            for (;;) {
                auto one = adapter();
                if (!one) return std::unexpected(one.error());
                out.push_back(std::move(*one));
                skip_ws();
                if (consume(']')) break;
                if (!consume(',')) return fail("expected `,` or `]`");
                skip_ws();
            }
        }
        skip_ws();
        if (pos_ != text_.size()) return fail("trailing characters");
        return out;
    }

private:
    std::unexpected<std::string> fail(std::string_view what) const {
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        if (pos_ < text_.size()) ++column;
        return std::unexpected(fmt::format("{} at line {} column {}", what, line, column));
    }

    void skip_ws() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    bool consume(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::expected<std::string, std::string> string() {
        if (!consume('"')) return fail("expected a string");
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) return std::unexpected(cp.error());
                    std::uint32_t code = *cp;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!consume('\\') || !consume('u')) return fail("unpaired surrogate");
                        auto low = hex4();
                        if (!low) return std::unexpected(low.error());
                        if (*low < 0xDC00 || *low > 0xDFFF) return fail("unpaired surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return fail("unpaired surrogate");
                    }
                    append_utf8(out, code);
                    break;
                }
                default: return fail("invalid escape");
            }
        }
        return fail("EOF while parsing a string");
    }

    std::expected<std::uint32_t, std::string> hex4() {
        if (pos_ + 4 > text_.size()) return fail("invalid escape");
        std::uint32_t v = 0;
        const auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, v, 16);
        if (ec != std::errc() || end != text_.data() + pos_ + 4) return fail("invalid escape");
        pos_ += 4;
        return v;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::expected<std::uint32_t, std::string> u32() {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        while (pos_ < text_.size() && ((text_[pos_] >= '0' && text_[pos_] <= '9') || text_[pos_] == '.' ||
                                       text_[pos_] == 'e' || text_[pos_] == 'E' || text_[pos_] == '+' || text_[pos_] == '-'))
            ++pos_;
        const std::string_view number = text_.substr(start, pos_ - start);
        std::uint32_t v = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
        const bool leading_zero = number.size() > 1 && number[0] == '0';
        if (number.empty() || ec != std::errc() || end != number.data() + number.size() || leading_zero) {
            pos_ = start;
            return fail(fmt::format("invalid value: `{}`, expected u32", number));
        }
        return v;
    }

    // Skips any JSON value (for keys the record does not name).
    std::expected<void, std::string> skip_value(int depth = 0) {
        if (depth > 64) return fail("recursion limit exceeded");
        skip_ws();
        if (pos_ >= text_.size()) return fail("EOF while parsing a value");
        const char c = text_[pos_];
        if (c == '"') {
            auto s = string();
            if (!s) return std::unexpected(s.error());
            return {};
        }
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            ++pos_;
            skip_ws();
            if (consume(close)) return {};
            for (;;) {
                if (c == '{') {
                    auto k = string();
                    if (!k) return std::unexpected(k.error());
                    skip_ws();
                    if (!consume(':')) return fail("expected `:`");
                }
                if (auto v = skip_value(depth + 1); !v) return v;
                skip_ws();
                if (consume(close)) return {};
                if (!consume(',')) return fail("expected `,`");
                skip_ws();
            }
        }
        for (std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(pos_).starts_with(word)) {
                pos_ += word.size();
                return {};
            }
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::strchr("0123456789+-.eE", text_[pos_]) != nullptr) ++pos_;
        if (pos_ == start) return fail("expected value");
        return {};
    }

    std::expected<GpuAdapterInfo, std::string> adapter() {
        if (!consume('{')) return fail("invalid type: expected struct GpuAdapterInfo");
        GpuAdapterInfo info;
        bool seen[5] = {};
        constexpr std::string_view kKeys[5] = {"name", "vendor", "device", "deviceType", "backend"};
        skip_ws();
        if (!consume('}')) {
            for (;;) {
                skip_ws();
                auto key = string();
                if (!key) return std::unexpected(key.error());
                skip_ws();
                if (!consume(':')) return fail("expected `:`");
                skip_ws();
                int index = -1;
                for (int i = 0; i < 5; ++i)
                    if (*key == kKeys[i]) index = i;
                if (index >= 0 && seen[index]) return fail(fmt::format("duplicate field `{}`", *key));
                if (index == 0 || index == 3 || index == 4) {
                    auto s = string();
                    if (!s) return std::unexpected(s.error());
                    (index == 0 ? info.name : index == 3 ? info.device_type : info.backend) = std::move(*s);
                } else if (index == 1 || index == 2) {
                    auto n = u32();
                    if (!n) return std::unexpected(n.error());
                    (index == 1 ? info.vendor : info.device) = *n;
                } else if (auto skipped = skip_value(); !skipped) {
                    return std::unexpected(skipped.error());
                }
                if (index >= 0) seen[index] = true;
                skip_ws();
                if (consume('}')) break;
                if (!consume(',')) return fail("expected `,` or `}`");
            }
        }
        for (int i = 0; i < 5; ++i)
            if (!seen[i]) return fail(fmt::format("missing field `{}`", kKeys[i]));
        return info;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::string exit_status_text(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return name ? fmt::format("signal: {} (SIG{})", WTERMSIG(status), name) : fmt::format("signal: {}", WTERMSIG(status));
    }
    return fmt::format("wait status: {}", status);
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path own_executable() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "Rarova";
}

}  // namespace

std::string gpu_adapters_to_json(const std::vector<GpuAdapterInfo>& adapters) {
    std::string out = "[";
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const auto& a = adapters[i];
        if (i) out += ',';
        out += "{\"name\":";
        append_json_string(out, a.name);
        out += fmt::format(",\"vendor\":{},\"device\":{},\"deviceType\":", a.vendor, a.device);
        append_json_string(out, a.device_type);
        out += ",\"backend\":";
        append_json_string(out, a.backend);
        out += '}';
    }
    out += ']';
    return out;
}

std::expected<std::vector<GpuAdapterInfo>, std::string> parse_gpu_adapters_json(std::string_view text) {
    return Reader(text).adapters();
}

std::string_view vendor_name(std::uint32_t vendor_id) {
    switch (vendor_id) {
        case 0x1002: return "AMD";
        case 0x10DE: return "NVIDIA";
        case 0x13B5: return "ARM";
        case 0x1414: return "Microsoft";
        case 0x5143: return "Qualcomm";
        case 0x8086: return "Intel";
        default: return "Unknown";
    }
}

GpuAdapterInfo collect_gpu_adapter_info(const platform::GraphicsAdapter& adapter, std::FILE* diagnostics) {
    const std::string_view type = platform::device_type_name(adapter.device_type);
    const std::string_view backend = platform::backend_name(adapter.backend);
    fmt::print(diagnostics, "[gpu] Found: {} (Vendor: {} [0x{:04X}], Device: 0x{:04X}, Type: {}, Backend: {})\n",
               adapter.name, vendor_name(adapter.vendor), adapter.vendor, adapter.device, type, backend);
    return GpuAdapterInfo{adapter.name, adapter.vendor, adapter.device, std::string(type), std::string(backend)};
}

std::expected<void, std::string> run_gpu_enumerator_child_with(const Enumerator& enumerate, std::FILE* out,
                                                               std::FILE* diagnostics) {
    fmt::print(diagnostics, "[gpu-enumerator] Starting GPU enumeration in child process\n");
    fmt::print(diagnostics, "[gpu] Enumerating GPUs directly...\n");
    std::vector<GpuAdapterInfo> list;
    auto report_failure = [&](std::string_view message) {
        fmt::print(diagnostics, "[gpu] ERROR: GPU enumeration panicked!\n");
        fmt::print(diagnostics, "[gpu] Panic message: {}\n", message);
        fmt::print(diagnostics, "[gpu] This is likely caused by GPU driver issues (particularly AMD on Windows).\n");
        fmt::print(diagnostics, "[gpu] Returning empty GPU list.\n");
        list.clear();
    };
    try {
        for (const auto& adapter : enumerate()) list.push_back(collect_gpu_adapter_info(adapter, diagnostics));
        fmt::print(diagnostics, "[gpu] Successfully enumerated {} GPU(s)\n", list.size());
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("<unknown>");
    }
    const std::string line = gpu_adapters_to_json(list) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
        return std::unexpected(fmt::format("Failed to write GPU list: {}", os_error_text(errno)));
    fmt::print(diagnostics, "[gpu-enumerator] GPU enumeration complete\n");
    return {};
}

std::expected<void, std::string> run_gpu_enumerator_child() {
    return run_gpu_enumerator_child_with(platform::enumerate_graphics_adapters, stdout, stderr);
}

std::vector<GpuAdapterInfo> list_gpus(const ListGpusOptions& options) {
    log::info(kTarget, "Enumerating GPUs in child process...");
    const std::filesystem::path exe = options.executable.empty() ? own_executable() : options.executable;
    if (exe.empty()) {
        log::error(kTarget, "Failed to get current exe path: {}", "cannot read /proc/self/exe");
        return {};
    }

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> env_storage;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("QORDA_GPU_ENUMERATOR=")) env_storage.emplace_back(*e);
    env_storage.emplace_back("QORDA_GPU_ENUMERATOR=1");
    std::vector<char*> envp;
    for (auto& s : env_storage) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe_text = exe.native();
    char* argv[] = {exe_text.data(), nullptr};

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        log::error(kTarget, "Failed to spawn GPU enumerator process: {}", os_error_text(errno));
        return {};
    }
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Tie the child to us: it must not outlive a parent that died while waiting for it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::execve(exe_text.c_str(), argv, envp.data());
        ::_exit(127);
    }
    const int fork_errno = errno;
    if (null_fd >= 0) ::close(null_fd);
    ::close(pipe_fds[1]);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        log::error(kTarget, "Failed to spawn GPU enumerator process: {}", os_error_text(fork_errno));
        return {};
    }

    auto kill_and_reap = [&] {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    };

    // Read to the end before waiting, so a full pipe never blocks the child.
    std::string output;
    const std::int64_t deadline = now_ms() + options.deadline.count();
    std::string read_error;
    for (;;) {
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) {
            read_error = fmt::format("timed out after {} ms", options.deadline.count());
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            read_error = os_error_text(errno);
            break;
        }
        if (ready == 0) continue;
        char buffer[8192];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            read_error = os_error_text(errno);
            break;
        }
        if (n == 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.size() > options.max_output_bytes) {
            read_error = fmt::format("output exceeds {} bytes", options.max_output_bytes);
            break;
        }
    }
    ::close(pipe_fds[0]);
    if (read_error.empty() && !is_valid_utf8(output)) read_error = "stream did not contain valid UTF-8";
    if (!read_error.empty()) {
        log::error(kTarget, "Failed to read from child stdout: {}", read_error);
        kill_and_reap();
        return {};
    }

    // The pipe is closed, but the child may still linger; the deadline covers the wait too.
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            log::error(kTarget, "Failed to wait for child process: {}", os_error_text(errno));
            return {};
        }
        if (now_ms() >= deadline) {
            log::error(kTarget, "Failed to wait for child process: timed out after {} ms", options.deadline.count());
            kill_and_reap();
            return {};
        }
        ::usleep(10'000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        log::warn(kTarget, "GPU enumerator process exited with status: {}", exit_status_text(status));
        return {};
    }

    const std::string_view trimmed = trim(output);
    auto parsed = parse_gpu_adapters_json(trimmed);
    if (!parsed) {
        log::error(kTarget, "Failed to parse GPU enumeration output: {}", parsed.error());
        log::error(kTarget, "Output was: {}", trimmed);
        return {};
    }
    log::info(kTarget, "Successfully enumerated {} GPU(s) via child process", parsed->size());
    return std::move(*parsed);
}

}  // namespace qorda::gpu
