// The real window when a good site turns hostile: a collection or a reading that meets a stall,
// an endless body, a reset or a bad redirect shows its failure box, and the rows that the
// window already shows stay as they should.

#include "modal_watcher.h"
#include "phonenumberwindow.h"
#include "raw_tls_server.h"
#include "sample_content.h"
#include "site/client.h"
#include "site/net/http.h"
#include "test_client.h"
#include "test_server.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string cert(const std::string &file) {
    return testsite::cert_path(file);
}

// Each modal widget that the watcher met and closed, as "class|title|text".
QStringList seen(const watch::ModalWatcher &watcher) {
    QStringList out;
    for (const watch::SeenModal &modal : watcher.seen())
        out << modal.className + QLatin1Char('|') + modal.summary();
    return out;
}

// Just under the body cap of these tests: one tag with 110,000 attributes, which libxml2 alone
// would take minutes over.
std::string attribute_bomb() {
    std::string page = "<html><body><p";
    for (int i = 0; page.size() < 900 * 1024; ++i)
        page += " a" + std::to_string(i);
    return page + "></body></html>";
}

// A page nested deeper than Kelmora reads, whose listings or messages would be lost unseen.
std::string deep_page(const std::string &inner) {
    std::string page = "<html><body>";
    for (int i = 0; i < 5000; ++i)
        page += "<div>";
    return page + inner + "</body></html>";
}

// Just under the body cap of these tests: "</b>" after 250 open "<i>", each of which makes
// libxml2 search and weigh them all, 66 million times in all.
std::string end_tag_bomb() {
    std::string page = "<html><body><b><div>";
    for (int i = 0; i < 250; ++i)
        page += "<i>";
    while (page.size() < 1024 * 1024 - 4)
        page += "</b>";
    return page;
}

// A list page of minimal listings just under the body cap: about 6,000.
std::string listing_flood() {
    const std::string one = "<div class=\"layui-card-header\"><span>s</span></div><div "
                            "class=\"layui-card-body layuiadmin-card-list\"><p id=\"1\"><a "
                            "href=\"/\"></a></p></div><img class=\"guoqi\" title=\"c\">";
    std::string page = "<html><body>";
    while (page.size() < 900 * 1024)
        page += one;
    return page + "</body></html>";
}

const QString collection_failed = QStringLiteral("QMessageBox|提示|获取手机号码失败!");
const QString reading_failed = QStringLiteral("QMessageBox|提示|读取短信失败!");

} // namespace

class HostileWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void collectionMeetingAHostilePage_data() { hostileCases(); }
    void collectionMeetingAHostilePage();
    void readingMeetingAHostilePage_data() { hostileCases(); }
    void readingMeetingAHostilePage();
    void threePagesOfListingsFloods();

private:
    static void hostileCases();
    // From now on, `path` of the good site leads to the hostile behaviour named `kind`.
    void turnHostile(const std::string &path, const QString &kind);
    void fillFromTheGoodSite();
    QStringList column(int column) const;

    std::unique_ptr<testsite::Server> good_;
    std::unique_ptr<hostile::RawTlsServer> silent_;
    std::unique_ptr<hostile::RawTlsServer> resetting_;
    std::unique_ptr<PhoneNumberWindow> window_;
    QTableWidget *table_ = nullptr;
};

void HostileWindowTest::init() {
    good_ = std::make_unique<testsite::Server>(cert("localhost.pem"), cert("localhost.key"));
    testsite::serve_sample_site(*good_);
    silent_ = std::make_unique<hostile::RawTlsServer>(hostile::Behaviour::Silent,
                                                      cert("localhost.pem"), cert("localhost.key"));
    resetting_ = std::make_unique<hostile::RawTlsServer>(
        hostile::Behaviour::ResetMidBody, cert("localhost.pem"), cert("localhost.key"));

    site::RequestOptions options;
    options.connect_timeout_ms = 1000;
    options.total_timeout_ms = 3000;
    // A smaller cap than the real one keeps the endless body quick under the sanitizers too.
    options.max_body_bytes = 1024 * 1024;
    window_ = std::make_unique<PhoneNumberWindow>(testsite::test_client(*good_, options));
    window_->show();
    table_ = window_->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QVERIFY(table_);
}

