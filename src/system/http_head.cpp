// The bounded request-head reader.
#include "system/http_head.hpp"

#include "utils/text.hpp"

namespace qorda::http {

const std::string* RequestHead::header(std::string_view name) const {
    for (const HeaderField& h : headers)
        if (ascii_iequals(h.name, name)) return &h.value;
    return nullptr;
}

const std::string* RequestHead::last_header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (ascii_iequals(it->name, name)) return &it->value;
    return nullptr;
}

std::size_t RequestHead::header_count(std::string_view name) const {
    std::size_t n = 0;
    for (const HeaderField& h : headers) n += ascii_iequals(h.name, name) ? 1 : 0;
    return n;
}

std::string_view head_refusal_text(HeadRefusal refusal) {
    switch (refusal) {
        case HeadRefusal::LineTooLong:
            return "request line or header too long";
        case HeadRefusal::HeadTooLarge:
            return "request head too large";
        case HeadRefusal::TooManyHeaders:
            return "too many headers";
        case HeadRefusal::NotUtf8:
            return "request head is not UTF-8";
    }
    return "request head refused";
}

std::size_t RequestHeadReader::feed(std::string_view bytes) {
    std::size_t used = 0;
    while (state_ == State::Reading && used < bytes.size()) {
        const std::string_view rest = bytes.substr(used);
        const std::size_t nl = line_end_in(rest);
        const std::size_t chunk = nl == std::string_view::npos ? rest.size() : nl + 1;
        // Checked before anything is kept, so a refused line never grows the buffer past the bound.
        if (line_.size() + chunk > limits_.max_line_bytes) {
            refuse(HeadRefusal::LineTooLong);
            break;
        }
        if (taken_ + chunk > limits_.max_head_bytes) {
            refuse(HeadRefusal::HeadTooLarge);
            break;
        }
        line_.append(rest.substr(0, chunk));
        used += chunk;
        taken_ += chunk;
        if (nl != std::string_view::npos) {
            take_line(line_);
            line_.clear();
        }
    }
    return used;
}

std::size_t RequestHeadReader::line_end_in(std::string_view rest) const {
    if (line_end_ == LineEnd::LineFeed) return rest.find('\n');
    for (std::size_t at = rest.find('\n'); at != std::string_view::npos; at = rest.find('\n', at + 1)) {
        // The carriage return may have come at the end of the last piece.
        const char before = at > 0 ? rest[at - 1] : (line_.empty() ? '\0' : line_.back());
        if (before == '\r') return at;
    }
    return std::string_view::npos;
}

void RequestHeadReader::finish() {
    if (state_ != State::Reading) return;
    if (!line_.empty()) {
        take_line(line_);
        line_.clear();
    }
    if (state_ == State::Reading) state_ = State::Complete;
}

void RequestHeadReader::take_line(std::string_view line) {
    if (!is_valid_utf8(line)) {
        refuse(HeadRefusal::NotUtf8);
        return;
    }
    if (!have_request_line_) {
        have_request_line_ = true;
        std::string_view text = line;
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
        head_.request_line = std::string(text);
        for (std::string_view w : split_white_space(text)) head_.words.emplace_back(w);
        return;
    }
    if (trim_white_space(line).empty()) {
        state_ = State::Complete;
        return;
    }
    if (++lines_after_request_line_ > limits_.max_headers) {
        refuse(HeadRefusal::TooManyHeaders);
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    head_.headers.push_back({std::string(trim_white_space(line.substr(0, colon))),
                             std::string(trim_white_space(line.substr(colon + 1)))});
}

void RequestHeadReader::refuse(HeadRefusal why) {
    state_ = State::Refused;
    refusal_ = why;
}

}  // namespace qorda::http
