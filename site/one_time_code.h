#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace site {

// The one-time code of an SMS message in UTF-8, as ASCII digits, or nothing when it holds none.
//
// A code is 4 to 8 digits, or two groups of 3 or of 4 digits joined by one hyphen or space
// ("552-913", given as "552913"). Full-width ("４８２１") and Arabic-Indic digits are digits too,
// given as ASCII ones, and a zero-width space or joiner between two digits is left out; a line
// break or a tab ends a number. Never a code: digits glued to letters ("v2", "A1B2"), runs of 9
// or more digits and digits after "+" (phone numbers), numbers after a phone word ("call",
// "致电"), times and dates ("12:30", "2026-12-18", "2026年"), amounts ("¥100", "$25.00",
// "100元"), card and account tails ("ending 4821", "尾号4821", "****4821"), order, ticket and
// reference numbers and postcodes ("#4821", "order 4821", "zip 90210") and digits inside a URL.
// Of what is left, digits tied to a code keyword ("验证码：", "code is", "is your code") win: a
// keyword before them beats one after them, and any number beats a year (1900 to 2099). Without
// a keyword, years are left out, and the only number is the code, or of several the first of 6
// digits, else the first. A number followed in its sentence by words that say it no longer holds
// ("The code 1234 you entered is wrong", "was used", "已失效") gives way to any number after it.
// A message with no number left gives the digits of a URL query value named as a code
// ("?code=4821").
std::optional<std::string> find_one_time_code(std::string_view text);

} // namespace site
