// A number from a site put into a message page's path: it must stay one path segment.

#include "fuzz_support.h"
#include "site/net/address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Spelled out as ASCII ranges, so neither the locale nor the signedness of char lets a byte above
// 0x7F through.
bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Lower-case digits give -1 on purpose: "%2F" is accepted and "%2f" is reported.
int upper_hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view number(reinterpret_cast<const char *>(data), size);
    const std::string encoded = site::percent_encode(number);

    std::string decoded;
    for (std::size_t i = 0; i < encoded.size();) {
        if (is_unreserved(encoded[i])) {
            decoded += encoded[i++];
            continue;
        }
        // The length is tested before the two digits are read, so an escape cut off at the end,
        // such as "%4", fails here instead of reading past the string.
        fuzz::require(encoded[i] == '%' && encoded.size() - i >= 3,
                      "only unreserved characters and %XX escapes");
        const int high = upper_hex_value(encoded[i + 1]);
        const int low = upper_hex_value(encoded[i + 2]);
        fuzz::require(high >= 0 && low >= 0, "escapes use upper-case hex digits");
        // For "%E5" this is 14 * 16 + 5 = 229, the byte 0xE5.
        const char byte = static_cast<char>(high * 16 + low);
        // Keeps the encoding unique: "%41" would decode correctly to 'A', yet is refused because
        // 'A' needs no escape.
        fuzz::require(!is_unreserved(byte), "unreserved bytes are not escaped");
        decoded += byte;
        i += 3;
    }
    fuzz::require(decoded == number, "the path segment decodes back to the number");

    const std::string site_address = "https://localhost:8443";
    fuzz::require(site::message_page_url(site_address, number) ==
                      site_address + "/message/" + encoded + ".html",
                  "the number fills exactly the placeholder of the message path");
    return 0;
}
