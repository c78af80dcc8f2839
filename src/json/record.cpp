// Reason texts and the non-template parts of record reading.
#include "json/record.hpp"

namespace qorda::json {

namespace {

// A string as reason texts quote it: in double quotes, with the double quote, the backslash and
// control characters escaped.
std::string quoted(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Room for the text and its two quotes; escapes make the string grow past this.
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (char ch : s) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where `char` is signed,
        // pass the `c < 0x20` test and index `kHex` out of range.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case 0:
                out.append("\\0");
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out.append("\\u{");
                    if (c >= 16) out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                    out.push_back('}');
                } else {
                    // Bytes from 0x80 up land here too, so multi-byte UTF-8 sequences pass through
                    // unchanged.
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace

// Scalars are shown with their value, while arrays and objects are named by kind alone, so a
// reason does not grow with a container's contents.
std::string found_part(const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::NegInt:
            return "integer `" + std::to_string(v.as_neg_int()) + "`";
        case Kind::PosInt:
            return "integer `" + std::to_string(v.as_pos_int()) + "`";
        case Kind::Float:
            return "floating point `" + format_f64(v.as_float()) + "`";
        case Kind::String:
            return "string " + quoted(v.as_string());
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    // Reached only if `kind()` returns something outside the enumerators; it gives every path a
    // return value.
    return "null";
}

std::string invalid_type_text(const Value& found, std::string_view expected) {
    return invalid_type_text(found_part(found), expected);
}

// Taking the found part as text lets `fail_kind` name a container it has not built.
std::string invalid_type_text(std::string_view found, std::string_view expected) {
    std::string s = "invalid type: ";
    s.append(found).append(", expected ").append(expected);
    return s;
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
    std::string s = "invalid value: ";
    s.append(found).append(", expected ").append(expected);
    return s;
}

std::string missing_field_text(std::string_view key) {
    std::string s = "missing field `";
    s.append(key).append("`");
    return s;
}

std::string duplicate_field_text(std::string_view key) {
    std::string s = "duplicate field `";
    s.append(key).append("`");
    return s;
}

// For a record read from too short an array, `n` is the index of the first element that is
// lacking, which equals the number present: two values for a four-field `Tone` give "invalid
// length 2, expected struct Tone with 4 elements".
std::string invalid_length_text(std::size_t n, std::string_view expected) {
    std::string s = "invalid length " + std::to_string(n) + ", expected ";
    s.append(expected);
    return s;
}

std::string alternatives_text(std::span<const std::string_view> literals) {
    std::string s;
    // The empty list has to be handled before the cases below index into `literals`.
    if (literals.empty()) return "there are no variants";
    if (literals.size() == 1) return "`" + std::string(literals[0]) + "`";
    if (literals.size() == 2)
        return "`" + std::string(literals[0]) + "` or `" + std::string(literals[1]) + "`";
    s = "one of ";
    for (std::size_t i = 0; i < literals.size(); ++i) {
        if (i) s.append(", ");
        s.append("`").append(literals[i]).append("`");
    }
    return s;
}

std::string unknown_variant_text(std::string_view given, std::span<const std::string_view> literals) {
    std::string s = "unknown variant `";
    s.append(given).append("`, expected ").append(alternatives_text(literals));
    return s;
}

std::string array_display_name(std::string_view display, std::size_t fields) {
    std::string s(display);
    s.append(" with ").append(std::to_string(fields)).append(fields == 1 ? " element" : " elements");
    return s;
}

// This and `bytes_payload_text` give only the inner reason; callers wrap it with
// `invalid_args_text`, so key `id` of command `save` reads "invalid args `id` for command `save`:
// command save missing required key id".
std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string s = "command ";
    s.append(command).append(" missing required key ").append(key);
    return s;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    std::string s = "command ";
    s.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return s;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    std::string s = "invalid args `";
    s.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return s;
}

// `v` must be an integer: whatever is not NegInt is read as PosInt. Both 300 and -1 read as u8 end
// here, the first as "invalid value: integer `300`, expected u8".
bool fail_integer_range(Ctx& c, const Value& v, std::string_view type) {
    return c.fail(
        v, invalid_value_text(v.kind() == Kind::NegInt ? "integer `" + std::to_string(v.as_neg_int()) + "`"
                                                       : "integer `" + std::to_string(v.as_pos_int()) + "`",
                              type));
}

bool fail_invalid_type(Ctx& c, const Value& v, std::string_view expected) {
    return c.fail(v, invalid_type_text(v, expected));
}

// With closer ']', a comma and the white space after it are consumed as well: in `[1 , 2]`, offset
// 2 settles at 5, the start of the next element. In `[1 ]`, offset 2 settles at 4, just past the
// bracket. With closer '}', a comma is left where it is. At the end of the text the offset stays
// put.
void Ctx::settle(std::size_t offset, char closer) {
    std::size_t p = offset;
    const auto skip = [&] {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\n' || text[p] == '\t' || text[p] == '\r'))
            ++p;
    };
    skip();
    if (p < text.size()) {
        if (text[p] == closer) {
            ++p;
        } else if (closer == ']' && text[p] == ',') {
            ++p;
            skip();
        }
    }
    error.offset = p;
}

// Call only after the reader has failed, since `r.failure` is dereferenced unchecked. With
// `positions` set the suffix is left to the entry point, which adds it from `error.offset`; adding
// it here too would print the position twice.
bool fail_syntax(Ctx& c, const TextReader& r) {
    const SyntaxError& failure = *r.failure;
    c.error.message = failure.message;
    // An argument reason carries no position of its own, but a syntax error always names one.
    if (!c.positions) c.error.message += position_suffix(c.text, failure.offset);
    c.error.offset = failure.offset;
    return false;
}

bool fail_kind(TextReader& r, Ctx& c, std::string_view expected, int depth) {
    r.skip_ws();
    const char first = r.peek();
    if (first == '[' || first == '{') {
        // A container is refused before its first byte, and need not be built to be named.
        c.error.message = invalid_type_text(std::string_view(first == '[' ? "sequence" : "map"), expected);
        c.error.offset = r.offset();
        return false;
    }
    // A scalar is parsed so that the reason can quote its value and `Ctx::fail` can place the
    // error after it. If parsing fails, the syntax error replaces the type mismatch.
    Value v;
    if (!r.parse_value(v, depth)) return fail_syntax(c, r);
    return c.fail(v, invalid_type_text(v, expected));
}

// Callers use this only while the error has no offset. The failed read may have left the cursor
// anywhere inside the value, so it goes back to the start and skips the value whole to find its
// end.
void settle_after(TextReader& r, Ctx& c, std::size_t value_begin, char closer) {
    r.seek(value_begin);
    (void)r.skip_value();
    c.settle(r.offset(), closer);
}

namespace detail {

// The cursor must stand at an element of an already checked array. From `3, 4]` this returns 2,
// and `read_text_seq` adds the record's field count to get the full length.
std::size_t count_rest(TextReader& r) {
    std::size_t n = 0;
    for (;;) {
        (void)r.skip_value();
        ++n;
        r.skip_ws();
        const char next = r.peek();
        // Stepping before the test consumes the closing bracket as well as a comma.
        r.advance();
        if (next != ',') return n;
    }
}

}  // namespace detail

// Both views are kept, so the command name and the body must outlive this object. A bad body does
// not fail here: the reason is stored, and each `argument` call returns it under its own key.
ArgumentText::ArgumentText(std::string_view command, std::string_view body) : command_(command), body_(body) {
    auto extent = scan_document(body);
    if (!extent) {
        // The position is put into the text now, because the parameters are later read without
        // positions.
        syntax_error_ = extent.error().message + position_suffix(body, extent.error().offset);
        return;
    }
    // Text after the value refuses every parameter, even when the value itself is well formed.
    if (extent->trailing) {
        syntax_error_ = extent->trailing->message + position_suffix(body, extent->trailing->offset);
        return;
    }
    members_ = top_level_members(body, *extent);
}

// The pointer refers into `members_`, so it is valid only as long as this object; null means the
// key is absent.
const MemberAt* ArgumentText::find(std::string_view key) const {
    // The last occurrence of a key wins.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (it->key == key) return &*it;
    }
    return nullptr;
}

// An error that no container has settled is placed at the end of the top value.
std::string text_reason(std::string_view text, const Value& top, const ReadError& error) {
    return error.message + position_suffix(text, error.offset.value_or(top.end));
}

// On success `variant` is the tag's index in `tags`, so the caller must list the tags in the order
// it maps variants. A bad tag returns at once and so takes precedence over trailing text, which is
// only recorded in the message.
std::expected<TaggedMessage, std::string> read_tagged_message(std::string_view text,
                                                              std::string_view enum_display,
                                                              std::span<const std::string_view> tags) {
    auto parsed = parse_document(text);
    if (!parsed)
        return std::unexpected(parsed.error().message + position_suffix(text, parsed.error().offset));
    const Value& top = parsed->value;
    Ctx c;
    c.text = text;
    c.positions = true;
    // The context is captured by reference, so `c.error` must be filled in before this is called.
    const auto fail = [&] { return std::unexpected(text_reason(text, top, c.error)); };
    const auto read_tag = [&](const Value& v, std::size_t& out) {
        if (!v.is_string()) return c.fail(v, invalid_type_text(v, "variant identifier"));
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (tags[i] == v.as_string()) {
                out = i;
                return true;
            }
        }
        return c.fail(v, unknown_variant_text(v.as_string(), tags));
    };

