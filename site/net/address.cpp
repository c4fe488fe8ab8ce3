#include "site/net/address.h"

#include "site/base/error.h"
#include "site/net/environment.h"
#include "site/text/ascii.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cctype>
#include <string>

namespace site {
namespace {

// ASCII only: std::isalnum follows the process locale, which Qt sets from the environment.
bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_dns_name(std::string_view host) {
    if (host.empty() || host.size() > 253)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!is_alnum(c) && c != '-')
                return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

bool is_ipv6_literal(std::string_view inside) {
    // The character test keeps out zone ids and whatever else one system's inet_pton allows.
    for (char c : inside)
        if (!ascii::is_hex_digit(c) && c != ':' && c != '.')
            return false;
    unsigned char address[16];
    return inet_pton(AF_INET6, std::string(inside).c_str(), address) == 1;
}

bool is_port(std::string_view port) {
    if (port.empty() || port.size() > 5 || port.front() == '0')
        return false;
    unsigned value = 0;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

} // namespace

std::string check_site_address(std::string_view address, const std::string &variable) {
    const std::string setting = variable + " " + quoted_setting(address);
    const auto refuse = [&](SettingProblem problem, const char *what) {
        return SettingError(variable, problem, setting + " " + what);
    };
    constexpr std::string_view scheme = "https://";
    if (address.substr(0, scheme.size()) != scheme)
        throw refuse(SettingProblem::not_https, "must start with https://");
    std::string_view rest = address.substr(scheme.size());
    if (rest.find_first_of("/?#") != std::string_view::npos)
        throw refuse(SettingProblem::has_path, "must have no path, query or trailing slash");
    if (rest.find('@') != std::string_view::npos)
        throw refuse(SettingProblem::has_user, "must have no user name or password");

    std::string_view host = rest;
    std::string_view port;
    bool has_port = false;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || !is_ipv6_literal(rest.substr(1, close - 1)))
            throw refuse(SettingProblem::bad_host, "has a malformed IPv6 literal");
        host = rest.substr(0, close + 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                throw refuse(SettingProblem::bad_host, "has text after the host");
            has_port = true;
            port = after.substr(1);
        }
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos) {
            has_port = true;
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
        if (!is_dns_name(host))
            throw refuse(SettingProblem::bad_host, "has no valid host name");
    }
    if (has_port && !is_port(port))
        throw refuse(SettingProblem::bad_port, "has an invalid port");
    return std::string(address);
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string list_page_url(std::string_view site_address, int page) {
    return std::string(site_address) + "/dl/" + std::to_string(page) + ".html";
}

std::string message_page_url(std::string_view site_address, std::string_view number) {
    return std::string(site_address) + "/message/" + percent_encode(number) + ".html";
}

} // namespace site
