// The window program's start-up, run in this process as main runs it. A bad setting is written
// to standard error and shown in a box titled "Kelmora"; once the box is closed the program ends
// with status 2, having opened no window and made no request. Good settings open the window.

#include "bad_ca_files.h"
#include "bad_profiles.h"
#include "modal_watcher.h"
#include "phonenumberwindow.h"
#include "scoped_env.h"
#include "startup.h"
#include "test_files.h"
#include "test_server.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#define O_BINARY 0
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the program showed, noted from inside its own event loops.
struct Shown {
    std::vector<std::string> boxes;   // "title|text" of each message box
    std::vector<std::string> okTexts; // the text of each box's OK button
    int boxesOverWindows = 0;
    int windowsOpened = 0;
};
Shown shown;

bool isMainWindow(const QWidget *widget) {
    return qobject_cast<const PhoneNumberWindow *>(widget) && widget->isVisible();
}

// Runs inside the constructor of every application object that the program makes.
void watchTheProgram() {
    auto *watcher = new watch::ModalWatcher;
    watcher->setParent(QCoreApplication::instance());
    watcher->onDialog([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        shown.boxes.push_back((box->windowTitle() + QLatin1Char('|') + box->text()).toStdString());
        const QAbstractButton *ok = box->button(QMessageBox::Ok);
        shown.okTexts.push_back(ok ? ok->text().toStdString() : "<no OK button>");
        for (const QWidget *widget : QApplication::topLevelWidgets())
            shown.boxesOverWindows += isMainWindow(widget) ? 1 : 0;
    });
    // The main window is no modal widget: it is closed, as a user would, once it shows.
    auto *closer = new QTimer(QCoreApplication::instance());
    QObject::connect(closer, &QTimer::timeout, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (isMainWindow(widget)) {
                ++shown.windowsOpened;
                widget->close();
            }
    });
    closer->start(5);
    // A program that shows nothing at all ends the test instead of hanging it.
    QTimer::singleShot(30000, QCoreApplication::instance(), [] { QCoreApplication::exit(99); });
}
Q_COREAPP_STARTUP_FUNCTION(watchTheProgram)

// Standard error, redirected to a file while it lives. Qt's own messages, such as the offscreen
// platform's notes, are dropped meanwhile.
void qtMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

class CapturedStderr {
public:
    explicit CapturedStderr(std::string path) : path_(std::move(path)) {
        std::fflush(stderr);
        qInstallMessageHandler(qtMessage);
        saved_ = dup(2);
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600);
        dup2(file, 2);
        close(file);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr &) = delete;
    CapturedStderr &operator=(const CapturedStderr &) = delete;

    std::string text() {
        restore();
        return testsite::read_file(path_);
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        qInstallMessageHandler(nullptr);
    }

    std::string path_;
    int saved_ = -1;
};

class StartUp : public testing::Test {
protected:
    struct Run {
        int status = -1;
        std::string err;
    };

    // The program with these two settings, from main's start to its end.
    Run run(const std::string &site, const std::string &ca_file, const std::string &profile = "") {
        shown = Shown();
        const testsite::ScopedEnv site_setting("KELMORA_SITE", site);
        const testsite::ScopedEnv ca_setting("SSL_CERT_FILE", ca_file);
        const testsite::ScopedEnv profile_setting("KELMORA_PROFILE", profile);
        // -platform as well as QT_QPA_PLATFORM: under Wine only the argument reaches the program.
        char arg0[] = "kelmora", arg1[] = "-platform", arg2[] = "offscreen";
        char *argv[] = {arg0, arg1, arg2, nullptr};
        int argc = 3;
        CapturedStderr err(dir_.path() + "/stderr.txt");
        Run result;
        result.status = run_kelmora(argc, argv);
        result.err = err.text();
        return result;
    }

    // The program refuses the settings with a message that holds `part`.
    void expectRefused(const std::string &site, const std::string &ca_file, const std::string &part,
                       const std::string &profile = "") {
        const Run result = run(site, ca_file, profile);
        EXPECT_EQ(result.status, 2);
        const std::string prefix = "kelmora: ";
        ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        const std::string line =
            result.err.substr(prefix.size(), result.err.size() - prefix.size() - 1);
        EXPECT_EQ(shown.boxes, std::vector<std::string>{"Kelmora|" + line});
        EXPECT_EQ(shown.boxesOverWindows, 0);
        EXPECT_EQ(shown.windowsOpened, 0);
        EXPECT_TRUE(server_.requests().empty());
    }

    std::string ca() const { return testsite::cert_path("ca.pem"); }

    testsite::ScratchDir dir_;
    testsite::Server server_{testsite::cert_path("localhost.pem"),
                             testsite::cert_path("localhost.key")};
};

TEST_F(StartUp, ABadSiteIsShownInABoxAndEndsWithStatusTwo) {
    const std::string address = server_.address();
    const struct {
        const char *name;
        std::string site;
        std::string part;
    } cases[] = {
        {"trailing slash", address + "/", "must have no path, query or trailing slash"},
        {"http", "http://localhost:" + std::to_string(server_.port()), "must start with https://"},
        {"line break", address + "\n", "\"" + address + "\\n\""},
    };
    for (const auto &[name, site, part] : cases) {
        SCOPED_TRACE(name);
        expectRefused(site, ca(), part);
    }
}

TEST_F(StartUp, ABadCaFileIsShownInABoxAndEndsWithStatusTwo) {
    struct Case {
        std::string name;
        std::string setting;
        std::string part;
    };
    std::vector<Case> cases;
    for (const testsite::BadCaFile &bad : testsite::make_bad_ca_files(dir_.path()))
        cases.push_back({bad.name, bad.path, "SSL_CERT_FILE \"" + bad.path + "\" " + bad.reason});
    const std::string missing = dir_.path() + "/missing.pem";
    cases.push_back(
        {"QuotedMissing", '"' + missing + '"', "SSL_CERT_FILE \"" + missing + "\" cannot be read"});
    for (const Case &bad : cases) {
        SCOPED_TRACE(bad.name);
        expectRefused(server_.address(), bad.setting, bad.part);
    }
}

TEST_F(StartUp, ABadProfileIsShownInABoxAndEndsWithStatusTwo) {
    for (const testsite::BadProfile &bad : testsite::make_bad_profiles(dir_.path())) {
        SCOPED_TRACE(bad.name);
        expectRefused(server_.address(), ca(), "KELMORA_PROFILE \"" + bad.path + "\"", bad.path);
        EXPECT_NE(shown.boxes.front().find(bad.part), std::string::npos) << shown.boxes.front();
    }
}

TEST_F(StartUp, GoodSettingsOpenTheWindowAndNoBox) {
    for (const std::string &ca_file : {ca(), '"' + ca() + '"'}) {
        SCOPED_TRACE(ca_file);
        const Run result = run(server_.address(), ca_file);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(shown.windowsOpened, 1);
        EXPECT_EQ(shown.boxes, std::vector<std::string>());
        EXPECT_TRUE(server_.requests().empty());
    }
}

} // namespace
