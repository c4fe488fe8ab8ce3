#include "site/net/ca_file.h"

#include "site/base/error.h"
#include "site/net/environment.h"
#include "site/net/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace site {
namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Far above any bundle of certificate authorities (the system's 145 take 220 KB), and checked
// before the file is read, so that a setting naming a disk image is refused at once.
constexpr std::uintmax_t max_ca_file_bytes = 16 * 1024 * 1024;

// `setting` is the variable and its value, as the messages begin.
SettingError refusal(const std::string &setting, SettingProblem problem, const std::string &what) {
    return SettingError("SSL_CERT_FILE", problem, setting + " " + what);
}

// The UTF-8 path as the file system names it; Windows' wide names are made from the UTF-8.
std::filesystem::path file_path(const std::string &path, const std::string &setting) {
    try {
        return std::filesystem::u8path(path);
    } catch (const std::exception &) {
        throw refusal(setting, SettingProblem::unreadable, "cannot be read: the path is not UTF-8");
    }
}

std::FILE *open_for_reading(const std::filesystem::path &path) {
#ifdef _WIN32
    // The narrow functions would read the path in the ANSI code page.
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// The file's contents, `size` bytes as its status gave it, within the bound whatever it has grown
// to since.
std::string read_bounded(const std::filesystem::path &path, std::uintmax_t size,
                         const std::string &setting) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(open_for_reading(path));
    if (!file)
        throw refusal(setting, SettingProblem::unreadable,
                      std::string("cannot be read: ") + std::strerror(errno));
    std::string contents;
    contents.reserve(static_cast<std::size_t>(size));
    char buffer[16 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (contents.size() + got > max_ca_file_bytes)
            throw refusal(setting, SettingProblem::too_large,
                          "is too large for a file of certificates");
        contents.append(buffer, got);
    }
    if (std::ferror(file.get()))
        throw refusal(setting, SettingProblem::unreadable,
                      std::string("cannot be read: ") + std::strerror(errno));
    return contents;
}

// Base64's value of each byte; white space is passed over, and anything else is no base64.
constexpr signed char white = -1;
constexpr signed char invalid = -2;
constexpr std::array<signed char, 256> base64_values = [] {
    std::array<signed char, 256> values{};
    for (signed char &value : values)
        value = invalid;
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (signed char i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(digits[i])] = i;
    for (const char c : {' ', '\t', '\r', '\n'})
        values[static_cast<unsigned char>(c)] = white;
    return values;
}();

// The bytes of a PEM block's base64 body; false for a body that is not base64.
bool decode_base64(std::string_view text, std::string &bytes) {
    bytes.resize(text.size() / 4 * 3 + 3);
    char *out = bytes.data();
    unsigned long group = 0;
    int digits = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != '='; ++i) {
        const signed char value = base64_values[static_cast<unsigned char>(text[i])];
        if (value < 0) {
            if (value == invalid)
                return false;
            continue;
        }
        group = group << 6 | static_cast<unsigned long>(value);
        if (++digits == 4) {
            out[0] = static_cast<char>(group >> 16 & 0xFF);
            out[1] = static_cast<char>(group >> 8 & 0xFF);
            out[2] = static_cast<char>(group & 0xFF);
            out += 3;
            group = 0;
            digits = 0;
        }
    }
    for (; i < text.size(); ++i)
        if (text[i] != '=' && base64_values[static_cast<unsigned char>(text[i])] != white)
            return false;
    if (digits == 1)
        return false;
    if (digits >= 2)
        *out++ = static_cast<char>(group >> (digits == 2 ? 4 : 10) & 0xFF);
    if (digits == 3)
        *out++ = static_cast<char>(group >> 2 & 0xFF);
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}

// What the PEM blocks of a CA file hold that a store takes.
struct PemContents {
    std::vector<PemCertificate> certificates;
    std::vector<OwnedCrl> crls;
};

bool starts_line(std::string_view text, std::size_t at) {
    return at == 0 || text[at - 1] == '\n';
}

