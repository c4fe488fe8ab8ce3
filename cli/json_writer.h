#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace cli {

// JSON written as it is made, laid out as nlohmann's dump(2) lays it out: each member and
// element on its own line, indented by two spaces a level, ": " after a key, and an empty array
// or object as [] or {}. Strings are written as site::write_json_string writes them, so that a
// message of megabytes is never copied whole on its way out.
class JsonWriter {
public:
    explicit JsonWriter(std::ostream &out) : out_(out) {}

    void begin_array();
    void end_array();
    void begin_object();
    void end_object();
    // The key of the next value, inside an object.
    void key(std::string_view name);
    void value(std::string_view text);
    void value(long long number);
    void null();

private:
    void begin(char bracket);
    void end(char bracket);
    // What comes before a key, or a value that has none: the comma and line of a next member.
    void next();
    void indent(std::size_t depth);

    std::ostream &out_;
    std::vector<std::size_t> members_; // of each array or object that is open
    bool after_key_ = false;
};

} // namespace cli
