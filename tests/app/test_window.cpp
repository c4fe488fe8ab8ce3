// The main window as it opens, and the number collection behind "获取手机号码".

#include "gui_support.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

using namespace guitest;

// Drives the main window with simulated clicks and keys against a local test server, then compares
// the table, the message boxes and the requests the server logged. A collecting test first sets
// the server's reply for each list page path and then clicks butadd. The checks follow the click
// directly, so collection has to be over, with its box closed, when the click returns. A
// ModalWatcher therefore has to exist before a click that may raise a box, and is read afterwards.
// Tests about a refill or a single row begin with collectSampleSite, which leaves 30 rows and an
// empty request log.
class WindowTest : public WindowTestCase {
    Q_OBJECT

private slots:
    void opensCentredWithItsTitleAndSize();
    void tableStartsEmptyWithFiveColumns();
    void controlsSitInTheBottomRow();
    void clicksSelectOneWholeRowAndNeverEdit();
    void focusStartsOnFetchButtonAndFollowsCreationOrder();

    // Qt Test calls the slot with the _data suffix first and then runs its namesake once per row;
    // the pairing is by name, so both must be renamed together.
    void shortestListWins_data();
    void shortestListWins();
    void threeFullPagesGiveThirtyRowsEveryTime();
    void listPagesComeOneAfterAnotherEachOnItsOwnConnection();
    void failingPageKeepsEarlierPagesOnly_data();
    void failingPageKeepsEarlierPagesOnly();
    void pagesWithoutListingsGiveNoRowsAndNoBox();
    void slowSiteEndsTheClickWithinOneLimit();
    void rowButtonReadsItsOwnRow_data();
    void rowButtonReadsItsOwnRow();

private:
    // Not a slot, so Qt Test does not run it as a test of its own.
    void collectSampleSite();
};

// A failed QCOMPARE returns from this helper only, not from the test that called it. Callers
// therefore look at QTest::currentTestFailed() before they go on.
void WindowTest::collectSampleSite() {
    testsite::serve_sample_site(w->server);
    ModalWatcher watcher;
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(watcher.summaries(), QStringList());
    QCOMPARE(w->table->rowCount(), 30);
    // Leaves the log empty, so that a later comparison of targets sees only the requests of the
    // click under test.
    w->server.clear_requests();
}

// Also run by ctest at scales that leave the offscreen screen's 800 × 600 pixels more and less
// room than the window asks for.
void WindowTest::opensCentredWithItsTitleAndSize() {
    PhoneNumberWindow fresh(testsite::test_client(w->server));
    QCOMPARE(fresh.windowTitle(), QStringLiteral("Orvanta Kelmora by: brevok"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = fresh.frameGeometry();
    QVERIFY(frame.contains(fresh.geometry()));
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())));
    QCOMPARE(frame.center(), available.center());
    // Each side is as asked, or as long as the free area leaves beside the frame; at a fractional
    // scale, where the frame's margins come rounded, less a pixel at each end.
    const QSize border = frame.size() - fresh.size();
    // windowHandle() is null until a widget has a native window. This test never calls show(), so
    // the constructor must already have created one.
    const qreal ratio = fresh.windowHandle()->devicePixelRatio();
    const int slack = !border.isNull() && ratio != std::floor(ratio) ? 2 : 0;
    // With 800 free pixels and a frame 4 wide in total, scale 1 gives min(1160, 796) = 796, and
    // scale 1.5 would take off 2 more. With 1600 free pixels the window gets its full 1160.
    QCOMPARE(fresh.width(), std::min(1160, available.width() - border.width() - slack));
    QCOMPARE(fresh.height(), std::min(700, available.height() - border.height() - slack));
    QVERIFY(fresh.windowIcon().availableSizes().contains(QSize(64, 64)));
    QVERIFY(fresh.isWindow());
}

