// The failure boxes' details: one Chinese sentence naming the kind of failure, then the error's
// own line, in a pane that shows them without scrolling. With KELMORA_FAILURE_SHOTS=DIR, each box
// is saved there with its details open.

#include "gui_support.h"

#include <QDir>
#include <QScrollBar>
#include <QTextEdit>

#include <memory>
#include <optional>

using namespace guitest;

namespace {

// One way for the site to fail, and what the box must say of it.
struct FailureCase {
    const char *name;
    // A base name: the test adds .pem for the certificate and .key for its key.
    const char *certificate;                  // the server's, in the test PKI
    std::optional<testsite::Reply> list_page; // page 0's reply, else the sample page
    long total_timeout_ms;
    std::size_t max_body_bytes;
    bool server_stopped; // nothing listens at the address
    const char *reason;  // in the technical line
    const char *sentence;
};

testsite::Reply reply(int status, std::string body,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    testsite::Reply out;
    out.status = status;
    out.body = std::move(body);
    out.delay = delay;
    return out;
}

// A page with a tag of more attributes than Kelmora reads.
std::string many_attributes(int count) {
    // Each attribute gets its own name, a0, a1 and so on, so none repeats another.
    std::string html = "<html><body><p";
    for (int i = 0; i < count; ++i)
        html += " a" + std::to_string(i) + "=\"1\"";
    return html + "></p></body></html>";
}

// Built once and shared by the data function and the test, so an index means the same case in
// both.
const std::vector<FailureCase> &failure_cases() {
    // The usual limits are 15000 ms and 8 MiB, and a case lowers one only to provoke its own
    // failure: the timed-out page is held back for 5 s against a limit of 500 ms, and the page
    // that is too large is the sample page against 4096 bytes.
    static const std::vector<FailureCase> cases = {
        {"unreachable", "localhost", std::nullopt, 15000, 8 << 20, true, "Couldn't connect",
         "无法连接到网站，请检查网络连接、代理设置和网站地址，或稍后再试。"},
        {"timed out", "localhost", reply(200, sample::list_page_html(0), std::chrono::seconds(5)),
         500, 8 << 20, false, "Timeout", "网站没有及时响应，请稍后再试。"},
        {"expired", "expired", std::nullopt, 15000, 8 << 20, false, "expired",
         "网站的证书不受信任：证书已过期或尚未生效。"},
        {"another name", "otherhost", std::nullopt, 15000, 8 << 20, false, "mismatch",
         "网站的证书不受信任：证书是为其他名称签发的，与网站地址不符。"},
        {"unknown issuer", "untrusted", std::nullopt, 15000, 8 << 20, false, "self-signed",
         "网站的证书不受信任：证书的签发者未知，不在受信任的证书颁发机构之中。"},
        {"HTTP error", "localhost", reply(503, ""), 15000, 8 << 20, false, "HTTP status 503",
         "网站返回了 HTTP 错误，而不是所请求的页面。"},
        {"not a page", "localhost", reply(200, " \n"), 15000, 8 << 20, false,
         "the page holds no HTML element",
         "网站返回的页面不是 Kelmora 能读取的页面，网站可能已经改版。"},
        {"too large", "localhost", std::nullopt, 15000, 4096, false, "response body larger than",
         "网站返回的页面过大或超出了 Kelmora 的读取限制，已被拒绝。"},
        {"refused", "localhost", reply(200, many_attributes(300)), 15000, 8 << 20, false,
         "attributes", "网站返回的页面过大或超出了 Kelmora 的读取限制，已被拒绝。"},
    };
    return cases;
}

// The box's details pane, opened as a user opens it, fits what it holds; the box is saved when
// KELMORA_FAILURE_SHOTS names a folder.
void openDetails(QWidget *modal, const QString &shotName, bool *fits) {
    // A failed check in here returns from this function only, not from the test; `fits` then keeps
    // the false that the caller gave it.
    auto *box = qobject_cast<QMessageBox *>(modal);
    auto *edit = box ? box->findChild<QTextEdit *>() : nullptr;
    QVERIFY(edit);
    // QMessageBox gives its button for showing details the action role, which tells it from OK.
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            button->click();
    QTRY_VERIFY(edit->isVisible());
    // The pane is laid out as events are handled, so this waits for it to settle before the fit is
    // judged.
    QTRY_VERIFY(edit->verticalScrollBar()->maximum() == 0 ||
                !edit->verticalScrollBar()->isVisible());
    *fits = edit->verticalScrollBar()->maximum() == 0 && box->width() <= 1000;
    // Read after the details are open, so that the picture includes them. When the variable is
    // unset the value is empty and nothing is written.
    const QByteArray shots = qgetenv("KELMORA_FAILURE_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        box->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(shotName + ".png"));
    }
}

} // namespace

class FailureBoxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kelmora_register_resources(); }

    void eachKindOfFailureIsNamedInChinese_data();
    void eachKindOfFailureIsNamedInChinese();
    void theMessageReaderNamesItsFailureToo();
};

// Qt Test runs this before the test of the same name, which it then calls once for each row. A row
// carries only the case's index, and the case's name labels it in the output.
void FailureBoxTest::eachKindOfFailureIsNamedInChinese_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < failure_cases().size(); ++i)
        QTest::newRow(failure_cases()[i].name) << static_cast<int>(i);
}

// Builds its own server and window instead of a WindowUnderTest, whose certificate is fixed and
// whose client takes no options.
void FailureBoxTest::eachKindOfFailureIsNamedInChinese() {
    QFETCH(int, index);
    const FailureCase &failure = failure_cases()[static_cast<std::size_t>(index)];
    // Held by pointer so that a case can stop the server halfway through the test.
    auto server = std::make_unique<testsite::Server>(
        testsite::cert_path(std::string(failure.certificate) + ".pem"),
        testsite::cert_path(std::string(failure.certificate) + ".key"));
    testsite::serve_sample_site(*server);
    // Comes after the sample site is set up, so that the case's reply takes the place of the
    // sample's page 0.
    if (failure.list_page)
        server->set(sample::list_page_path(0), *failure.list_page);
    site::RequestOptions options;
    options.total_timeout_ms = failure.total_timeout_ms;
    options.max_body_bytes = failure.max_body_bytes;
    PhoneNumberWindow window(testsite::test_client(*server, options));
    // Taken while the server still exists: the unreachable case destroys it next, and the box must
    // still name this address.
    const std::string url = server->address() + sample::list_page_path(0);
    if (failure.server_stopped)
        server.reset();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The watcher must be ready before the click: the failure box is modal, and it is the watcher
    // that inspects and closes it.
    ModalWatcher watcher;
    bool fits = false;
    watcher.onDialog([&](QWidget *modal) {
        openDetails(modal, QStringLiteral("failure-%1").arg(index), &fits);
    });
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("butadd")), Qt::LeftButton);

    // The whole list is compared, so a missing box or a second one fails as well.
    QCOMPARE(watcher.summaries(), QStringList{"提示|获取手机号码失败!"});
    verifyFailureBox(watcher.seen().constFirst(), &window, url, QString::fromUtf8(failure.sentence),
                     QString::fromUtf8(failure.reason));
    QVERIFY2(fits, "the details do not show whole");
}

// The list has to load first, since the button that opens the messages sits in a table row; only
// then is the message page made to fail.
void FailureBoxTest::theMessageReaderNamesItsFailureToo() {
    WindowUnderTest w;
    testsite::serve_sample_site(w.server);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTest::mouseClick(w.butadd, Qt::LeftButton);
    QCOMPARE(w.table->rowCount(), 30);
    const std::string path = sample::message_page_path(sample::listings()[0].number);
    // The path belongs to the first listing, the one whose button in row 0 is clicked below.
    w.server.set(path, reply(404, ""));

    ModalWatcher watcher;
    bool fits = false;
    watcher.onDialog(
        [&](QWidget *modal) { openDetails(modal, QStringLiteral("message-reader"), &fits); });
    QTest::mouseClick(w.rowButton(0), Qt::LeftButton);

    QCOMPARE(watcher.summaries(), QStringList{"提示|读取短信失败!"});
    // The same sentence as for the 503 in the table of cases: the sentence names the kind of
    // failure, and only the technical line holds the status.
    verifyFailureBox(watcher.seen().constFirst(), &w.window, w.server.address() + path,
                     QStringLiteral("网站返回了 HTTP 错误，而不是所请求的页面。"),
                     QStringLiteral("HTTP status 404"));
    QVERIFY2(fits, "the details do not show whole");
}

QTEST_MAIN(FailureBoxTest)
#include "test_failure_box.moc"
