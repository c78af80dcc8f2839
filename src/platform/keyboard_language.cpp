// XKB layout names to ISO 639-1 languages.
#include "platform/keyboard_language.hpp"

#include <utility>

namespace qorda::platform {

std::optional<std::string> layout_language(std::string_view layout) {
    // XKB names layouts mostly by country; the language is the one the layout is made for.
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"us", "en"}, {"gb", "en"}, {"au", "en"}, {"ie", "en"},  {"nz", "en"}, {"za", "en"}, {"de", "de"},
        {"at", "de"}, {"ch", "de"}, {"fr", "fr"}, {"be", "fr"},  {"ca", "fr"}, {"es", "es"}, {"latam", "es"},
        {"it", "it"}, {"pt", "pt"}, {"br", "pt"}, {"nl", "nl"},  {"se", "sv"}, {"no", "nb"}, {"dk", "da"},
        {"fi", "fi"}, {"is", "is"}, {"ee", "et"}, {"lv", "lv"},  {"lt", "lt"}, {"pl", "pl"}, {"cz", "cs"},
        {"sk", "sk"}, {"hu", "hu"}, {"ro", "ro"}, {"bg", "bg"},  {"rs", "sr"}, {"hr", "hr"}, {"si", "sl"},
        {"ru", "ru"}, {"ua", "uk"}, {"by", "be"}, {"gr", "el"},  {"tr", "tr"}, {"il", "he"}, {"ara", "ar"},
        {"ir", "fa"}, {"in", "hi"}, {"th", "th"}, {"vn", "vi"},  {"jp", "ja"}, {"kr", "ko"}, {"cn", "zh"},
        {"tw", "zh"}, {"id", "id"}, {"my", "ms"}, {"ph", "fil"}, {"ge", "ka"}, {"am", "hy"}, {"kz", "kk"},
        {"mk", "mk"},
    };
    for (const auto& [name, language] : kTable)
        if (name == layout) return std::string(language);
    return std::nullopt;
}

}  // namespace qorda::platform
