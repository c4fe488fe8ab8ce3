// The message reader: a row's "阅读短信" button and the modal dialog it opens.

#include "gui_support.h"
#include "shown_text.h"

#include <QDialog>
#include <QHeaderView>

#include <iostream>
#include <sstream>

using namespace guitest;

namespace {

// Opens the message reader from a row's button, or by a direct call, and compares its table cell
// by cell with the messages the test server was given. The tests collect numbers first, then clear
// the request log or replace a page, and click with a ModalWatcher in place. Its handler has
// viewOf copy the dialog into a MessageDialogView, because the dialog is closed before the click
// returns. Failing pages, numbers with special characters, overlong messages and a site with other
// markup go through the same steps.
const QString noItem = QStringLiteral("<no item>");

// The message dialog as the watcher found it.
struct MessageDialogView {
    // False if the widget is no dialog or has no table named tableget. The remaining fields then
    // keep their defaults, so the tests check this one before they trust a comparison.
    bool found = false;
    bool parentless = false;
    QSize size;
    QString title;
    int columns = 0;
    QStringList headers;
    bool allStretch = false;
    bool rowHeadersVisible = false;
    bool defaultBehaviour = false;
    bool anyAlignmentSet = false;
    QVector<QStringList> rows;     // noItem where a cell has no item
    QVector<QStringList> toolTips; // the same for the cells' tool tips
};

// Reads the whole table at once, so the checks need neither the dialog nor its items afterwards.
MessageDialogView viewOf(QWidget *widget) {
    MessageDialogView view;
    auto *dialog = qobject_cast<QDialog *>(widget);
    auto *tableget = widget->findChild<QTableWidget *>(QStringLiteral("tableget"));
    if (!dialog || !tableget)
        return view;
    view.found = true;
    view.parentless = dialog->parentWidget() == nullptr;
    view.size = dialog->size();
    view.title = dialog->windowTitle();
    view.columns = tableget->columnCount();
    // Set once the table is known to exist; after that, one column of another resize mode clears
    // it for good. A table without columns would pass, hence the separate check of the column
    // count.
    view.allStretch = true;
    for (int column = 0; column < tableget->columnCount(); ++column) {
        const QTableWidgetItem *header = tableget->horizontalHeaderItem(column);
        // A missing item and an item with empty text look the same on screen; noItem keeps them
        // apart.
        view.headers << (header ? header->text() : noItem);
        view.allStretch = view.allStretch && tableget->horizontalHeader()->sectionResizeMode(
                                                 column) == QHeaderView::Stretch;
    }
    view.rowHeadersVisible = tableget->verticalHeader()->isVisible();
    // An untouched table supplies the values to compare with, so no Qt default has to be written
    // down here.
    const QTableWidget defaults;
    view.defaultBehaviour = tableget->editTriggers() == defaults.editTriggers() &&
                            tableget->selectionBehavior() == defaults.selectionBehavior() &&
                            tableget->selectionMode() == defaults.selectionMode();
    for (int row = 0; row < tableget->rowCount(); ++row) {
        QStringList cells;
        QStringList toolTips;
        for (int column = 0; column < tableget->columnCount(); ++column) {
            const QTableWidgetItem *item = tableget->item(row, column);
            cells << (item ? item->text() : noItem);
            toolTips << (item ? item->toolTip() : noItem);
            // The role holds no valid value until an alignment is set, so this finds an explicit
            // alignment even if it equals the usual one.
            if (item && item->data(Qt::TextAlignmentRole).isValid())
                view.anyAlignmentSet = true;
        }
        view.rows << cells;
        view.toolTips << toolTips;
    }
    return view;
}

// The sample site's messages for the number of the collected row `row`.
std::vector<sample::Message> messagesOfRow(int row) {
    return sample::messages_for(sample::listings()[std::size_t(row)].number);
}

} // namespace