    TaggedMessage message;
    if (top.is_object()) {
        bool have_tag = false;
        Object rest;
        // The tag may stand anywhere among the members, so the others are set aside until it is
        // known. Their repeated keys are not checked here; `read_record_map` refuses those that
        // name a field.
        for (const Member& m : top.as_object()) {
            if (m.key == "type") {
                // Tested before the second tag's value is looked at, so a repeated "type" is
                // reported as a duplicate whatever it holds.
                if (have_tag) {
                    c.fail_here(duplicate_field_text("type"));
                    c.settle(m.key_end, '}');
                    return fail();
                }
                if (!read_tag(m.value, message.variant)) return fail();
                have_tag = true;
            } else {
                rest.push_back(m);
            }
        }
        if (!have_tag) {
            c.fail_here(missing_field_text("type"));
            c.error.offset = top.end;
            return fail();
        }
        message.rest = Value(std::move(rest));
    } else if (top.is_array()) {
        const auto& items = top.as_array();
        // An empty array has no tag, and both `items[0]` and `begin() + 1` below need at least one
        // element.
        if (items.empty()) {
            c.fail_here(missing_field_text("type"));
            c.error.offset = top.end;
            return fail();
        }
        if (!read_tag(items[0], message.variant)) return fail();
        // With tags `a` and `b`, `["b",1,2]` gives variant 1 and rest `[1,2]`, so the record's
        // first field takes the element after the tag.
        message.rest = Value(Array(items.begin() + 1, items.end()));
    } else {
        c.fail(top, invalid_type_text(top, enum_display));
        return fail();
    }
    if (parsed->trailing)
        message.trailing = parsed->trailing->message + position_suffix(text, parsed->trailing->offset);
    // Measured at the end of the value, not of the text, so trailing text does not move it.
    message.end_suffix = position_suffix(text, top.end);
    return message;
}

}  // namespace qorda::json
