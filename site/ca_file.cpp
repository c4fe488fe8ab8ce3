#include "ca_file.h"

#include "error.h"
#include "escape.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace site {
namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
};

std::FILE *open_to_read(const std::filesystem::path &path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

std::string read_whole(const std::filesystem::path &path, const std::string &setting) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(open_to_read(path));
    if (!file)
        throw Error(setting + " cannot be read: " + std::strerror(errno));
    std::string contents;
    char buffer[16 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        contents.append(buffer, got);
    if (std::ferror(file.get()))
        throw Error(setting + " cannot be read: " + std::strerror(errno));
    return contents;
}

} // namespace

void check_ca_file(const std::string &path) {
    const std::string setting = "SSL_CERT_FILE " + site::quoted(path);
    // The path is UTF-8; a narrow path would be read in the ANSI code page on Windows.
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error)
        throw Error(setting + " cannot be read: " + error.message());
    if (std::filesystem::is_directory(status))
        throw Error(setting + " is a directory, not a file of certificates");
    // Each request reads the file again, which a pipe or a device would not bear.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw Error(setting + " is not a regular file");

    const std::string contents = read_whole(file, setting);
    if (contents.empty())
        throw Error(setting + " is empty");
    if (contents.size() > INT_MAX)
        throw Error(setting + " is too large for a file of certificates");
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())));
    if (!bio)
        throw Error(setting + " cannot be read: out of memory");
    const std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!infos)
        throw Error(setting + " holds a damaged PEM block");
    int certificates = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i)
        if (sk_X509_INFO_value(infos.get(), i)->x509)
            ++certificates;
    if (certificates == 0)
        throw Error(setting + " holds no PEM certificate");
}

} // namespace site