class MessageReaderTest : public WindowTestCase {
    Q_OBJECT

private slots:
    void dialogShowsUpToTwentyMessages_data();
    void dialogShowsUpToTwentyMessages();
    void everyReadingFetchesAgain();
    void nothingSelectedNothingRead();
    void failingPageShowsBoxAndNoDialog_data();
    void failingPageShowsBoxAndNoDialog();
    void numberIsOneEscapedPathSegment_data();
    void numberIsOneEscapedPathSegment();
    void longMessageIsCutInItsCellAndToolTip();
    void traceShowsTheNumberEscaped();
    void pageWithoutTableShowsAnEmptyDialog();
    void otherMarkupThroughAProfileShowsTheSameTableAndDialog();
};

void MessageReaderTest::dialogShowsUpToTwentyMessages_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("messageCount"); // what the sample site gives the row's number
    QTest::addColumn<bool>("lineBreak");   // whether one of its first twenty has a line break

    // Looks for the first of the 30 numbers with a line break in a message that the dialog would
    // show. It stays at -1 if there is none.
    int multiLine = -1;
    for (int row = 0; row < 30 && multiLine < 0; ++row) {
        const auto messages = messagesOfRow(row);
        // Messages after the twentieth do not count, as the dialog does not show them.
        for (std::size_t k = 0; k < messages.size() && k < 20; ++k)
            if (messages[k].content.find('\n') != std::string::npos)
                multiLine = row;
    }
    // The test for -1 keeps messagesOfRow from being called with an invalid index.
    const int multiLineCount = multiLine < 0 ? -1 : int(messagesOfRow(multiLine).size());

    // More messages than the dialog has rows: the last five must be left out.
    QTest::newRow("25 messages") << 0 << 25 << false;
    // No messages at all: the dialog still opens, with twenty rows that hold no items.
    QTest::newRow("no messages") << 4 << 0 << false;
    QTest::newRow("a multi-line message") << multiLine << multiLineCount << true;
}

void MessageReaderTest::dialogShowsUpToTwentyMessages() {
    QFETCH(int, row);
    QFETCH(int, messageCount);
    QFETCH(bool, lineBreak);
    // Has to come before the row is used as an index, since the data function passes -1 when its
    // search found nothing.
    QVERIFY2(row >= 0, "the sample site has a number with a multi-line message");
    const std::string number = sample::listings()[std::size_t(row)].number;
    const std::vector<sample::Message> messages = messagesOfRow(row);
    // Checks the sample data itself, so a changed sample site fails here and not in a puzzling
    // cell comparison.
    QCOMPARE(int(messages.size()), messageCount);

    testsite::serve_sample_site(w->server);
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(w->table->rowCount(), 30);
    // Drops the requests for the list pages, so that the log can be compared with the one message
    // page.
    w->server.clear_requests();

    ModalWatcher watcher;
    MessageDialogView view;
    watcher.onDialog([&](QWidget *dialog) { view = viewOf(dialog); });
    // Returns after the dialog has closed, so the view is already filled on the next line.
    QTest::mouseClick(w->rowButton(row), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"阅读短信"});
    QVERIFY(view.found);
    QVERIFY(view.parentless);
    QCOMPARE(view.size, QSize(500, 430));
    QCOMPARE(view.columns, 3);
    QCOMPARE(view.headers, QStringList({"手机号码", "短信内容", "接收时间"}));
    QVERIFY(view.allStretch);
    QVERIFY(view.rowHeadersVisible);
    QVERIFY(view.defaultBehaviour);
    QVERIFY(!view.anyAlignmentSet);
    // The row count is fixed at 20, for 25 messages as well as for none.
    QCOMPARE(view.rows.size(), 20);

    bool sawLineBreak = false;
    for (int k = 0; k < 20; ++k) {
        // Rows past the last message must have no items. With no messages that is each of the
        // twenty; with 25 it is none of them.
        QStringList expected{noItem, noItem, noItem};
        if (k < messageCount) {
            const sample::Message &message = messages[std::size_t(k)];
            expected = QStringList{qs(number), qs(message.content), qs(message.time)};
            // Records that a line break really was among the compared texts, so the multi-line
            // case cannot pass without testing one.
            sawLineBreak = sawLineBreak || expected[1].contains(QLatin1Char('\n'));
        }
        QCOMPARE(view.rows[k], expected);
        // A message cut off by the column's width can be read whole by pointing at it.
        QCOMPARE(view.toolTips[k], expected);
    }
    QCOMPARE(sawLineBreak, lineBreak);
    QCOMPARE(w->targets(), QStringList{qs(sample::message_page_path(number))});
    // No override cursor may be left behind, because it would stay on the whole application after
    // the dialog is gone.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void MessageReaderTest::everyReadingFetchesAgain() {
    testsite::serve_sample_site(w->server);
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(w->table->rowCount(), 30);
    w->server.clear_requests();

    // Without a handler the watcher just records the two dialogs, which is enough for this test.
    ModalWatcher watcher;
    QTest::mouseClick(w->rowButton(1), Qt::LeftButton);
    QTest::mouseClick(w->rowButton(1), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList({"阅读短信", "阅读短信"}));
    const QString target = qs(sample::message_page_path(sample::listings()[1].number));
    // Two readings of one number make two requests: the second is not answered from a stored copy.
    QCOMPARE(w->targets(), QStringList({target, target}));
}

