/*
 * Turns a PEM file named by a setting into an OpenSSL store of trusted certificates, or refuses it
 * with a SettingError. The path is converted and its file type checked before anything is opened;
 * then the whole file is read into memory, parsed, and searched for at least one certificate
 * before the store is built. Every refusal begins with the same text, the variable and its quoted
 * value, which is made once and passed down.
 */
#include "ca_file.h"

#include "environment.h"
#include "error.h"
#include "trust_store.h"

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
// Frees the entries along with the stack; freeing the stack alone would leak each X509_INFO.
struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
};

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

// Gives null on failure with the reason in errno; the caller owns the open file.
std::FILE *open_for_reading(const std::filesystem::path &path) {
#ifdef _WIN32
    // The narrow functions would read the path in the ANSI code page.
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

std::string read_whole(const std::filesystem::path &path, const std::string &setting) {
    // Cleared so that a failure reports this open's reason and not one left by an earlier call.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(open_for_reading(path));
    if (!file)
        throw refusal(setting, SettingProblem::unreadable,
                      std::string("cannot be read: ") + std::strerror(errno));
    std::string contents;
    char buffer[16 * 1024];
    std::size_t got = 0;
    // fread gives 0 both at the end of the file and on an error. Only the ferror test after the
    // loop tells them apart; without it a file read in part would pass as whole.
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        contents.append(buffer, got);
    if (std::ferror(file.get()))
        throw refusal(setting, SettingProblem::unreadable,
                      std::string("cannot be read: ") + std::strerror(errno));
    return contents;
}

} // namespace

OwnedStore read_ca_file(const std::string &path) {
    const std::string setting = "SSL_CERT_FILE " + quoted_setting(path);
    const std::filesystem::path file = file_path(path, setting);
    std::error_code error;
    // The overload with an error code does not throw, so a failure becomes a refusal that names
    // the setting. Should a missing path come back without an error, the exists() test below lets
    // it through to the open, which gives the reason.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error)
        throw refusal(setting, SettingProblem::unreadable, "cannot be read: " + error.message());
    if (std::filesystem::is_directory(status))
        throw refusal(setting, SettingProblem::not_a_file,
                      "is a directory, not a file of certificates");
    // A pipe or a device could keep the start-up waiting, or never end.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw refusal(setting, SettingProblem::not_a_file, "is not a regular file");

    const std::string contents = read_whole(file, setting);
    if (contents.empty())
        throw refusal(setting, SettingProblem::no_certificates, "is empty");
    // BIO_new_mem_buf takes its length as an int, and a negative one means "up to the first NUL",
    // so the size must fit before the cast.
    if (contents.size() > INT_MAX)
        throw refusal(setting, SettingProblem::no_certificates,
                      "is too large for a file of certificates");
    // The BIO reads straight from `contents` without copying it, so the string must stay alive and
    // unchanged while the BIO is in use.
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())));
    if (!bio)
        throw refusal(setting, SettingProblem::other, "cannot be read: out of memory");
    const std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> infos(PEM_X509_INFO_read_bio_ex(
        bio.get(), nullptr, nullptr, nullptr, parsing_context(), nullptr));
    // The null result already tells of a failure. Errors left in OpenSSL's per-thread queue could
    // be mistaken for those of a later call on this thread.
    ERR_clear_error();
    if (!infos)
        throw refusal(setting, SettingProblem::no_certificates, "holds a damaged PEM block");
    int certificates = 0;
    // An entry may hold a key or a revocation list without a certificate, so the number of entries
    // proves nothing: a file with only a private key counts 0 and is refused.
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i)
        if (sk_X509_INFO_value(infos.get(), i)->x509)
            ++certificates;
    if (certificates == 0)
        throw refusal(setting, SettingProblem::no_certificates, "holds no PEM certificate");
    try {
        return store_of(infos.get());
    } catch (const Error &error) {
        throw refusal(setting, SettingProblem::other,
                      std::string("cannot be read: ") + error.what());
    }
}

void check_ca_file(const std::string &path) {
    // The store is dropped at once; the call matters for the exception it throws when the file
    // cannot be used.
    trust_store(path, {});
}

} // namespace site