void WindowTest::tableStartsEmptyWithFiveColumns() {
    QTableWidget *table = w->table;
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 5);
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column) {
        headers << table->horizontalHeaderItem(column)->text();
        // Stretch makes the columns share the table's width equally, whatever their contents.
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(column), QHeaderView::Stretch);
    }
    QCOMPARE(headers, QStringList({"ID", "手机号码", "号码状态", "国家", "阅读短信"}));
    QVERIFY(table->horizontalHeader()->isVisible());
    QVERIFY(!table->verticalHeader()->isVisible());
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(table->showGrid());
    // With this policy a right click emits customContextMenuRequested, the signal a menu of the
    // window's own has to be connected to.
    QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);
}

void WindowTest::controlsSitInTheBottomRow() {
    auto *vbox = qobject_cast<QVBoxLayout *>(w->window.layout());
    QVERIFY(vbox);
    QCOMPARE(vbox->count(), 2);
    QCOMPARE(vbox->itemAt(0)->widget(), w->table);
    auto *hbox = qobject_cast<QHBoxLayout *>(vbox->itemAt(1)->layout());
    QVERIFY(hbox);

    // Left to right on screen. The Tab order is another one: it starts at butadd and reaches butup
    // second.
    const QWidgetList expected{w->butup, w->butadd, w->lable};
    QCOMPARE(hbox->count(), expected.size());
    for (int i = 0; i < hbox->count(); ++i) {
        // widget() is null for a spacer or a nested layout, so together with the count this rules
        // out anything else in the row.
        QCOMPARE(hbox->itemAt(i)->widget(), expected[i]);
        // Equal factors give each control a third of the spare width; the centre alignment keeps
        // it at its own size inside that share instead of filling it.
        QCOMPARE(hbox->stretch(i), 2);
        QCOMPARE(hbox->itemAt(i)->alignment(), Qt::AlignCenter);
    }

    QCOMPARE(w->butadd->text(), QStringLiteral("获取手机号码"));
    QCOMPARE(w->butup->text(), QStringLiteral("关于软件"));
    QCOMPARE(w->lable->text(), QStringLiteral("<a href=\"#\" style=\"color:red\">赞助</a>"));
    // AutoText renders markup only if Qt::mightBeRichText accepts the text. Were the next check to
    // fail, the label would show its tags literally.
    QCOMPARE(w->lable->textFormat(), Qt::AutoText);
    QVERIFY(Qt::mightBeRichText(w->lable->text()));
    // The requested font, not what the font database resolves it to.
    QCOMPARE(w->lable->font().family(), QStringLiteral("Roman times"));
    QCOMPARE(w->lable->font().pointSize(), 12);
    QVERIFY(w->lable->font().bold());
}

void WindowTest::clicksSelectOneWholeRowAndNeverEdit() {
    w->server.set(sample::list_page_path(0), page(listPage(numbers(5))));
    // A click asks for three pages, so the other two need replies as well; being without listings,
    // they leave the five rows of page 0.
    w->server.set(sample::list_page_path(1), page(listPage({})));
    w->server.set(sample::list_page_path(2), page(listPage({})));
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(w->table->rowCount(), 5);

    QWidget *viewport = w->table->viewport();
    // visualItemRect answers in viewport coordinates, so the clicks go to the viewport and not to
    // the table. The column must be 0 to 3, as column 4 has no item to measure.
    const auto centre = [&](int row, int column) {
        return w->table->visualItemRect(w->table->item(row, column)).center();
    };
    // Gives one entry per selected item, so a whole row appears as its number four times, and a
    // row left selected by an earlier click would add four more.
    const auto selectedRows = [&] {
        QList<int> rows;
        for (const QTableWidgetItem *item : w->table->selectedItems())
            rows << item->row();
        return rows;
    };

    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(1, 2));
    QCOMPARE(selectedRows(), QList<int>({1, 1, 1, 1})); // columns 0 to 3 hold items
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(3, 0));
    QCOMPARE(selectedRows(), QList<int>({3, 3, 3, 3}));

    // A double-click as the window system delivers it: a click, then the double-click press.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(3, 1));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre(3, 1));
    // Typing and F2 are the other usual ways into a cell editor, tried while the clicked cell is
    // current.
    QTest::keyClicks(w->table, QStringLiteral("x"));
    QTest::keyClick(w->table, Qt::Key_F2);
    QVERIFY(viewport->findChildren<QLineEdit *>().isEmpty()); // no cell editor opened
    QCOMPARE(w->table->item(3, 1)->text(), QStringLiteral("13800000003"));
}

