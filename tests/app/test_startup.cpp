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
#include <map>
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

    // The program refuses the settings with a message that holds `part`, and its box shows
    // `sentence` on a line of its own before that message.
    void expectRefused(const std::string &site, const std::string &ca_file, const std::string &part,
                       const std::string &sentence, const std::string &profile = "") {
        const Run result = run(site, ca_file, profile);
        EXPECT_EQ(result.status, 2);
        const std::string prefix = "kelmora: ";
        ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        const std::string line =
            result.err.substr(prefix.size(), result.err.size() - prefix.size() - 1);
        EXPECT_EQ(shown.boxes, std::vector<std::string>{"Kelmora|" + sentence + "\n" + line});
        EXPECT_EQ(shown.boxesOverWindows, 0);
        EXPECT_EQ(shown.windowsOpened, 0);
        EXPECT_TRUE(server_.requests().empty());
    }

    std::string ca() const { return testsite::cert_path("ca.pem"); }

    testsite::ScratchDir dir_;
    testsite::Server server_{testsite::cert_path("localhost.pem"),
                             testsite::cert_path("localhost.key")};
};

// What the box says first of each kind of bad setting.
const std::map<site::SettingProblem, std::string> ca_file_sentences = {
    {site::SettingProblem::unreadable,
     "设置 SSL_CERT_FILE 有误：找不到它指定的证书文件，或者无法读取。请检查路径，"
     "或者删除这个设置以使用系统的证书。"},
    {site::SettingProblem::not_a_file,
     "设置 SSL_CERT_FILE 有误：它指定的不是一个文件。请改为一个 PEM 格式证书文件的路径，"
     "或者删除这个设置以使用系统的证书。"},
    {site::SettingProblem::no_certificates,
     "设置 SSL_CERT_FILE 有误：它指定的文件中没有可用的 PEM 格式证书。"
     "请改为一个 PEM 格式的证书文件，或者删除这个设置以使用系统的证书。"},
    {site::SettingProblem::too_large,
     "设置 SSL_CERT_FILE 有误：它指定的文件太大，不是证书文件。请改为一个 PEM 格式的证书文件，"
     "或者删除这个设置以使用系统的证书。"},
    {site::SettingProblem::empty,
     "设置 SSL_CERT_FILE 有误：引号中没有路径。请在引号中写上证书文件的路径，"
     "或者删除这个设置以使用系统的证书。"},
};

TEST_F(StartUp, ABadSiteIsShownInABoxAndEndsWithStatusTwo) {
    const std::string address = server_.address();
    const std::string port = std::to_string(server_.port());
    const struct {
        const char *name;
        std::string site;
        std::string part;
        std::string sentence;
    } cases[] = {
        {"trailing slash", address + "/",
         "KELMORA_SITE \"" + address + "/\" must have no path, query or trailing slash",
         "设置 KELMORA_SITE 有误：网站地址只能有主机名和端口，不能带路径、查询或末尾的斜杠。"
         "请删去主机名或端口之后的部分。"},
        {"http", "http://localhost:" + port,
         "KELMORA_SITE \"http://localhost:" + port + "\" must start with https://",
         "设置 KELMORA_SITE 有误：网站地址必须以 https:// 开头。"
         "请把它改成 https://主机名 或 https://主机名:端口。"},
        {"user", "https://me@localhost:" + port, "must have no user name or password",
         "设置 KELMORA_SITE 有误：网站地址不能带用户名或密码。请删去“@”和它前面的部分。"},
        {"host", "https://local_host:" + port, "has no valid host name",
         "设置 KELMORA_SITE 有误：网站地址中的主机名无效。请检查它的拼写；IPv6 "
         "地址要写在方括号中。"},
        {"port", "https://localhost:99999", "has an invalid port",
         "设置 KELMORA_SITE 有误：网站地址中的端口无效。端口必须是 1 到 65535 之间的数字。"},
        {"line break", address + "\n", "\"" + address + "\\n\"",
         "设置 KELMORA_SITE 有误：网站地址中的端口无效。端口必须是 1 到 65535 之间的数字。"},
    };
    for (const auto &[name, site, part, sentence] : cases) {
        SCOPED_TRACE(name);
        expectRefused(site, ca(), part, sentence);
    }
}

TEST_F(StartUp, ABadCaFileIsShownInABoxAndEndsWithStatusTwo) {
    struct Case {
        std::string name;
        std::string setting;
        std::string part;
        site::SettingProblem problem;
    };
    std::vector<Case> cases;
    for (const testsite::BadCaFile &bad : testsite::make_bad_ca_files(dir_.path()))
        cases.push_back(
            {bad.name, bad.path, "SSL_CERT_FILE \"" + bad.path + "\" " + bad.reason, bad.problem});
    const std::string missing = dir_.path() + "/missing.pem";
    cases.push_back({"QuotedMissing", '"' + missing + '"',
                     "SSL_CERT_FILE \"" + missing + "\" cannot be read",
                     site::SettingProblem::unreadable});
    // A Windows path, with its backslashes as typed, in the quotes of Explorer's "Copy as path".
    const std::string windows = "C:\\Users\\张伟\\证书\\缺少.pem";
    cases.push_back({"WindowsPath", '"' + windows + '"',
                     "SSL_CERT_FILE \"" + windows + "\" cannot be read: No such file or directory",
                     site::SettingProblem::unreadable});
    cases.push_back({"QuotesAroundNoPath", "\"\"",
                     "SSL_CERT_FILE \"\" is empty: its quotes hold no path",
                     site::SettingProblem::empty});
    for (const Case &bad : cases) {
        SCOPED_TRACE(bad.name);
        expectRefused(server_.address(), bad.setting, bad.part, ca_file_sentences.at(bad.problem));
    }
}

const std::map<site::SettingProblem, std::string> profile_sentences = {
    {site::SettingProblem::unreadable,
     "设置 KELMORA_PROFILE 有误：找不到它指定的站点配置文件，或者无法读取。请检查路径，"
     "或者删除这个设置以使用内置的站点配置。"},
    {site::SettingProblem::not_a_file,
     "设置 KELMORA_PROFILE 有误：它指定的不是一个文件。请改为站点配置文件（JSON）的路径，"
     "或者删除这个设置以使用内置的站点配置。"},
    {site::SettingProblem::other,
     "设置 KELMORA_PROFILE 有误：站点配置文件中有错误，下面一行指出了出错的键。请改正它，"
     "或者删除这个设置以使用内置的站点配置。"},
};

TEST_F(StartUp, ABadProfileIsShownInABoxAndEndsWithStatusTwo) {
    for (const testsite::BadProfile &bad : testsite::make_bad_profiles(dir_.path())) {
        SCOPED_TRACE(bad.name);
        expectRefused(server_.address(), ca(), "KELMORA_PROFILE \"" + bad.path + "\"",
                      profile_sentences.at(bad.problem), bad.path);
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
