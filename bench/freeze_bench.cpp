// How long one click keeps the window from answering when the site sends the worst it may, for
// measuring by hand (never by bench.sh), offscreen:
//
//   kelmora-bench-freeze KIND
//
//   long-message     one message of 8 MiB of letters
//   long-words       one message of 8 MiB of short words
//   combining-marks  one message of "a" with 200 combining marks, repeated to 8 MiB
//   slow-site        three list pages that each answer after 14 s
//   end-tag-bomb     three list pages of 8 MiB, each "</b>" of which closes nothing under 250
//                    open "<i>"
//   end-tag-bomb-messages  the message page of one number is that page
//   late-slow-page   list page 0 answers after 14 s with a page that takes 2 s to read
//
// For a message it prints the time from the click on "阅读短信" to the painted dialog (of which the
// page's fetch and parse alone take the time printed beside it), and the time that pointing at
// the message's cell takes to show its painted tool tip. For the other kinds it prints the time
// from the click on "获取手机号码" (or "阅读短信") until the window answers again. Run under
// /usr/bin/time -v for the peak resident set.

#include "modal_watcher.h"
#include "phonenumberwindow.h"
#include "sample_content.h"
#include "site/client.h"
#include "site/net/http.h"
#include "test_client.h"
#include "test_server.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <streambuf>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t message_bytes = 8 * 1024 * 1024 - 2048; // room for the page's frame
const std::string number = "13800000000";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string repeated(const std::string &unit) {
    std::string out;
    out.reserve(message_bytes + unit.size());
    while (out.size() + unit.size() <= message_bytes)
        out += unit;
    return out;
}

std::string combining_marks() {
    std::string unit = "a";
    for (int i = 0; i < 200; ++i)
        unit += "\xCC\x81"; // U+0301 COMBINING ACUTE ACCENT
    return repeated(unit);
}

const std::map<std::string, std::function<std::string()>> messages{
    {"long-message", [] { return repeated("x"); }},
    {"long-words", [] { return repeated("code 1234 "); }},
    {"combining-marks", combining_marks},
};

class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize count) override { return count; }
};

// Returns once `window` is shown on the screen: the platform paints it as it exposes it.
void painted(QWidget *window) {
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QApplication::processEvents();
    QApplication::processEvents();
}

int measure_message(testsite::Server &server, const std::string &content) {
    server.set(
        sample::list_page_path(0),
        testsite::Reply{200, sample::list_page_html(0, {{{number, "在线", "中国"}, "cn", 1}})});
    server.set(sample::list_page_path(1), testsite::Reply{200, sample::list_page_html(1, {})});
    server.set(sample::list_page_path(2), testsite::Reply{200, sample::list_page_html(2, {})});
    server.set(sample::message_page_path(number),
               testsite::Reply{
                   200, sample::message_page_html(number, {{content, "2026-01-02 03:04:05"}})});
    std::fprintf(stderr, "message of %zu bytes\n", content.size());

    const site::Client client = testsite::test_client(server);
    auto start = Clock::now();
    client.messages(number);
    const double fetch = seconds_since(start);

    PhoneNumberWindow window(client);
    window.show();
    QApplication::processEvents();
    window.get_mobile();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    if (table->rowCount() != 1) {
        std::fprintf(stderr, "the list page gave %d rows, not 1\n", table->rowCount());
        return 1;
    }

    double opened = -1;
    double tip = -1;
    watch::ModalWatcher watcher;
    watcher.onDialog([&](QWidget *dialog) {
        painted(dialog);
        opened = seconds_since(start);
        auto *tableget = dialog->findChild<QTableWidget *>(QStringLiteral("tableget"));
        if (!tableget || !tableget->item(0, 1))
            return;
        QWidget *viewport = tableget->viewport();
        const QPoint at = tableget->visualItemRect(tableget->item(0, 1)).center();
        const auto pointed = Clock::now();
        QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible()) {
                painted(widget);
                tip = seconds_since(pointed);
            }
        QToolTip::hideText();
    });
    start = Clock::now();
    qobject_cast<QPushButton *>(table->cellWidget(0, 4))->click();
    if (opened < 0) {
        std::fprintf(stderr, "the message dialog did not open\n");
        return 1;
    }
    std::printf("click to painted dialog %.2f s (fetch and parse alone %.2f s); ", opened, fetch);
    if (tip < 0)
        std::printf("no tool tip\n");
    else
        std::printf("pointing to painted tool tip %.2f s\n", tip);
    return 0;
}

