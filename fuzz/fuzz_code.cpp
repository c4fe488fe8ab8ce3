// The one-time code finder on message content from a site that we do not control.

#include "fuzz_support.h"
#include "site/one_time_code.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> code = site::find_one_time_code(text);
    if (!code)
        return 0;
    fuzz::require(code->size() >= 4 && code->size() <= 8, "a code is 4 to 8 digits");
    for (char c : *code)
        fuzz::require(c >= '0' && c <= '9', "a code is ASCII digits");
    // The digits stand in the text, at most split once by a hyphen or a space.
    bool found = text.find(*code) != std::string_view::npos;
    for (std::size_t split = 3; !found && split <= 4 && split < code->size(); ++split)
        for (char separator : {'-', ' '})
            found = found || text.find(code->substr(0, split) + separator + code->substr(split)) !=
                                 std::string_view::npos;
    fuzz::require(found, "a code is digits of the text");
    return 0;
}