// The end of the line that starts at or before `at`, without its line break and trailing white
// space.
std::string_view rest_of_line(std::string_view text, std::size_t at) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    while (end > at && (text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(at, end - at);
}

// The blocks of `text` as OpenSSL's PEM reader finds them: from a line "-----BEGIN NAME-----" to
// the next line that starts "-----END ", which must be "-----END NAME-----"; what stands between
// blocks is passed over. Certificates are kept in DER, undecoded; blocks other than certificates
// and revocation lists (keys) are passed over too. False for a block cut short or damaged.
bool read_pem(std::string_view text, PemContents &contents) {
    static constexpr std::string_view begin = "-----BEGIN ";
    static constexpr std::string_view end = "-----END ";
    static constexpr std::string_view dashes = "-----";
    std::string der;
    for (std::size_t at = text.find(begin); at != std::string_view::npos;
         at = text.find(begin, at + 1)) {
        if (!starts_line(text, at))
            continue;
        const std::string_view line = rest_of_line(text, at);
        if (line.size() < begin.size() + dashes.size() ||
            line.substr(line.size() - dashes.size()) != dashes)
            continue;
        const std::string_view name =
            line.substr(begin.size(), line.size() - begin.size() - dashes.size());
        const std::size_t body = at + line.size();
        std::size_t close = text.find(end, body);
        while (close != std::string_view::npos && !starts_line(text, close))
            close = text.find(end, close + 1);
        if (close == std::string_view::npos)
            return false;
        const std::string_view closing = rest_of_line(text, close);
        if (closing.size() < end.size() ||
            closing.substr(end.size()) != std::string(name) + std::string(dashes))
            return false;
        at = close;
        const bool plain = name == "CERTIFICATE" || name == "X509 CERTIFICATE";
        const bool trusted = name == "TRUSTED CERTIFICATE";
        const bool crl = name == "X509 CRL";
        if (!plain && !trusted && !crl)
            continue;
        if (!decode_base64(text.substr(body, close - body), der))
            return false;
        if (crl) {
            const auto *read = reinterpret_cast<const unsigned char *>(der.data());
            OwnedCrl list(d2i_X509_CRL(nullptr, &read, static_cast<long>(der.size())));
            if (!list)
                return false;
            contents.crls.push_back(std::move(list));
        } else {
            if (subject_of(der).empty())
                return false;
            contents.certificates.push_back({std::move(der), trusted});
            der = std::string();
        }
    }
    return true;
}

} // namespace

OwnedStore read_ca_file(const std::string &path) {
    const std::string setting = "SSL_CERT_FILE " + quoted_setting(path);
    const std::filesystem::path file = file_path(path, setting);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error)
        throw refusal(setting, SettingProblem::unreadable, "cannot be read: " + error.message());
    if (std::filesystem::is_directory(status))
        throw refusal(setting, SettingProblem::not_a_file,
                      "is a directory, not a file of certificates");
    // A pipe or a device could keep the start-up waiting, or never end.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw refusal(setting, SettingProblem::not_a_file, "is not a regular file");

    std::uintmax_t size = 0;
    if (std::filesystem::is_regular_file(status)) {
        size = std::filesystem::file_size(file, error);
        if (error)
            throw refusal(setting, SettingProblem::unreadable,
                          "cannot be read: " + error.message());
        if (size > max_ca_file_bytes)
            throw refusal(setting, SettingProblem::too_large,
                          "is too large for a file of certificates");
    }
    PemContents pem;
    {
        const std::string contents = read_bounded(file, size, setting);
        if (contents.empty())
            throw refusal(setting, SettingProblem::no_certificates, "is empty");
        const bool read = read_pem(contents, pem);
        ERR_clear_error();
        if (!read)
            throw refusal(setting, SettingProblem::no_certificates, "holds a damaged PEM block");
    }
    if (pem.certificates.empty())
        throw refusal(setting, SettingProblem::no_certificates, "holds no PEM certificate");
    try {
        return store_of(std::move(pem.certificates), std::move(pem.crls));
    } catch (const Error &error) {
        throw refusal(setting, SettingProblem::other,
                      std::string("cannot be read: ") + error.what());
    }
}

void check_ca_file(const std::string &path) {
    trust_store(path, {});
}

} // namespace site
