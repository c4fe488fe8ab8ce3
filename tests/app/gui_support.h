#pragma once

// What the window tests share: the window against a loopback HTTPS site, small page fixtures, and
// the watcher of tools/ that inspects and closes every modal box, dialog and menu.

#include "kelmora_resources.h"
#include "modal_watcher.h"
#include "phonenumberwindow.h"
#include "sample_content.h"
#include "site/client.h"
#include "site/net/http.h"
#include "test_client.h"
#include "test_server.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

using watch::ModalWatcher;
using watch::SeenModal;

// The window of the program, built against its own loopback site.
struct WindowUnderTest {
    testsite::Server server{testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key")};
    PhoneNumberWindow window{testsite::test_client(server)};
    QTableWidget *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QPushButton *butadd = window.findChild<QPushButton *>(QStringLiteral("butadd"));
    QPushButton *butup = window.findChild<QPushButton *>(QStringLiteral("butup"));
    QLabel *lable = window.findChild<QLabel *>(QStringLiteral("lable"));

    bool complete() const { return table && butadd && butup && lable; }

    QStringList targets() const {
        QStringList out;
        for (const testsite::LoggedRequest &request : server.requests())
            out << QString::fromStdString(request.target);
        return out;
    }

    QStringList column(int column) const {
        QStringList out;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem *item = table->item(row, column);
            out << (item ? item->text() : QStringLiteral("<no item>"));
        }
        return out;
    }

    int selectedRow() const {
        const QList<QTableWidgetItem *> selected = table->selectedItems();
        return selected.isEmpty() ? -1 : selected.constFirst()->row();
    }

    QPushButton *rowButton(int row) const {
        return qobject_cast<QPushButton *>(table->cellWidget(row, 4));
    }
};

inline QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

inline QStringList listPageTargets(int last) {
    QStringList out;
    for (int page = 0; page <= last; ++page)
        out << qs(sample::list_page_path(page));
    return out;
}

inline QStringList ids(int from, int to) {
    QStringList out;
    for (int id = from; id <= to; ++id)
        out << QString::number(id);
    return out;
}

inline testsite::Reply page(std::string body) {
    testsite::Reply reply;
    reply.body = std::move(body);
    return reply;
}

// From now on `path` of `server` fails: with an empty body, or with a redirect to plain http.
inline void breakPage(testsite::Server &server, const std::string &path, bool redirectToHttp) {
    if (redirectToHttp) {
        const std::string target = "http://localhost:" + std::to_string(server.port()) + path;
        server.set_handler(path, [target](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(target);
        });
    } else {
        server.set(path, page(""));
    }
}

// A list page whose four lists have these many entries; entry i of each list belongs to the i-th
// card, so listing i reads numbers[i], "状态i" and "国家i".
inline std::string listPage(const std::vector<std::string> &numbers, int links, int statuses,
                            int countries) {
    const int cards = std::max({static_cast<int>(numbers.size()), links, statuses, countries});
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>号码</title>"
                       "</head><body><div class=\"layui-row\">\n";
    for (int i = 0; i < cards; ++i) {
        const std::string n = std::to_string(i);
        html += "<div class=\"layui-card\"><div class=\"layui-card-header\">";
        if (i < statuses)
            html += "<span>状态" + n + "</span>";
        html += "</div><div class=\"layui-card-body layuiadmin-card-list\"><p";
        if (i < static_cast<int>(numbers.size()))
            html += " id=\"" + sample::html_escape(numbers[static_cast<std::size_t>(i)]) + "\"";
        html += ">";
        if (i < links)
            html += "<a href=\"/message/" + n + ".html\">" + n + "</a>";
        html += "</p>";
        if (i < countries)
            html += "<p><img class=\"guoqi\" title=\"国家" + n + "\" src=\"/f.png\"></p>";
        html += "</div></div>\n";
    }
    return html + "</div></body></html>\n";
}

inline std::string listPage(const std::vector<std::string> &numbers) {
    const int count = static_cast<int>(numbers.size());
    return listPage(numbers, count, count, count);
}

inline std::vector<std::string> numbers(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("1380000000" + std::to_string(i));
    return out;
}

// An information box over `parent`, with the information icon and one OK button, and with the
// button that shows its details when it has them.
inline void verifyInformationBox(const SeenModal &seen, const QWidget *parent) {
    QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.buttonCount, seen.detailedText.isEmpty() ? 1 : 2);
    QCOMPARE(static_cast<const QWidget *>(seen.parent), parent);
}

// The failure box of an operation whose request for `url` failed: an information box whose
// details are `sentence`, the kind of failure in Chinese, on a line of its own, then the error's
// one line, which names the address and holds `reason`.
inline void verifyFailureBox(const SeenModal &seen, const QWidget *parent, const std::string &url,
                             const QString &sentence, const QString &reason) {
    verifyInformationBox(seen, parent);
    const QStringList lines = seen.detailedText.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], sentence);
    const QString prefix =
        QStringLiteral("GET ") + QString::fromStdString(url) + QStringLiteral(": ");
    QVERIFY2(lines[1].startsWith(prefix) && lines[1].contains(reason), qPrintable(lines[1]));
}

// The top-level widgets other than `window`; a test leaves none behind.
inline QWidgetList leftovers(const QWidget *window) {
    QWidgetList out;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget != window)
            out << widget;
    return out;
}

// For cleanup(): nothing but the window is left open, and the busy cursor is gone. The cursor is
// reset either way, so one failure does not spill into the next test.
inline void verifyCleanState(const QWidget *window) {
    const bool cursorRestored = QApplication::overrideCursor() == nullptr;
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    QTRY_VERIFY(leftovers(window).isEmpty());
    QVERIFY2(cursorRestored, "the busy cursor is still set");
}

// A window test class: each test gets a fresh window, shown, and must leave nothing open but it.
class WindowTestCase : public QObject {
    Q_OBJECT

protected:
    // Where the new window goes before it is shown; the window centres itself unless moved.
    virtual void place(PhoneNumberWindow &) {}

    std::unique_ptr<WindowUnderTest> w;

private slots:
    void initTestCase() { kelmora_register_resources(); }

    void init() {
        w = std::make_unique<WindowUnderTest>();
        QVERIFY(w->complete());
        place(w->window);
        w->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w->window));
    }

    void cleanup() {
        verifyCleanState(&w->window);
        w.reset();
    }
};

} // namespace guitest
