#include "parse_guard.h"

#include "error.h"

#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include <string>

namespace site {

ParseGuard::ParseGuard(_xmlParserCtxt *context, int max_depth, Deadline deadline, void *user)
    : context_(context), max_depth_(max_depth), deadline_(deadline), user_(user) {
    context->_private = this;
    // libxml2 hands a parse's errors to its structured handler only under this mark; the HTML
    // parser itself does not look at it.
    context->sax->initialized = XML_SAX2_MAGIC;
    context->sax->serror = on_error;
}

ParseGuard &ParseGuard::of(void *context) {
    return *static_cast<ParseGuard *>(static_cast<xmlParserCtxt *>(context)->_private);
}

bool ParseGuard::element_opened(int depth) {
    if (depth <= max_depth_) {
        tick();
        return true;
    }
    stop(Stop::Depth);
    return false;
}

void ParseGuard::on_error(void *context, xmlError *error) {
    ParseGuard &guard = of(context);
    // An end tag that closes nothing has searched the stack of open names, at most twice, and
    // weighed each name it passed; a misplaced <body> or <head> has searched it once.
    if ((error->code == XML_ERR_TAG_NAME_MISMATCH || error->code == XML_HTML_STRUCURE_ERROR) &&
        guard.context_->nameNr > 0) {
        guard.searched_ += static_cast<std::size_t>(guard.context_->nameNr);
        if (guard.searched_ > max_open_element_searches) {
            guard.stop(Stop::Searches);
            return;
        }
    }
    guard.tick();
}

void ParseGuard::look_at_the_clock() {
    if (std::chrono::steady_clock::now() >= *deadline_)
        stop(Stop::Deadline);
}

void ParseGuard::stop(Stop why) {
    if (stopped_ != Stop::None)
        return;
    stopped_ = why;
    xmlStopParser(context_);
}

void ParseGuard::throw_if_stopped() const {
    switch (stopped_) {
    case Stop::None:
        return;
    case Stop::Depth:
        throw Error("the page nests elements more than " + std::to_string(max_depth_) + " deep",
                    Failure::page_refused);
    case Stop::Searches:
        throw Error("the page's misplaced tags would make libxml2 search its open "
                    "elements more than " +
                        std::to_string(max_open_element_searches) + " times",
                    Failure::page_refused);
    case Stop::Deadline:
        throw Error("the time ran out while the page was being read", Failure::timed_out);
    }
}

} // namespace site