void MessageReaderTest::nothingSelectedNothingRead() {
    testsite::serve_sample_site(w->server);
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(w->table->rowCount(), 30);
    // Confirms the precondition: collecting has selected nothing.
    QVERIFY(w->table->selectedItems().isEmpty());
    w->server.clear_requests();

    ModalWatcher watcher;
    // Called directly, so that no click can select a row beforehand.
    w->window.phone_read();

    QCOMPARE(watcher.summaries(), QStringList());
    QCOMPARE(w->targets(), QStringList());
}

void MessageReaderTest::failingPageShowsBoxAndNoDialog_data() {
    QTest::addColumn<bool>("redirectToHttp"); // else an empty body with status 200
    QTest::newRow("empty body") << false;
    QTest::newRow("redirect to http") << true;
}

void MessageReaderTest::failingPageShowsBoxAndNoDialog() {
    QFETCH(bool, redirectToHttp);
    testsite::serve_sample_site(w->server);
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(w->table->rowCount(), 30);
    w->server.clear_requests();

    const std::string path = sample::message_page_path(sample::listings()[0].number);
    // Replaces the message page after the collection, so the list loads normally and just the
    // reading fails.
    breakPage(w->server, path, redirectToHttp);

    ModalWatcher watcher;
    QTest::mouseClick(w->rowButton(0), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"提示|读取短信失败!"});
    // Both cases show the same explanation and differ in the detail: the redirect is refused
    // because of its protocol, while the empty body arrives but has no element to parse.
    verifyFailureBox(watcher.seen().constFirst(), &w->window, w->server.address() + path,
                     QStringLiteral("网站返回的页面不是 Kelmora 能读取的页面，网站可能已经改版。"),
                     redirectToHttp ? QStringLiteral("Protocol \"http\" not supported")
                                    : QStringLiteral("the page holds no HTML element"));
    // One request and no more: the page is not tried again, and the redirect adds no second entry.
    QCOMPARE(w->targets(), QStringList{qs(path)});
    // The cursor must be restored on the failing path as well.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void MessageReaderTest::numberIsOneEscapedPathSegment_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("target");

    // Left as it is, the slash would split the number into two path segments. The escape is the
    // character's code in hexadecimal, 2F for the slash.
    QTest::newRow("slash") << QString("86/123") << QString("/message/86%2F123.html");
    // Unescaped, this would start the query, and the path would end at 86.
    QTest::newRow("question mark") << QString("86?123") << QString("/message/86%3F123.html");
    // Unescaped, this would start a fragment, which is not sent to a server: the request would
    // lose 123.html.
    QTest::newRow("hash") << QString("86#123") << QString("/message/86%23123.html");
    QTest::newRow("space") << QString("86 123") << QString("/message/86%20123.html");
}