void HostileWindowTest::cleanup() {
    window_.reset();
    resetting_.reset();
    silent_.reset();
    good_.reset();
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void HostileWindowTest::hostileCases() {
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"stall", "endless body", "reset", "redirect to http", "attribute bomb",
                             "deep nesting", "end-tag bomb"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void HostileWindowTest::turnHostile(const std::string &path, const QString &kind) {
    using httplib::Request;
    using httplib::Response;
    if (kind == QLatin1String("stall")) {
        const std::string to = silent_->address() + path;
        good_->set_handler(path, [to](const Request &, Response &r) { r.set_redirect(to); });
    } else if (kind == QLatin1String("reset")) {
        const std::string to = resetting_->address() + path;
        good_->set_handler(path, [to](const Request &, Response &r) { r.set_redirect(to); });
    } else if (kind == QLatin1String("redirect to http")) {
        const std::string to = "http://localhost:" + std::to_string(good_->port()) + path;
        good_->set_handler(path, [to](const Request &, Response &r) { r.set_redirect(to); });
    } else if (kind == QLatin1String("attribute bomb")) {
        good_->set(path, testsite::Reply{200, attribute_bomb(), "text/html; charset=utf-8"});
    } else if (kind == QLatin1String("end-tag bomb")) {
        good_->set(path, testsite::Reply{200, end_tag_bomb(), "text/html; charset=utf-8"});
    } else if (kind == QLatin1String("deep nesting")) {
        const std::string page = path.rfind("/dl/", 0) == 0
                                     ? sample::list_page_html(0)
                                     : sample::message_page_html(sample::listings()[0].number);
        good_->set(path, testsite::Reply{200, deep_page(page), "text/html; charset=utf-8"});
    } else {
        testsite::Server *server = good_.get();
        good_->set_handler(path, [server](const Request &, Response &response) {
            response.set_chunked_content_provider(
                "text/html", [server](std::size_t, httplib::DataSink &sink) {
                    static const std::string chunk = "<p>" + std::string(16 * 1024, 'x') + "</p>";
                    return sink.write(chunk.data(), chunk.size()) && server->pause(0ms);
                });
        });
    }
}

void HostileWindowTest::fillFromTheGoodSite() {
    auto *butadd = window_->findChild<QPushButton *>(QStringLiteral("butadd"));
    QVERIFY(butadd);
    watch::ModalWatcher watcher;
    QTest::mouseClick(butadd, Qt::LeftButton);
    QCOMPARE(seen(watcher), QStringList());
    QCOMPARE(table_->rowCount(), 30);
}

QStringList HostileWindowTest::column(int column) const {
    QStringList out;
    for (int row = 0; row < table_->rowCount(); ++row)
        out << (table_->item(row, column) ? table_->item(row, column)->text() : QString());
    return out;
}

void HostileWindowTest::collectionMeetingAHostilePage() {
    QFETCH(QString, kind);
    fillFromTheGoodSite();
    turnHostile(sample::list_page_path(1), kind);
    good_->clear_requests();

    watch::ModalWatcher watcher;
    QTest::mouseClick(window_->findChild<QPushButton *>(QStringLiteral("butadd")), Qt::LeftButton);
    QCOMPARE(seen(watcher), QStringList{collection_failed});

    // The table was emptied first; page 0's rows came back, and page 2 was not asked for.
    QStringList ids;
    QStringList numbers;
    for (const sample::Listing &listing : sample::listings_on_page(0)) {
        ids << QString::number(ids.size() + 1);
        numbers << QString::fromStdString(listing.number);
    }
    QCOMPARE(column(0), ids);
    QCOMPARE(column(1), numbers);
    QStringList targets;
    for (const testsite::LoggedRequest &request : good_->requests())
        targets << QString::fromStdString(request.target);
    QCOMPARE(targets, (QStringList{QString::fromStdString(sample::list_page_path(0)),
                                   QString::fromStdString(sample::list_page_path(1))}));
}

void HostileWindowTest::readingMeetingAHostilePage() {
    QFETCH(QString, kind);
    fillFromTheGoodSite();
    const QStringList ids = column(0);
    const QStringList numbers = column(1);
    const QStringList statuses = column(2);
    const int row = 2;
    turnHostile(sample::message_page_path(numbers[row].toStdString()), kind);

    watch::ModalWatcher watcher;
    QTest::mouseClick(qobject_cast<QPushButton *>(table_->cellWidget(row, 4)), Qt::LeftButton);
    // The failure box, and no message dialog.
    QCOMPARE(seen(watcher), QStringList{reading_failed});
    QCOMPARE(column(0), ids);
    QCOMPARE(column(1), numbers);
    QCOMPARE(column(2), statuses);
    QCOMPARE(table_->currentRow(), row);
}

void HostileWindowTest::threePagesOfListingsFloods() {
    fillFromTheGoodSite();
    const std::string flood = listing_flood();
    for (int page = 0; page < 3; ++page)
        good_->set(sample::list_page_path(page),
                   testsite::Reply{200, flood, "text/html; charset=utf-8"});
    good_->clear_requests();

    watch::ModalWatcher watcher;
    QTest::mouseClick(window_->findChild<QPushButton *>(QStringLiteral("butadd")), Qt::LeftButton);
    QCOMPARE(seen(watcher), QStringList{collection_failed});
    QCOMPARE(table_->rowCount(), 0);
    QCOMPARE(good_->requests().size(), std::size_t{1});
}

QTEST_MAIN(HostileWindowTest)
#include "test_hostile_window.moc"
