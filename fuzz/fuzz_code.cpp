// The one-time code finder on message content from a site that we do not control.

#include "fuzz_support.h"
#include "site/messages/one_time_code.h"
#include "site/text/utf8.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The digits of the text in any of the forms that the finder reads: ASCII, full-width and
// Arabic-Indic.
std::size_t digit_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const site::utf8::Decoded c = site::utf8::decode(text);
        for (const char32_t zero : {U'0', U'\uFF10', U'\u0660', U'\u06F0'})
            if (c.valid && c.code_point >= zero && c.code_point <= zero + 9)
                ++count;
        text.remove_prefix(c.length);
    }
    return count;
}

// What holds for every code the finder gives.
void check(std::string_view text, const std::optional<std::string> &code) {
    if (!code)
        return;
    fuzz::require(code->size() >= 4 && code->size() <= 8, "a code is 4 to 8 characters");
    std::size_t digits = 0;
    for (char c : *code) {
        fuzz::require((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'),
                      "a code is ASCII digits and capitals");
        digits += c >= '0' && c <= '9';
    }
    fuzz::require(digits > 0, "a code holds a digit");
    fuzz::require(digit_count(text) >= digits, "a code is digits of the text");
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return;
    // In ASCII text the code stands as it is, split once by a hyphen or a space, or one digit
    // after another with a space between.
    bool found = text.find(*code) != std::string_view::npos;
    for (std::size_t split = 3; !found && split <= 4 && split < code->size(); ++split)
        for (char separator : {'-', ' '})
            found = found || text.find(code->substr(0, split) + separator + code->substr(split)) !=
                                 std::string_view::npos;
    std::string spaced(1, code->front());
    for (std::size_t i = 1; i < code->size(); ++i)
        spaced += std::string(" ") + (*code)[i];
    found = found || text.find(spaced) != std::string_view::npos;
    fuzz::require(found, "a code is characters of the text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    check(text, site::find_one_time_code(text));
    // Words of the user's own: one of CJK, one of Latin letters, one that is a mark.
    static const site::CodeFinder own({"口令", "pass", "#"});
    check(text, own.find(text));
    return 0;
}
