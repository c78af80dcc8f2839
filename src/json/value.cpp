// The JSON text reader: recursive descent that builds a `Value` tree with byte offsets, and an
// iterative pass that checks and skips a value without building it.
#include "json/value.hpp"
#include "json/reader.hpp"
#include "json/write.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace qorda::json {

double Value::as_double() const {
    switch (kind()) {
        case Kind::NegInt:
            return static_cast<double>(as_neg_int());
        case Kind::PosInt:
            return static_cast<double>(as_pos_int());
        case Kind::Float:
            return as_float();
        default:
            return 0.0;
    }
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const auto& members = as_object();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

bool operator==(const Value& a, const Value& b) {
    if (a.data_.index() != b.data_.index()) return false;
    if (a.kind() == Kind::Float) {
        // NaN never comes out of the reader; compare bit-exactly so -0.0 and 0.0 stay apart.
        double x = a.as_float(), y = b.as_float();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a.data_ == b.data_;
}

Position position_of(std::string_view text, std::size_t offset) {
    Position p;
    offset = std::min(offset, text.size());
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    p.column = offset - line_start;
    return p;
}

std::string position_suffix(std::string_view text, std::size_t offset) {
    Position p = position_of(text, offset);
    return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

namespace {

constexpr int kMaxDepth = 127;

}  // namespace

std::vector<Value>& TextReader::scratch() {
    // Elements of arrays being built gather here, shared by all nesting levels of a thread.
    thread_local std::vector<Value> stack;
    return stack;
}

// After a failed parse the scratch stack still holds partial elements; a very large document
// should not keep its memory for the life of the thread either.
TextReader::~TextReader() {
    if (items_.empty() && items_.capacity() <= (1u << 16)) return;
    items_.clear();
    if (items_.capacity() > (1u << 16)) items_.shrink_to_fit();
}

// The reader names the position just after the byte it stopped at.
bool TextReader::fail_here(const char* message) {
    failure = SyntaxError{message, std::min(offset() + 1, static_cast<std::size_t>(end_ - begin_))};
    return false;
}

bool TextReader::fail_at(const char* message, const char* where) {
    failure = SyntaxError{message, std::min(static_cast<std::size_t>(where - begin_) + 1,
                                            static_cast<std::size_t>(end_ - begin_))};
    return false;
}

bool TextReader::parse_literal(const char* rest, std::size_t n) {
    // `p_` stands just after the first letter.
    for (std::size_t i = 0; i < n; ++i) {
        if (p_ >= end_) return fail_here("EOF while parsing a value");
        if (*p_ != rest[i]) return fail_here("expected ident");
        ++p_;
    }
    return true;
}

bool TextReader::parse_value(Value& out, int depth) {
    skip_ws();
    if (p_ >= end_) return fail_here("EOF while parsing a value");
    const char* start = p_;
    const auto mark = [&](Value& v) {
        v.begin = static_cast<std::uint32_t>(start - begin_);
        v.end = static_cast<std::uint32_t>(p_ - begin_);
    };
    switch (*p_) {
        case 'n':
            ++p_;
            if (!parse_literal("ull", 3)) return false;
            out = Value();
            mark(out);
            return true;
        case 't':
            ++p_;
            if (!parse_literal("rue", 3)) return false;
            out = Value(true);
            mark(out);
            return true;
        case 'f':
            ++p_;
            if (!parse_literal("alse", 4)) return false;
            out = Value(false);
            mark(out);
            return true;
        case '"': {
            ++p_;
            std::string s;
            if (!parse_string(s)) return false;
            out = Value(std::move(s));
            mark(out);
            return true;
        }
        case '[': {
            if (depth + 1 > kMaxDepth) return fail_here("recursion limit exceeded");
            ++p_;
            // Elements gather on a scratch stack shared by all nesting levels and move into an
            // array of exactly their number at the end: no regrowth of every array while parsing.
            const std::size_t base = items_.size();
            skip_ws();
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                out = Value(Array());
                mark(out);
                return true;
            }
            for (;;) {
                // Parsed aside: a nested array may grow the stack and move its elements.
                Value item;
                if (!parse_value(item, depth + 1)) return false;
                items_.push_back(std::move(item));
                skip_ws();
                if (p_ >= end_) return fail_here("EOF while parsing a list");
                if (*p_ == ',') {
                    ++p_;
                    skip_ws();
                    if (p_ < end_ && *p_ == ']') return fail_here("trailing comma");
                    continue;
                }
                if (*p_ == ']') {
                    ++p_;
                    break;
                }
                return fail_here("expected `,` or `]`");
            }
            Array items(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(base)),
                        std::make_move_iterator(items_.end()));
            items_.resize(base);
            out = Value(std::move(items));
            mark(out);
            return true;
        }
        case '{': {
            if (depth + 1 > kMaxDepth) return fail_here("recursion limit exceeded");
            ++p_;
            Object members;
            skip_ws();
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                out = Value(std::move(members));
                mark(out);
                return true;
            }
            for (;;) {
                skip_ws();
                if (p_ >= end_) return fail_here("EOF while parsing an object");
                if (*p_ != '"') return fail_here("key must be a string");
                ++p_;
                Member m;
                if (!parse_string(m.key)) return false;
                m.key_end = static_cast<std::uint32_t>(p_ - begin_);
                skip_ws();
                if (p_ >= end_) return fail_here("EOF while parsing an object");
                if (*p_ != ':') return fail_here("expected `:`");
                ++p_;
                if (!parse_value(m.value, depth + 1)) return false;
                members.push_back(std::move(m));
                skip_ws();
                if (p_ >= end_) return fail_here("EOF while parsing an object");
                if (*p_ == ',') {
                    ++p_;
                    skip_ws();
                    if (p_ < end_ && *p_ == '}') return fail_here("trailing comma");
                    continue;
                }
                if (*p_ == '}') {
                    ++p_;
                    break;
                }
                return fail_here("expected `,` or `}`");
            }
            out = Value(std::move(members));
            mark(out);
            return true;
        }
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                if (!parse_number(out)) return false;
                mark(out);
                return true;
            }
            return fail_here("expected value");
    }
}