void WindowTest::focusStartsOnFetchButtonAndFollowsCreationOrder() {
    // Qt reports a focus widget only while one of its windows is active, and activation arrives
    // through the event loop; hence the retrying comparisons before the first Tab.
    w->window.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &w->window);
    QTRY_COMPARE(QApplication::focusWidget(), w->butadd);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w->butup);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w->table);
}

// Each row shortens a different list to 9, so taking the length from any one fixed list would fail
// in at least one of them.
void WindowTest::shortestListWins_data() {
    QTest::addColumn<int>("numberCount");
    QTest::addColumn<int>("linkCount");
    QTest::addColumn<int>("statusCount");
    QTest::addColumn<int>("countryCount");

    QTest::newRow("one status short") << 10 << 10 << 9 << 10;
    QTest::newRow("one number short") << 9 << 10 << 10 << 10;
    QTest::newRow("one link short") << 10 << 9 << 10 << 10;
    QTest::newRow("one country short") << 10 << 10 << 10 << 9;
}

void WindowTest::shortestListWins() {
    QFETCH(int, numberCount);
    QFETCH(int, linkCount);
    QFETCH(int, statusCount);
    QFETCH(int, countryCount);
    w->server.set(sample::list_page_path(0),
                  page(listPage(numbers(numberCount), linkCount, statusCount, countryCount)));
    w->server.set(sample::list_page_path(1), page(listPage({})));
    w->server.set(sample::list_page_path(2), page(listPage({})));

    ModalWatcher watcher;
    QTest::mouseClick(w->butadd, Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList());
    // Nine rows in each case: the tenth entry of the longer lists is dropped. IDs count from 1 but
    // the sample texts from 0, so the row with ID 9 holds 13800000008.
    QCOMPARE(w->column(0), ids(1, 9));
    for (int row = 0; row < 9; ++row) {
        const QString n = QString::number(row);
        QCOMPARE(w->table->item(row, 1)->text(), QStringLiteral("1380000000") + n);
        QCOMPARE(w->table->item(row, 2)->text(), QStringLiteral("状态") + n);
        QCOMPARE(w->table->item(row, 3)->text(), QStringLiteral("国家") + n);
    }
}

void WindowTest::threeFullPagesGiveThirtyRowsEveryTime() {
    testsite::serve_sample_site(w->server);
    const std::vector<sample::Listing> &listings = sample::listings();
    QCOMPARE(listings.size(), std::size_t{30});

    // The second click finds 30 rows already there. It must replace them and start the IDs at 1
    // again, not append up to 60.
    for (int run = 0; run < 2; ++run) {
        w->server.clear_requests();
        ModalWatcher watcher;
        QTest::mouseClick(w->butadd, Qt::LeftButton);

        QCOMPARE(watcher.summaries(), QStringList());
        // A null override cursor means that any busy cursor set for the collection has been taken
        // back.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(w->targets(), listPageTargets(2));
        QCOMPARE(w->column(0), ids(1, 30));
        for (int row = 0; row < 30; ++row) {
            const sample::Listing &listing = listings[static_cast<std::size_t>(row)];
            QCOMPARE(w->table->item(row, 1)->text(), qs(listing.number));
            QCOMPARE(w->table->item(row, 2)->text(), qs(listing.status));
            QCOMPARE(w->table->item(row, 3)->text(), qs(listing.country));
            for (int column = 0; column < 4; ++column)
                QCOMPARE(w->table->item(row, column)->textAlignment(), int(Qt::AlignCenter));
            QVERIFY(w->rowButton(row));
            QCOMPARE(w->rowButton(row)->text(), QStringLiteral("阅读短信"));
        }
    }
}

