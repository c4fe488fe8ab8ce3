#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace site {

// What went wrong, for a caller that tells its user in other words than the message: the window
// says it in Chinese. Whoever throws knows the kind; a message alone would have to be parsed.
enum class Failure {
    other,
    unreachable,           // no connection: a name that does not resolve, refused, reset, proxy
    timed_out,             // no answer within the time given
    certificate_expired,   // the site's certificate is outside its validity
    certificate_name,      // the site's certificate names another host
    certificate_issuer,    // the site's certificate comes from an issuer that is not trusted
    certificate_untrusted, // the site's certificate is refused for another reason
    http_status,           // an HTTP status outside 200 to 299 instead of the page
    unexpected_page,       // an answer that is not a page Kelmora reads
    page_refused,          // a page too large, or past one of the reading's limits
    setting,               // a setting that cannot be used
};

// Every failure of the site library: a request, a page that is no document, a bad setting.
// The message is one line, fit for a log.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message, Failure failure = Failure::other)
        : std::runtime_error(message), failure_(failure) {}

    Failure failure() const { return failure_; }

    // The same failure, with `context` (such as "GET URL: ") before its message.
    Error within(const std::string &context) const { return Error(context + what(), failure_); }

private:
    Failure failure_;
};

// What is wrong with a setting, as far as its user must know to mend it.
enum class SettingProblem {
    other,
    not_https,       // an address without https://
    has_path,        // an address with a path, a query, a fragment or a trailing slash
    has_user,        // an address with a user name or password
    bad_host,        // an address whose host is no DNS name or IPv6 literal
    bad_port,        // an address whose port is no number from 1 to 65535
    unreadable,      // a file that is missing or cannot be read
    not_a_file,      // a directory or a device where a file should be
    no_certificates, // a file that holds no certificate that can be used
    too_large,       // a file far larger than any file of certificates
    empty,           // quotes around nothing, where a path should be
};

// A setting that cannot be used, naming its variable, such as KELMORA_SITE.
class SettingError : public Error {
public:
    SettingError(std::string variable, SettingProblem problem, const std::string &message)
        : Error(message, Failure::setting), variable_(std::move(variable)), problem_(problem) {}

    const std::string &variable() const { return variable_; }
    SettingProblem problem() const { return problem_; }

private:
    std::string variable_;
    SettingProblem problem_;
};

} // namespace site
