#include "site/reading/parse_guard.h"

#include "site/base/error.h"
#include "site/reading/parse_options.h"
#include "site/text/markup_limits.h"

#include <libxml/HTMLparser.h>
#include <libxml/dict.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>

#include <string>

namespace site {

const int html_parse_options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                               HTML_PARSE_NONET | XML_PARSE_HUGE;

void parse_html(_xmlParserCtxt *parser, const std::string &text) {
    if (text.size() > INT_MAX)
        throw Error("page too large to parse", Failure::page_refused);
    // A string input reads the text in place up to its NUL, which prepared text holds only at
    // its end. (libxml2 2.9's static memory buffers read a page twice once it is shrunk.)
    if (std::memchr(text.data(), '\0', text.size()))
        throw Error("the page text holds a NUL byte");
    xmlParserInput *input =
        xmlNewStringInputStream(parser, reinterpret_cast<const xmlChar *>(text.c_str()));
    // The context owns it from here, and inputPush frees it itself when it fails.
    if (!input || inputPush(parser, input) < 0)
        throw Error("out of memory for a parser");
    // A meta tag must not switch the rest of the page to another charset.
    htmlCtxtUseOptions(parser, html_parse_options | HTML_PARSE_IGNORE_ENC);
    // UTF-8 by its number, not by name: libxml2 then installs no decoder, which would copy the
    // whole page through itself.
    if (xmlSwitchEncoding(parser, XML_CHAR_ENCODING_UTF8) != 0)
        throw Error("libxml2 cannot read UTF-8");
    htmlParseDocument(parser);
}

ParseGuard::ParseGuard(_xmlParserCtxt *context, int max_depth, Deadline deadline, void *user)
    : context_(context), max_depth_(max_depth), deadline_(deadline), user_(user),
      names_before_(names()) {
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

std::size_t ParseGuard::names() const {
    return context_->dict ? static_cast<std::size_t>(xmlDictSize(context_->dict)) : 0;
}

void ParseGuard::look() {
    if (names() - names_before_ > max_distinct_names)
        stop(Stop::Names);
    else if (deadline_ && events_ % (events_per_look * looks_per_clock) == 0 &&
             std::chrono::steady_clock::now() >= *deadline_)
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
    case Stop::Names:
        check_markup_limits(MarkupCounts{0, names() - names_before_});
        return;
    case Stop::Deadline:
        throw Error("the time ran out while the page was being read", Failure::timed_out);
    }
}

void ParseGuard::check_end(bool found_element) const {
    throw_if_stopped();
    check_markup_limits(MarkupCounts{0, names() - names_before_});
    if (context_->disableSAX)
        throw Error("libxml2 stopped reading the page before its end");
    if (!found_element)
        throw Error("the page holds no HTML element");
}

} // namespace site
