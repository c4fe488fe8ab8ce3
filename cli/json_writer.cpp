#include "json_writer.h"

#include "site/text/escape.h"

#include <charconv>
#include <ostream>

namespace cli {

void JsonWriter::begin_array() {
    begin('[');
}

void JsonWriter::end_array() {
    end(']');
}

void JsonWriter::begin_object() {
    begin('{');
}

void JsonWriter::end_object() {
    end('}');
}

void JsonWriter::key(std::string_view name) {
    next();
    site::write_json_string(out_, name);
    out_.write(": ", 2);
    after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
    next();
    site::write_json_string(out_, text);
}

void JsonWriter::value(long long number) {
    next();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out_.write(digits, written.ptr - digits);
}

void JsonWriter::null() {
    next();
    out_.write("null", 4);
}

void JsonWriter::begin(char bracket) {
    next();
    out_.put(bracket);
    members_.push_back(0);
}

void JsonWriter::end(char bracket) {
    const std::size_t members = members_.back();
    members_.pop_back();
    if (members > 0) {
        out_.put('\n');
        indent(members_.size());
    }
    out_.put(bracket);
}

void JsonWriter::next() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (members_.empty())
        return;
    if (members_.back()++ > 0)
        out_.put(',');
    out_.put('\n');
    indent(members_.size());
}

void JsonWriter::indent(std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i)
        out_.write("  ", 2);
}

} // namespace cli
