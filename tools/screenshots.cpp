// kelmora-screenshots OUTDIR: drives the real window against the site that KELMORA_SITE names (the
// sample site) and saves the README's pictures into OUTDIR as PNG. The window traces to standard
// output; what this program reports goes to standard error.

#include "kelmora_resources.h"
#include "modal_watcher.h"
#include "phonenumberwindow.h"
#include "sample_content.h"
#include "site/client.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

// Marked noreturn so that functions with a result, such as row_of(), can end in it, and callers
// can go on without checking for failure.
[[noreturn]] void fail(const QString &problem) {
    std::cerr << "kelmora-screenshots: " << problem.toStdString() << std::endl;
    std::exit(1);
}

// Searches the window's descendants at any depth for an object with both this type and this name.
// The result is not null and still belongs to the window.
template <typename T> T *child(const QWidget &parent, const char *name) {
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        fail(QStringLiteral("the window has no %1").arg(QString::fromLatin1(name)));
    return found;
}

class Shooter {
public:
    explicit Shooter(QDir out) : out_(std::move(out)) {}
    void save(const QPixmap &picture, const char *name) const {
        const QString path = out_.filePath(QString::fromLatin1(name));
        // A picture that cannot be written ends the run, so an exit status of 0 means each save
        // succeeded.
        if (!picture.save(path, "PNG"))
            fail(QStringLiteral("cannot write %1").arg(path));
        std::cerr << "kelmora-screenshots: wrote " << path.toStdString() << std::endl;
    }

private:
    QDir out_;
};

// The dialog is worth showing for a number with a fair number of messages, one of them on several
// lines.
std::string number_to_read() {
    // Takes the first fitting number in page order, so repeated runs photograph the same one. The
    // very first number is passed over, because its messages are all on one line.
    for (const sample::Listing &listing : sample::listings()) {
        const std::vector<sample::Message> messages = sample::messages_for(listing.number);
        const bool multiline =
            std::any_of(messages.begin(), messages.end(), [](const sample::Message &message) {
                return message.content.find('\n') != std::string::npos;
            });
        // Both conditions must hold: enough rows to fill the dialog, and a line break to show.
        if (multiline && messages.size() >= 10)
            return listing.number;
    }
    fail(QStringLiteral("the sample site has no number with a message on several lines"));
}