// Even where the site would keep a connection open, each request has its own, and the next page
// is asked for only once the one before it has come.
void WindowTest::listPagesComeOneAfterAnotherEachOnItsOwnConnection() {
    testsite::ServerOptions keeping;
    keeping.keep_alive = true;
    // Keep-alive is chosen when a server is constructed, so this test has its own; its connection
    // count then covers these two clicks alone.
    testsite::Server server(testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key"), keeping);
    const auto delay = std::chrono::milliseconds(100);
    for (int n = 0; n < 3; ++n) {
        testsite::Reply reply = page(sample::list_page_html(n));
        reply.delay = delay;
        server.set(sample::list_page_path(n), reply);
    }
    PhoneNumberWindow window(testsite::test_client(server));
    QPushButton *fetch = window.findChild<QPushButton *>(QStringLiteral("butadd"));
    QVERIFY(fetch);
    for (int run = 0; run < 2; ++run) {
        ModalWatcher watcher;
        QTest::mouseClick(fetch, Qt::LeftButton);
        QCOMPARE(watcher.summaries(), QStringList());
    }
    QCOMPARE(window.findChild<QTableWidget *>(QStringLiteral("tableWidget"))->rowCount(), 30);

    const std::vector<testsite::LoggedRequest> requests = server.requests();
    QCOMPARE(requests.size(), std::size_t{6});
    QCOMPARE(server.connections(), std::size_t{6});
    // Starts at 1 because each request is compared with the one before. The paths repeat every
    // three: i = 3 is page 0 of the second click, i = 4 its page 1.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        QCOMPARE(requests[i].path, sample::list_page_path(static_cast<int>(i % 3)));
        // Each reply is held back for 100 ms, so a request sent before the previous page had come
        // would show a shorter gap.
        QVERIFY(requests[i].received - requests[i - 1].received >= delay);
    }
}

void WindowTest::failingPageKeepsEarlierPagesOnly_data() {
    QTest::addColumn<int>("failingPage");
    QTest::addColumn<bool>("redirectToHttp"); // else an empty body with status 200

    QTest::newRow("page 0, empty body") << 0 << false;
    QTest::newRow("page 1, redirect to http") << 1 << true;
    QTest::newRow("page 2, empty body") << 2 << false;
}