// After `{` or `,` in an object: the key and its colon.
bool TextReader::skip_key() {
    skip_ws();
    if (p_ >= end_) return fail_here("EOF while parsing an object");
    if (*p_ != '"') return fail_here("key must be a string");
    ++p_;
    if (!scan_string(nullptr)) return false;
    skip_ws();
    if (p_ >= end_) return fail_here("EOF while parsing an object");
    if (*p_ != ':') return fail_here("expected `:`");
    ++p_;
    return true;
}

// The same checks and texts as `parse_value`, in a loop over an explicit stack of open brackets
// instead of recursion, and without the nesting limit.
bool TextReader::skip_value() {
    std::string open;
    for (;;) {
        // A value is expected here.
        skip_ws();
        if (p_ >= end_) return fail_here("EOF while parsing a value");
        switch (*p_) {
            case 'n':
                ++p_;
                if (!parse_literal("ull", 3)) return false;
                break;
            case 't':
                ++p_;
                if (!parse_literal("rue", 3)) return false;
                break;
            case 'f':
                ++p_;
                if (!parse_literal("alse", 4)) return false;
                break;
            case '"':
                ++p_;
                if (!scan_string(nullptr)) return false;
                break;
            case '[':
                ++p_;
                skip_ws();
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    break;
                }
                open.push_back('[');
                continue;
            case '{':
                ++p_;
                skip_ws();
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    break;
                }
                open.push_back('{');
                if (!skip_key()) return false;
                continue;
            default: {
                if (*p_ != '-' && (*p_ < '0' || *p_ > '9')) return fail_here("expected value");
                Value number;
                if (!parse_number(number)) return false;
                break;
            }
        }
        // A value has ended: close every container that ends with it, up to the next element.
        for (;;) {
            if (open.empty()) return true;
            skip_ws();
            const bool list = open.back() == '[';
            if (p_ >= end_)
                return fail_here(list ? "EOF while parsing a list" : "EOF while parsing an object");
            if (*p_ == ',') {
                ++p_;
                skip_ws();
                if (p_ < end_ && *p_ == (list ? ']' : '}')) return fail_here("trailing comma");
                if (!list && !skip_key()) return false;
                break;
            }
            if (*p_ == (list ? ']' : '}')) {
                ++p_;
                open.pop_back();
                continue;
            }
            return fail_here(list ? "expected `,` or `]`" : "expected `,` or `}`");
        }
    }
}

bool TextReader::parse_hex4(unsigned& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ >= end_) return fail_here("EOF while parsing a string");
        char c = *p_;
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return fail_here("invalid escape");
        cp = cp * 16 + d;
        ++p_;
    }
    return true;
}

namespace {

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Reads into `out`, or only checks when it is null (a skipped value).
bool TextReader::scan_string(std::string* out) {
    // `p_` stands just after the opening quote.
    for (;;) {
        // Copy the longest run of plain ASCII at once.
        const char* run = p_;
        while (p_ < end_) {
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++p_;
        }
        if (out) out->append(run, static_cast<std::size_t>(p_ - run));
        if (p_ >= end_) return fail_here("EOF while parsing a string");
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        if (c >= 0x80) {
            std::size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                                 reinterpret_cast<const unsigned char*>(end_));
            if (n == 0) return fail_here("invalid unicode code point");
            if (out) out->append(p_, n);
            p_ += n;
            continue;
        }
        // A backslash.
        ++p_;
        if (p_ >= end_) return fail_here("EOF while parsing a string");
        char e = *p_++;
        switch (e) {
            case '"':
                if (out) out->push_back('"');
                break;
            case '\\':
                if (out) out->push_back('\\');
                break;
            case '/':
                if (out) out->push_back('/');
                break;
            case 'b':
                if (out) out->push_back('\b');
                break;
            case 'f':
                if (out) out->push_back('\f');
                break;
            case 'n':
                if (out) out->push_back('\n');
                break;
            case 'r':
                if (out) out->push_back('\r');
                break;
            case 't':
                if (out) out->push_back('\t');
                break;
            case 'u': {
                unsigned cp;
                if (!parse_hex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail_at("lone leading surrogate in hex escape", p_ - 1);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                        if (p_ >= end_) return fail_here("EOF while parsing a string");
                        return fail_here("unexpected end of hex escape");
                    }
                    p_ += 2;
                    unsigned low;
                    if (!parse_hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail_at("lone leading surrogate in hex escape", p_ - 1);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) append_utf8(*out, cp);
                break;
            }
            default:
                return fail_at("invalid escape", p_ - 1);
        }
    }
}

