#include "charset.h"

#include <libxml/encoding.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace site {
namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

bool is_label_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == ':';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The value after the first "charset" that is followed by "=", in already lower-cased text.
std::string charset_parameter(std::string_view text) {
    for (std::size_t at = text.find("charset"); at != std::string_view::npos;
         at = text.find("charset", at + 1)) {
        std::size_t i = at + 7;
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && (is_space(text[i]) || text[i] == '"' || text[i] == '\''))
            ++i;
        std::size_t end = i;
        while (end < text.size() && is_label_char(text[end]))
            ++end;
        if (end > i)
            return std::string(text.substr(i, end - i));
    }
    return {};
}

std::string bom_charset(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        return "utf-8";
    if (body.substr(0, 2) == "\xFF\xFE")
        return "utf-16le";
    if (body.substr(0, 2) == "\xFE\xFF")
        return "utf-16be";
    return {};
}

std::string canonical_name(const std::string &label) {
    static const std::array<std::pair<std::string_view, std::string_view>, 16> aliases{{
        {"utf8", "UTF-8"},
        {"utf-8", "UTF-8"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"x-gbk", "GB18030"},
        {"gb_2312-80", "GB18030"},
        {"csgb2312", "GB18030"},
        {"chinese", "GB18030"},
        {"gb18030", "GB18030"},
        {"iso-8859-1", "WINDOWS-1252"},
        {"latin1", "WINDOWS-1252"},
        {"us-ascii", "WINDOWS-1252"},
        {"ascii", "WINDOWS-1252"},
        {"utf-16", "UTF-16LE"},
        {"utf-16le", "UTF-16LE"},
        {"utf-16be", "UTF-16BE"},
    }};
    for (const auto &[alias, name] : aliases)
        if (label == alias)
            return std::string(name);
    return label;
}

bool libxml_knows(const std::string &name) {
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.c_str());
    if (!handler)
        return false;
    xmlCharEncCloseFunc(handler);
    return true;
}

} // namespace

std::string detect_charset(std::string_view content_type, std::string_view body) {
    std::string label = charset_parameter(lowercase(content_type));
    if (label.empty())
        label = bom_charset(body);
    if (label.empty())
        label = charset_parameter(lowercase(body.substr(0, 1024)));
    if (label.empty())
        return "UTF-8";
    const std::string name = canonical_name(label);
    if (name == "UTF-8" || name == "GB18030" || name == "UTF-16LE" || name == "UTF-16BE")
        return name;
    return libxml_knows(name) ? name : "UTF-8";
}

std::size_t bom_length(std::string_view charset, std::string_view body) {
    if (charset == "UTF-8" && body.substr(0, 3) == "\xEF\xBB\xBF")
        return 3;
    if (charset == "UTF-16LE" && body.substr(0, 2) == "\xFF\xFE")
        return 2;
    if (charset == "UTF-16BE" && body.substr(0, 2) == "\xFE\xFF")
        return 2;
    return 0;
}

} // namespace site