void WindowTest::failingPageKeepsEarlierPagesOnly() {
    QFETCH(int, failingPage);
    QFETCH(bool, redirectToHttp);
    // Filling the table first makes stale rows visible: a failure on page 1 must leave 10 rows,
    // not the earlier 30.
    collectSampleSite();
    if (QTest::currentTestFailed())
        return;

    const std::string path = sample::list_page_path(failingPage);
    breakPage(w->server, path, redirectToHttp);

    ModalWatcher watcher;
    QTest::mouseClick(w->butadd, Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"提示|获取手机号码失败!"});
    // constFirst() needs a box to have been seen; the comparison above has already ended the test
    // if there was none.
    verifyFailureBox(watcher.seen().constFirst(), &w->window, w->server.address() + path,
                     QStringLiteral("网站返回的页面不是 Kelmora 能读取的页面，网站可能已经改版。"),
                     redirectToHttp ? QStringLiteral("Protocol \"http\" not supported")
                                    : QStringLiteral("the page holds no HTML element"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The failing page is the last one asked for, so a failure on page 0 leaves a single request.
    QCOMPARE(w->targets(), listPageTargets(failingPage));

    // Pages before the failing one count in full: 0, 10 or 20 rows for pages 0, 1 and 2.
    const int kept = failingPage * sample::listings_per_page;
    QCOMPARE(w->column(0), ids(1, kept));
    for (int row = 0; row < kept; ++row) {
        QCOMPARE(w->table->item(row, 1)->text(),
                 qs(sample::listings()[static_cast<std::size_t>(row)].number));
        QVERIFY(w->rowButton(row));
    }
}

void WindowTest::pagesWithoutListingsGiveNoRowsAndNoBox() {
    collectSampleSite();
    if (QTest::currentTestFailed())
        return;
    for (int n = 0; n < 3; ++n)
        w->server.set(sample::list_page_path(n), page(listPage({})));

    ModalWatcher watcher;
    QTest::mouseClick(w->butadd, Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList());
    // An empty page is no failure and does not stop the collection: all three are still requested,
    // and the 30 old rows go.
    QCOMPARE(w->targets(), listPageTargets(2));
    QCOMPARE(w->table->rowCount(), 0);
}

// Pages 1 and 2 each take a second: either comes within one request's limit, both do not.
void WindowTest::slowSiteEndsTheClickWithinOneLimit() {
    for (int n = 0; n < 3; ++n) {
        testsite::Reply reply = page(sample::list_page_html(n));
        reply.delay = std::chrono::milliseconds(n == 0 ? 0 : 1000);
        w->server.set(sample::list_page_path(n), reply);
    }
    site::RequestOptions options;
    // Page 1 uses about 1000 of the 1800 ms, which leaves some 800 for page 2, too few for its
    // 1000. A limit counted afresh per page would let both through.
    options.total_timeout_ms = 1800;
    PhoneNumberWindow slow(testsite::test_client(w->server, options));
    slow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slow));

    ModalWatcher watcher;
    QTest::mouseClick(slow.findChild<QPushButton *>(QStringLiteral("butadd")), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"提示|获取手机号码失败!"});
    verifyFailureBox(watcher.seen().constFirst(), &slow,
                     w->server.address() + sample::list_page_path(2),
                     QStringLiteral("网站没有及时响应，请稍后再试。"), QStringLiteral("Timeout"));
    QCOMPARE(slow.findChild<QTableWidget *>(QStringLiteral("tableWidget"))->rowCount(),
             2 * sample::listings_per_page);
    // Page 2 is in the log although it timed out: the request was sent, only its reply came too
    // late.
    QCOMPARE(w->targets(), listPageTargets(2));
}

void WindowTest::rowButtonReadsItsOwnRow_data() {
    QTest::addColumn<bool>("firstRowRemoved");
    QTest::newRow("rows as collected") << false;
    QTest::newRow("first row removed") << true;
}

void WindowTest::rowButtonReadsItsOwnRow() {
    QFETCH(bool, firstRowRemoved);
    collectSampleSite();
    if (QTest::currentTestFailed())
        return;
    if (firstRowRemoved) {
        w->table->selectRow(0);
        w->window.run_menu_entry(PhoneNumberWindow::MenuEntry::DeleteRow);
        QCOMPARE(w->table->rowCount(), 29);
    }
    // After the removal the third row shown is the former fourth, listings[3]. A button that
    // remembered its row from when it was made would open the wrong number.
    const QString expected =
        qs(sample::listings()[firstRowRemoved ? 3 : 2].number); // the third row shown
    // Selects a different row from the one clicked below, so reading the selection instead of the
    // button's own row would show up.
    w->table->selectRow(0);

    ModalWatcher watcher;
    QString shownNumber;
    // The number is read while the dialog is open, since its table need not outlive the click.
    watcher.onDialog([&](QWidget *dialog) {
        if (auto *tableget = dialog->findChild<QTableWidget *>(QStringLiteral("tableget")))
            shownNumber = tableget->item(0, 0) ? tableget->item(0, 0)->text() : QString();
    });
    QTest::mouseClick(w->rowButton(2), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"阅读短信"});
    QCOMPARE(shownNumber, expected);
    QCOMPARE(w->targets(), QStringList{qs(sample::message_page_path(expected.toStdString()))});
    QCOMPARE(w->selectedRow(), 2);
}

// The class with Q_OBJECT is declared in a .cpp, so its generated meta-object code has to be
// included here for the program to link.
QTEST_MAIN(WindowTest)
#include "test_window.moc"