bool TextReader::parse_number(Value& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
        negative = true;
        ++p_;
    }
    if (p_ >= end_) return fail_here("EOF while parsing a value");
    if (*p_ < '0' || *p_ > '9') return fail_here("invalid number");
    // Integer part: accumulate while it fits 64 bits.
    std::uint64_t n = 0;
    bool overflow = false;
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail_here("invalid number");
    } else {
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            auto d = static_cast<std::uint64_t>(*p_ - '0');
            if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                overflow = true;
            else
                n = n * 10 + d;
            ++p_;
        }
    }
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
        is_float = true;
        ++p_;
        if (p_ >= end_ || *p_ < '0' || *p_ > '9') return fail_here("invalid number");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        is_float = true;
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ >= end_ || *p_ < '0' || *p_ > '9') return fail_here("invalid number");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (!is_float && !overflow) {
        if (!negative) {
            out = Value(n);
            return true;
        }
        // "-0" and the negative integers: -0 is a float, as the reader has always treated it.
        if (n != 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            out = Value(static_cast<std::int64_t>(0 - n));
            return true;
        }
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; only magnitudes beyond the largest double are refused.
        const char* e = std::find_if(start, p_, [](char c) { return c == 'e' || c == 'E'; });
        bool tiny = e != p_ && e + 1 < p_ && e[1] == '-';
        if (!tiny) {
            failure = SyntaxError{"number out of range", static_cast<std::size_t>(p_ - begin_)};
            return false;
        }
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return fail_here("invalid number");
    }
    out = Value(d);
    return true;
}

std::expected<Parsed, SyntaxError> parse_document(std::string_view text) {
    TextReader r(text);
    Parsed parsed;
    if (!r.parse_value(parsed.value, 0)) return std::unexpected(std::move(*r.failure));
    r.skip_ws();
    if (!r.at_end()) parsed.trailing = SyntaxError{"trailing characters", r.offset() + 1};
    return parsed;
}

std::expected<Extent, SyntaxError> scan_document(std::string_view text) {
    TextReader r(text);
    r.skip_ws();
    Extent extent;
    extent.begin = r.offset();
    if (!r.skip_value()) return std::unexpected(std::move(*r.failure));
    extent.end = r.offset();
    r.skip_ws();
    if (!r.at_end()) extent.trailing = SyntaxError{"trailing characters", r.offset() + 1};
    return extent;
}

std::vector<MemberAt> top_level_members(std::string_view text, const Extent& extent) {
    std::vector<MemberAt> members;
    TextReader r(text, extent.begin);
    if (r.peek() != '{') return members;
    r.advance();
    r.skip_ws();
    if (r.peek() == '}') return members;
    for (;;) {
        r.skip_ws();
        r.advance();  // the key's opening quote
        MemberAt m;
        (void)r.parse_string(m.key);
        r.skip_ws();
        r.advance();  // the colon
        r.skip_ws();
        m.value_begin = r.offset();
        (void)r.skip_value();
        members.push_back(std::move(m));
        r.skip_ws();
        if (r.peek() != ',') break;
        r.advance();
    }
    return members;
}

std::expected<Value, std::string> parse(std::string_view text) {
    auto parsed = parse_document(text);
    if (!parsed)
        return std::unexpected(parsed.error().message + position_suffix(text, parsed.error().offset));
    if (parsed->trailing)
        return std::unexpected(parsed->trailing->message + position_suffix(text, parsed->trailing->offset));
    return std::move(parsed->value);
}

void normalize_arguments(Value& value) {
    if (value.is_array()) {
        for (auto& v : value.as_array()) normalize_arguments(v);
        return;
    }
    if (!value.is_object()) return;
    auto& members = value.as_object();
    for (auto& m : members) normalize_arguments(m.value);
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Keep the last of each run of equal keys.
    Object unique;
    unique.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        unique.push_back(std::move(members[i]));
    }
    members = std::move(unique);
}

std::expected<Value, std::string> parse_arguments(std::string_view text) {
    auto v = parse(text);
    if (v) normalize_arguments(*v);
    return v;
}

}  // namespace qorda::json
