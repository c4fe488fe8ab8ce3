// The decoding of a body: the input's first line is the Content-Type header, the rest the body.

#include "fuzz_support.h"
#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/text/charset.h"
#include "site/text/page_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view content_type =
        newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    const std::string_view body =
        newline == std::string_view::npos ? input : input.substr(newline + 1);

    const site::Charset charset = site::detect_charset(content_type, body);
    const std::size_t bom = site::bom_length(charset, body);
    fuzz::require(bom <= body.size(), "a BOM lies within the body");
    // Throws nothing: the detected charset is always one that can be decoded.
    fuzz::require(fuzz::is_utf8(site::to_utf8(charset, body.substr(bom))),
                  "a body decodes to well-formed UTF-8");

    try {
        const site::Document page(site::prepare_page_text(body, content_type));
        for (const std::string &text : page.query("//text() | //@*"))
            fuzz::require(fuzz::is_utf8(text), "decoded text is UTF-8");
    } catch (const site::Error &) {
        // A body in which the parser finds no element is refused; that is the expected outcome.
    }
    return 0;
}