// 8 MiB of "</b>" after "<b><div>" and 250 "<i>".
std::string end_tag_bomb() {
    std::string page = "<html><body><b><div>";
    for (int i = 0; i < 250; ++i)
        page += "<i>";
    while (page.size() + 4 <= 8 * 1024 * 1024)
        page += "</b>";
    return page;
}

// About two seconds of reading within every bound on its work: stray end tags just under their
// budget, then bare ampersands, each an error of libxml2's.
std::string slow_page() {
    std::string page = "<html><body><b><div>";
    for (int i = 0; i < 250; ++i)
        page += "<i>";
    while (page.size() + 4 <= 480'000)
        page += "</b>";
    page.resize(8 * 1024 * 1024 - 1024, '&');
    return page;
}

int measure_reading_failure(testsite::Server &server) {
    server.set(
        sample::list_page_path(0),
        testsite::Reply{200, sample::list_page_html(0, {{{number, "在线", "中国"}, "cn", 1}})});
    server.set(sample::list_page_path(1), testsite::Reply{200, sample::list_page_html(1, {})});
    server.set(sample::list_page_path(2), testsite::Reply{200, sample::list_page_html(2, {})});
    server.set(sample::message_page_path(number), testsite::Reply{200, end_tag_bomb()});
    PhoneNumberWindow window(testsite::test_client(server));
    window.show();
    QApplication::processEvents();
    window.get_mobile();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    watch::ModalWatcher watcher; // closes the failure box at once
    const auto start = Clock::now();
    qobject_cast<QPushButton *>(table->cellWidget(0, 4))->click();
    std::printf("click to answering window %.2f s, boxes: %s\n", seconds_since(start),
                watcher.summaries().join(QStringLiteral(", ")).toStdString().c_str());
    return 0;
}

int measure_slow_site(testsite::Server &server, const std::string &kind) {
    for (int n = 0; n < sample::page_count; ++n) {
        testsite::Reply reply{200, sample::list_page_html(n)};
        if (kind == "slow-site") {
            reply.delay = 14s;
        } else if (kind == "end-tag-bomb") {
            reply.body = end_tag_bomb();
        } else if (n == 0) {
            reply.body = slow_page();
            reply.delay = 14s;
        }
        server.set(sample::list_page_path(n), reply);
    }
    PhoneNumberWindow window(testsite::test_client(server));
    window.show();
    QApplication::processEvents();
    watch::ModalWatcher watcher; // closes the failure box at once
    const auto start = Clock::now();
    qobject_cast<QPushButton *>(window.findChild<QPushButton *>(QStringLiteral("butadd")))->click();
    const double frozen = seconds_since(start);
    const auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    std::printf("click to answering window %.2f s, %d rows, %d pages requested, boxes: %s\n",
                frozen, table->rowCount(), static_cast<int>(server.requests().size()),
                watcher.summaries().join(QStringLiteral(", ")).toStdString().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string kind = argc == 2 ? argv[1] : "";
    const bool click = kind == "slow-site" || kind == "end-tag-bomb" || kind == "late-slow-page";
    if (!click && kind != "end-tag-bomb-messages" && messages.count(kind) == 0) {
        std::cerr << "usage: kelmora-bench-freeze long-message|long-words|combining-marks|"
                     "slow-site|end-tag-bomb|end-tag-bomb-messages|late-slow-page\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsite::Server server(testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key"));
    Discard discard;
    std::streambuf *const console = std::cout.rdbuf(&discard);
    const int status = click ? measure_slow_site(server, kind)
                       : kind == "end-tag-bomb-messages"
                           ? measure_reading_failure(server)
                           : measure_message(server, messages.at(kind)());
    std::cout.rdbuf(console);
    return status;
}
