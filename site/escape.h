#pragma once

#include <string>
#include <string_view>

namespace site {

// `text` for one line of a terminal or a log: well-formed UTF-8 (site::repair_utf8), with a line
// feed written \n, a carriage return \r, a tab \t, a backslash \\ and any other C0 control or DEL
// as \x with two upper-case hex digits (ESC is \x1B). No text can then break the line it stands
// in or send a control sequence to the terminal.
std::string escaped(std::string_view text);

// `text` escaped as above, with its double quotes escaped too, in double quotes: for an error
// message, where a bad setting can then neither break the line nor end its quotes.
std::string quoted(std::string_view text);

} // namespace site