void MessageReaderTest::numberIsOneEscapedPathSegment() {
    QFETCH(QString, number);
    QFETCH(QString, target);
    const std::string raw = number.toStdString();
    // The collected number is the raw text, special character included. The other two list pages
    // are empty, so the table has one row.
    w->server.set(sample::list_page_path(0), page(listPage({raw})));
    w->server.set(sample::list_page_path(1), page(listPage({})));
    w->server.set(sample::list_page_path(2), page(listPage({})));
    // The server matches the decoded path.
    w->server.set("/message/" + raw + ".html",
                  page(sample::message_page_html(raw, {{"验证码 246810", "2026-01-02 03:04:05"}})));
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    // The table shows the number as the site wrote it; the escaping belongs to the address alone.
    QCOMPARE(w->column(1), QStringList{number});
    w->server.clear_requests();

    ModalWatcher watcher;
    MessageDialogView view;
    watcher.onDialog([&](QWidget *dialog) { view = viewOf(dialog); });
    QTest::mouseClick(w->rowButton(0), Qt::LeftButton);

    // The log keeps the path as it was sent, so this sees the escapes that the server decodes for
    // its own lookup.
    QCOMPARE(w->targets(), QStringList{target});
    QCOMPARE(watcher.summaries(), QStringList{"阅读短信"});
    QVERIFY(view.found);
    // value(0) gives an empty list if there are no rows, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(view.rows.value(0), QStringList({number, "验证码 246810", "2026-01-02 03:04:05"}));
}

void MessageReaderTest::longMessageIsCutInItsCellAndToolTip() {
    const std::string number = "13800000000";
    const QString unit = QStringLiteral("验证码 246810，");
    // The unit is 11 characters long, so the message has 11 times the length that may be shown.
    const QString message = unit.repeated(max_shown_length); // some hundred KiB
    w->server.set(sample::list_page_path(0), page(listPage({number})));
    w->server.set(sample::list_page_path(1), page(listPage({})));
    w->server.set(sample::list_page_path(2), page(listPage({})));
    w->server.set(
        sample::message_page_path(number),
        page(sample::message_page_html(number, {{message.toStdString(), "2026-01-02 03:04:05"},
                                                {"验证码 135790", "2026-01-01 00:00:00"}})));
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(w->table->rowCount(), 1);

    ModalWatcher watcher;
    MessageDialogView view;
    watcher.onDialog([&](QWidget *dialog) { view = viewOf(dialog); });
    QTest::mouseClick(w->rowButton(0), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"阅读短信"});
    QVERIFY(view.found);
    // The first max_shown_length characters followed by one ellipsis character, which makes the
    // shown text one longer than the limit. The unit has no surrogate pairs, so the cut cannot
    // split a character.
    const QString shown = message.left(max_shown_length) + QChar(0x2026);
    const QStringList first{qs(number), shown, QStringLiteral("2026-01-02 03:04:05")};
    QCOMPARE(view.rows.value(0), first);
    // The tool tip is cut in the same way as the cell and does not bring back the full text.
    QCOMPARE(view.toolTips.value(0), first);
    // A short message after the long one stays whole and gets no ellipsis: the cut applies to each
    // message by itself.
    const QStringList second{qs(number), QStringLiteral("验证码 135790"),
                             QStringLiteral("2026-01-01 00:00:00")};
    QCOMPARE(view.rows.value(1), second);
    QCOMPARE(view.toolTips.value(1), second);
}

// A number with a carriage return, a C1 control and a right-to-left override.
void MessageReaderTest::traceShowsTheNumberEscaped() {
    const std::string number = "86\r123\u009B2J\u202E45";
    w->server.set(sample::list_page_path(0), page(listPage({number})));
    w->server.set(sample::list_page_path(1), page(listPage({})));
    w->server.set(sample::list_page_path(2), page(listPage({})));
    w->server.set("/message/" + number + ".html", page(sample::message_page_html(number, {})));
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    // The number reaches the table unchanged; just the trace escapes it.
    QCOMPARE(w->column(1), QStringList{qs(number)});

    std::ostringstream trace;
    // Sends std::cout into the string stream and keeps the old buffer so it can be put back.
    std::streambuf *const standard = std::cout.rdbuf(trace.rdbuf());
    ModalWatcher watcher;
    QTest::mouseClick(w->rowButton(0), Qt::LeftButton);
    // Restored before the first check, because a failed QCOMPARE returns at once and would leave
    // std::cout writing to a stream that no longer exists.
    std::cout.rdbuf(standard);

    QCOMPARE(watcher.summaries(), QStringList{"阅读短信"});
    QCOMPARE(trace.str(), std::string("当前手机号码86\\r123\\u009B2J\\u202E45\n"));
}

