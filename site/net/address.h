#pragma once

#include <string>
#include <string_view>

namespace site {

// Checks a site address: "https://host" or "https://host:port", the host a DNS name or an IPv6
// literal in brackets, with no path and no trailing slash. Returns it unchanged; throws
// site::SettingError saying what is wrong, naming `variable`, the setting that gave the address.
std::string check_site_address(std::string_view address,
                               const std::string &variable = "KELMORA_SITE");

// Percent-encodes the UTF-8 bytes of `text` for one path segment: every byte outside
// A-Z a-z 0-9 - . _ ~ is escaped, so no text can change the path or reach another host.
std::string percent_encode(std::string_view text);

std::string list_page_url(std::string_view site_address, int page);
std::string message_page_url(std::string_view site_address, std::string_view number);

} // namespace site
