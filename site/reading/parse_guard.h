#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

struct _xmlParserCtxt;
struct _xmlError;

namespace site {

// When the reading of a page must have ended; none for no limit of its own.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Everything that libxml2 2.9's HTML parser does on a page within the markup limits is linear in
// its size but its searches of the open elements: an end tag that closes nothing searches them
// and weighs the priority of each it passes (2 million "</b>" under 250 open "<i>" took 12 s),
// and so does each "<body>" tag after the first. Each such tag raises an error, so the searches
// are counted there, at the depth they search, and the parse stops once they pass this budget:
// about half a second of work, far beyond what any page that an editor made holds.
inline constexpr std::size_t max_open_element_searches = 32'000'000;

// Stops one parse by libxml2's HTML parser, with the reason kept, when its searches of the open
// elements pass max_open_element_searches, when its dictionary holds more than max_distinct_names
// names, when it opens an element deeper than `max_depth` or when the deadline passes. It takes
// the context's _private and its structured error handler: install it after the SAX handler is
// set, and keep the caller's own data in `user`.
//
// The dictionary is looked at every few events, so the handler must tick on text and
// instructions as well as on elements: libxml2 gives it an event after each tag, entity reference
// and instruction whose names it adds, and a tag adds no more names than its attributes and the
// entity references in its values, which the page's markup limits bound before the parse.
class ParseGuard {
public:
    ParseGuard(_xmlParserCtxt *context, int max_depth, Deadline deadline, void *user = nullptr);
    // The context keeps the guard's address.
    ParseGuard(const ParseGuard &) = delete;
    ParseGuard &operator=(const ParseGuard &) = delete;

    // The guard of a context that has one, given as libxml2's callbacks give it.
    static ParseGuard &of(void *context);

    void *user() const { return user_; }

    // An element was opened at the depth of the parser's stack of names; false when that is too
    // deep, and the parse stopped.
    bool element_opened(int depth);

    // One more event of the parse; now and then the dictionary and the clock are looked at.
    void tick() {
        if (++events_ % events_per_look == 0)
            look();
    }

    // Throws site::Error saying why, when the guard stopped the parse.
    void throw_if_stopped() const;

    // The checks at a parse's end, the same for both readers, as a page read in part is no
    // page: what it lacks would look like a page without matches. Throws site::Error when the
    // guard stopped the parse, when libxml2 stopped reading before the end, and when the parse
    // found no element at all (an empty or white-space body), which is no page either.
    void check_end(bool found_element) const;

private:
    enum class Stop { None, Depth, Searches, Names, Deadline };
    static constexpr unsigned events_per_look = 64;
    static constexpr unsigned looks_per_clock = 16;

    static void on_error(void *context, _xmlError *error);
    void look();
    std::size_t names() const;
    void stop(Stop why);

    _xmlParserCtxt *context_;
    int max_depth_;
    Deadline deadline_;
    void *user_;
    // The names that the context's dictionary holds before the parse.
    std::size_t names_before_;
    // The first event looks at once, for a deadline that has passed already.
    unsigned events_ = events_per_look * looks_per_clock - 1;
    std::size_t searched_ = 0;
    Stop stopped_ = Stop::None;
};

} // namespace site