// Relies on each row having an item in column 1, which holds the number. The number comes from the
// sample tables compiled in here, so the site being photographed must serve the same ones.
int row_of(const QTableWidget &table, const QString &number) {
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.item(row, 1)->text() == number)
            return row;
    fail(QStringLiteral("number %1 is not in the table").arg(number));
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::cerr << "usage: kelmora-screenshots OUTDIR  (with KELMORA_SITE and SSL_CERT_FILE set)"
                  << std::endl;
        return 2;
    }
    // Comes before the window is built, so that the resources are there when it looks for them.
    kelmora_register_resources();
    site::Settings settings;
    try {
        // Read before there is an application object, so a bad setting is reported without needing
        // a display.
        settings = site::settings_from_environment();
    } catch (const std::exception &error) {
        fail(QString::fromStdString(error.what()));
    }

    // Qt takes high-DPI scaling into account when the application object is built, so it has to be
    // set before that.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Needs the application object. Without such a font the pictures would show empty boxes in
    // place of the Chinese text, and nothing else would report it.
    if (QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty())
        fail(QStringLiteral("no Chinese font is installed (fonts-noto-cjk)"));
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also makes missing parent directories, and succeeds if the directory is already
    // there.
    if (!QDir().mkpath(out.path()))
        fail(QStringLiteral("cannot make %1").arg(out.path()));
    const Shooter shooter(out);

    // A failure box would wait for a click for ever.
    QTimer::singleShot(60000, [] { fail(QStringLiteral("timed out")); });

    // The settings are moved into the client, so they must not be used after this.
    PhoneNumberWindow window{site::Client(std::move(settings))};
    // The offscreen screen is 800 × 600, and the window shrinks to fit it: shown as on a desktop.
    window.resize(1160, 700);
    window.show();
    QApplication::processEvents();
    auto *table = child<QTableWidget>(window, "tableWidget");

    // The dialogs and the menu exist only inside the nested loop of the call that opens them: the
    // watcher hands each one over once it is shown, and then closes it.
    {
        // Set up before the click, since the click does not return while a dialog is open. Here a
        // dialog of any kind means that the fetch went wrong.
        watch::ModalWatcher failure;
        failure.onDialog([](QWidget *box) {
            fail(QStringLiteral("fetching the numbers failed: %1")
                     .arg(qobject_cast<QMessageBox *>(box)->text()));
        });
        child<QPushButton>(window, "butadd")->click();
    }
    // Three list pages of ten numbers. This must change along with page_count or
    // listings_per_page.
    if (table->rowCount() != 30)
        fail(QStringLiteral("the table holds %1 rows, not 30").arg(table->rowCount()));
    // Lets the window handle the events that filling the table has queued, before the picture is
    // taken.
    QApplication::processEvents();
    shooter.save(window.grab(), "main-window.png");

    const int read_row = row_of(*table, QString::fromStdString(number_to_read()));
    {
        watch::ModalWatcher dialog;
        dialog.onDialog([&](QWidget *widget) {
            const auto *messages = widget->findChild<QTableWidget *>(QStringLiteral("tableget"));
            // An item at row 0, column 1 shows that messages arrived; a table with no rows is
            // treated as a failure too.
            if (!messages || !messages->item(0, 1))
                fail(QStringLiteral("reading the messages showed \"%1\", not the messages")
                         .arg(widget->windowTitle()));
            shooter.save(widget->grab(), "message-dialog.png");
        });
        qobject_cast<QPushButton *>(table->cellWidget(read_row, 4))->click();
        // The checks and the save run only if a dialog appears. Without this test, a button that
        // opened nothing would leave a picture out and the run would still succeed.
        if (dialog.seen().isEmpty())
            fail(QStringLiteral("the message dialog did not open"));
    }

    {
        const int row = 2;
        watch::ModalWatcher menu;
        menu.onMenu([&](QMenu *popup) {
            // Highlights the third action, as if the mouse were over it.
            popup->setActiveAction(popup->actions().value(2));
            // The menu is a window of its own, so grabbing the main window leaves it out. It is
            // grabbed separately and painted on top, with its screen position turned into the
            // window's coordinates: a menu 300 pixels right of the window's corner is drawn at x =
            // 300.
            QPixmap shot = window.grab();
            QPainter painter(&shot);
            painter.drawPixmap(window.mapFromGlobal(popup->pos()), popup->grab());
            // The painter has to let go of the pixmap before it is saved.
            painter.end();
            shooter.save(shot, "context-menu.png");
        });
        table->selectRow(row);
        // Passes the centre of the number's cell, in the coordinates of the table's viewport, as
        // the place of the click.
        window.generateMenu(table->visualItemRect(table->item(row, 1)).center());
        if (menu.menusSeen() == 0)
            fail(QStringLiteral("the context menu did not open"));
    }

    {
        watch::ModalWatcher box;
        box.onDialog([&](QWidget *widget) {
            // Checks the type, because a different dialog would otherwise be saved under the about
            // box's name.
            if (!qobject_cast<QMessageBox *>(widget))
                fail(QStringLiteral("the about button opened no message box"));
            shooter.save(widget->grab(), "about-box.png");
        });
        child<QPushButton>(window, "butup")->click();
        if (box.seen().isEmpty())
            fail(QStringLiteral("the about box did not open"));
    }

    {
        watch::ModalWatcher dialog;
        dialog.onDialog([&](QWidget *widget) {
            // The picture is looked up by its object name, spelled as here, so renaming the label
            // would make this fail.
            if (!widget->findChild<QLabel *>(QStringLiteral("lable3")))
                fail(QStringLiteral("the sponsor dialog has no picture"));
            shooter.save(widget->grab(), "sponsor-dialog.png");
        });
        // Called directly and not through a button. It too returns only after the watcher has
        // closed the dialog, so the test below sees the final result.
        window.wxbox_click();
        if (dialog.seen().isEmpty())
            fail(QStringLiteral("the sponsor dialog did not open"));
    }
    return EXIT_SUCCESS;
}
