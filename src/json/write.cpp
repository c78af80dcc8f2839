// The compact JSON writer and the number forms.
#include "json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qorda::json {

namespace {

// Lays out the shortest digits of a finite value the way our readers' peers expect:
// plain notation while the decimal exponent is small, "d.ddde±x" beyond. `max_int_digits` and
// `min_exp` are 16 and -5 for doubles, 13 and -6 for floats. Builds the text on the stack and
// appends it once: this runs for every sample of every audio chunk.
template <class F>
void append_shortest(std::string& out, F v, int max_int_digits, int min_exp) {
    if (!std::isfinite(v)) {
        out.append("null", 4);
        return;
    }
    // At most a sign, "0.", 5 zeros and 17 digits, or 17 digits, a point and "e-324".
    char o[40];
    char* w = o;
    if (std::signbit(v)) *w++ = '-';
    const F a = std::fabs(v);
    if (a == 0) {
        std::memcpy(w, "0.0", 3);
        out.append(o, static_cast<std::size_t>(w + 3 - o));
        return;
    }
    char buf[40];
    char* const end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific).ptr;
    // buf holds "d[.ddd]e±xx" with at least two exponent digits; read them in place.
    const char* e = end - 4;
    while (*e != 'e') --e;
    int exp10 = 0;
    for (const char* q = e + 2; q < end; ++q) exp10 = exp10 * 10 + (*q - '0');
    if (e[1] == '-') exp10 = -exp10;
    // The digits without the point: the first one moves onto the point.
    const char* digits = buf;
    int length = 1;
    if (e != buf + 1) {
        buf[1] = buf[0];
        digits = buf + 1;
        length = static_cast<int>(e - digits);
    }
    // value = digits * 10^k, with 10^(kk-1) <= value < 10^kk.
    const int k = exp10 - (length - 1);
    const int kk = exp10 + 1;
    const auto put = [&w](const char* from, int n) {
        std::memcpy(w, from, static_cast<std::size_t>(n));
        w += n;
    };
    if (0 <= k && kk <= max_int_digits) {
        put(digits, length);
        std::memset(w, '0', static_cast<std::size_t>(kk - length));
        w += kk - length;
        put(".0", 2);
    } else if (0 < kk && kk <= max_int_digits) {
        put(digits, kk);
        *w++ = '.';
        put(digits + kk, length - kk);
    } else if (min_exp < kk && kk <= 0) {
        put("0.", 2);
        std::memset(w, '0', static_cast<std::size_t>(-kk));
        w += -kk;
        put(digits, length);
    } else {
        // "d.ddd" as to_chars wrote it, then the exponent without its plus or leading zeros.
        *w++ = buf[0];
        if (length > 1) {
            *w++ = '.';
            put(digits + 1, length - 1);
        }
        *w++ = 'e';
        w = std::to_chars(w, o + sizeof o, exp10).ptr;
    }
    out.append(o, static_cast<std::size_t>(w - o));
}

// For each byte: 0 = written as itself, otherwise the short escape letter or 'u'.
constexpr auto kEscape = [] {
    struct Table {
        char c[256];
    } t{};
    for (int i = 0; i < 0x20; ++i) t.c[i] = 'u';
    for (int i = 0x80; i < 0x100; ++i) t.c[i] = '8';
    t.c['\b'] = 'b';
    t.c['\t'] = 't';
    t.c['\n'] = 'n';
    t.c['\f'] = 'f';
    t.c['\r'] = 'r';
    t.c['"'] = '"';
    t.c['\\'] = '\\';
    return t;
}();

}  // namespace

std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    unsigned c = p[0];
    std::size_t n;
    unsigned min;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else
        return 0;
    if (static_cast<std::size_t>(end - p) < n) return 0;
    unsigned cp = c & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void append_f64(std::string& out, double v) { append_shortest(out, v, 16, -5); }
void append_f32(std::string& out, float v) { append_shortest(out, v, 13, -6); }

std::string format_f64(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string s;
    append_f64(s, v);
    return s;
}

void append_i64(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && kEscape.c[static_cast<unsigned char>(*p)] == 0) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p >= end) break;
        auto c = static_cast<unsigned char>(*p);
        char e = kEscape.c[c];
        if (e == '8') {
            // Non-ASCII goes out as itself; a byte that starts no well-formed sequence (text from
            // outside that is not UTF-8) becomes U+FFFD, so the written text stays valid JSON.
            std::size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p),
                                                 reinterpret_cast<const unsigned char*>(end));
            if (n == 0) {
                out.append("\xEF\xBF\xBD");
                ++p;
            } else {
                out.append(p, n);
                p += n;
            }
            continue;
        }
        ++p;
        if (e == 'u') {
            char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(u, 6);
        } else {
            out.push_back('\\');
            out.push_back(e);
        }
    }
    out.push_back('"');
}

void Writer::value(const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            null();
            break;
        case Kind::Bool:
            boolean(v.as_bool());
            break;
        case Kind::NegInt:
            i64(v.as_neg_int());
            break;
        case Kind::PosInt:
            u64(v.as_pos_int());
            break;
        case Kind::Float:
            f64(v.as_float());
            break;
        case Kind::String:
            string(v.as_string());
            break;
        case Kind::Array:
            begin_array();
            for (const auto& item : v.as_array()) value(item);
            end_array();
            break;
        case Kind::Object:
            begin_object();
            for (const auto& m : v.as_object()) {
                key(m.key);
                value(m.value);
            }
            end_object();
            break;
    }
}

std::string write(const Value& v) {
    Writer w;
    w.value(v);
    return std::move(w).text();
}

}  // namespace qorda::json
