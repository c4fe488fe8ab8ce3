// sample::encode, with iconv: for the Linux-only hostile-site tests and the benchmarks.

#include "sample_content.h"

#include <iconv.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace sample {
namespace {
// Lets unique_ptr close the converter on each way out, including the throw after a failed
// conversion.
struct IconvClose {
    void operator()(std::remove_pointer_t<iconv_t> *converter) const { iconv_close(converter); }
};
} // namespace

std::string encode(const std::string &utf8, const char *charset) {
    const iconv_t opened = iconv_open(charset, "UTF-8");
    // iconv_open reports failure as -1, not null, so this comes before the unique_ptr, which would
    // take -1 for a handle to close.
    if (opened == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no converter to ") + charset);
    const std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose> converter(opened);
    // Room for four bytes per input byte, plus some for very short texts. Running out would make
    // iconv fail and end in the throw below.
    std::string out(utf8.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(utf8.data()); // iconv does not write to its input
    std::size_t in_left = utf8.size();
    char *to = out.data();
    std::size_t to_left = out.size();
    if (iconv(converter.get(), &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1))
        throw std::runtime_error(std::string("text that ") + charset + " cannot hold: " + utf8);
    // Cuts off the unused end: three input bytes get 28, and if two are written, 26 are left over
    // and two remain.
    out.resize(out.size() - to_left);
    return out;
}

} // namespace sample