// The window reads a page without a message table as a number without messages.
void MessageReaderTest::pageWithoutTableShowsAnEmptyDialog() {
    testsite::serve_sample_site(w->server);
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(w->table->rowCount(), 30);
    // Valid HTML with a paragraph but no table. Unlike the empty body in
    // failingPageShowsBoxAndNoDialog, it must not lead to a failure box.
    w->server.set(sample::message_page_path(sample::listings()[0].number),
                  page("<html><body><p>访问过于频繁，请稍后再试</p></body></html>"));

    ModalWatcher watcher;
    MessageDialogView view;
    watcher.onDialog([&](QWidget *dialog) { view = viewOf(dialog); });
    QTest::mouseClick(w->rowButton(0), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"阅读短信"});
    QVERIFY(view.found);
    // The same twenty rows without items that a number with no messages gives.
    QCOMPARE(view.rows, QVector<QStringList>(20, QStringList{noItem, noItem, noItem}));
}

// A window whose site moved its pages into another markup, with a profile for them, shows what
// the window of the original pages shows.
void MessageReaderTest::otherMarkupThroughAProfileShowsTheSameTableAndDialog() {
    // One server offers both markups, so its log records the requests of both windows and has to
    // be cleared between them.
    testsite::serve_sample_site(w->server);
    testsite::serve_other_markup(w->server);
    PhoneNumberWindow other(site::Client(
        w->server.address(), site::default_headers(), testsite::trusting_test_ca(),
        site::parse_profile(sample::other_markup_profile(), "KELMORA_PROFILE \"other.json\"")));
    other.show();
    // This window is not the fixture's own, so the test itself has to wait until it is on screen
    // before clicking in it.
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    auto *table = other.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    // Forgets the original window's list requests, which leaves just those of the other window for
    // the comparison below.
    w->server.clear_requests();
    QTest::mouseClick(other.findChild<QPushButton *>(QStringLiteral("butadd")), Qt::LeftButton);
    QCOMPARE(w->targets(), QStringList({"/numbers?page=0", "/numbers?page=1", "/numbers?page=2"}));
    QCOMPARE(table->rowCount(), 30);
    // Columns 0 to 3 hold text items. Column 4 holds the button as a cell widget and is left out.
    for (int row = 0; row < 30; ++row)
        for (int column = 0; column < 4; ++column)
            QCOMPARE(table->item(row, column)->text(), w->table->item(row, column)->text());

    // 25 messages, an empty content and line breaks.
    for (const int row : {0, 7}) {
        MessageDialogView original;
        MessageDialogView read;
        {
            // Each watcher has its own block, so the first is gone before the second is created
            // and each handler sees just its own window's dialog.
            ModalWatcher watcher;
            watcher.onDialog([&](QWidget *dialog) { original = viewOf(dialog); });
            QTest::mouseClick(w->rowButton(row), Qt::LeftButton);
        }
        w->server.clear_requests();
        {
            ModalWatcher watcher;
            watcher.onDialog([&](QWidget *dialog) { read = viewOf(dialog); });
            // The rowButton helper belongs to the fixture's window, so the button is taken from
            // the cell here.
            QTest::mouseClick(qobject_cast<QPushButton *>(table->cellWidget(row, 4)),
                              Qt::LeftButton);
        }
        // Shows that the reading went to the other markup's address; equal tables alone would not
        // tell which page was read.
        QCOMPARE(w->targets(), QStringList{qs(sample::other_message_page_path(
                                   sample::listings()[std::size_t(row)].number))});
        // Two views that were never filled would be equal, so both must be found before they are
        // compared.
        QVERIFY(original.found);
        QVERIFY(read.found);
        QCOMPARE(read.rows, original.rows);
        QCOMPARE(read.toolTips, original.toolTips);
    }
}

QTEST_MAIN(MessageReaderTest)
#include "test_message_reader.moc"
