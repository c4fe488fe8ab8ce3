#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace site {

// Whether `c` is a C1 control (U+0080 to U+009F), a bidirectional mark, embedding, override or
// isolate (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the line or paragraph separator
// (U+2028, U+2029) or the byte-order mark (U+FEFF): characters that a terminal acts on, that
// reorder the text around them, that break a record where readers split lines, or that hide,
// so that what is shown is not what the text says.
bool is_hidden_control(char32_t c);

// `text` for one line of a terminal or a log: well-formed UTF-8 (site::repair_utf8), with a line
// feed written \n, a carriage return \r, a tab \t, a backslash \\, any other C0 control or DEL
// as \x with two upper-case hex digits (ESC is \x1B), and each character of is_hidden_control as
// \u with four (\u202E). No text can then break the line it stands in, send a control sequence
// to the terminal or turn the rest of the line around.
std::string escaped(std::string_view text);
// escaped(text) written to `out` as it is made, in pieces: a long text is not held twice.
void write_escaped(std::ostream &out, std::string_view text);

// `text` escaped as above, with its double quotes escaped too, in double quotes: for an error
// message, where a bad setting can then neither break the line nor end its quotes.
std::string quoted(std::string_view text);

// `text`, which is well-formed UTF-8, with each character of is_hidden_control written as \u and
// four lower-case hex digits, as JSON writes its escapes, and the rest as it is: for JSON, which
// holds only ASCII outside its strings.
std::string hidden_controls_escaped(std::string_view text);

// `text` as a JSON string, in double quotes, written to `out` in pieces: escaped as nlohmann's
// dump escapes it (", \, the C0 controls), each invalid sequence one U+FFFD as repair_utf8 makes
// it, and the characters of is_hidden_control escaped as hidden_controls_escaped escapes them.
void write_json_string(std::ostream &out, std::string_view text);

} // namespace site
