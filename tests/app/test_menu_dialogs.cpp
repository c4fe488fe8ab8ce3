// The table's context menu, the about box and the sponsor dialog.

#include "gui_support.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QScreen>

using namespace guitest;

namespace {

// Drives the table's context menu, the about box and the sponsor dialog with clicks, keys and
// events, then checks what appeared and what it changed. A test sets up a ModalWatcher before it
// triggers a menu or dialog, because the window opens and closes within the triggering call. The
// watcher's handler copies what it finds into a MenuView or SponsorView while the window still
// exists, and the checks read that copy afterwards. Tests that need rows fill the table through
// collect or fiveRows first; collect also empties the server's request log, so later checks see
// just the requests the test itself caused.
enum class TableState { Empty, Selected, Unselected };

const QString fetchEntry = QStringLiteral("获取手机号码");
const QString copyEntry = QStringLiteral("复制手机号码");
const QString readEntry = QStringLiteral("阅读短信");
const QString clearEntry = QStringLiteral("清空表格");
const QString deleteEntry = QStringLiteral("选择删除");
// Compared with the menu's texts as a whole list, so the order here is the order the menu must
// have.
const QStringList entryTexts{fetchEntry, copyEntry, readEntry, clearEntry, deleteEntry};
// Put on the clipboard before the menu opens. A data row that expects this text back says that its
// entry must leave the clipboard alone.
const QString untouched = QStringLiteral("clipboard before the menu");

// The menu as the watcher found it.
struct MenuView {
    QStringList texts;
    // Starts true because viewOf can only clear it. A menu without entries would stay plain, so
    // the test compares the texts as well.
    bool plain = true; // no separators, icons, shortcuts or submenus
    bool ownerless = false;
    QPoint topLeft;
};

// Copies values instead of keeping the menu, since the handler goes on to close it and the checks
// run later.
MenuView viewOf(QMenu *menu) {
    MenuView view;
    view.ownerless = menu->parentWidget() == nullptr;
    // A menu is a window of its own, so its geometry is in screen coordinates and can be compared
    // with a mapToGlobal result.
    view.topLeft = menu->geometry().topLeft();
    for (const QAction *action : menu->actions()) {
        view.texts << action->text();
        view.plain = view.plain && !action->isSeparator() && action->icon().isNull() &&
                     action->shortcut().isEmpty() && !action->menu();
    }
    return view;
}

// An entry by its text, "Escape", or "outside" for a click beside the menu.
void choose(QMenu *menu, const QString &choice) {
    if (choice == QLatin1String("Escape")) {
        QTest::keyClick(menu, Qt::Key_Escape);
        return;
    }
    if (choice == QLatin1String("outside")) {
        // The point is in the menu's coordinates: with a width of 120 it is (140, 10), right of
        // the edge. The event still goes to the menu, because an open popup receives the clicks
        // made beside it.
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(menu->width() + 20, 10));
        return;
    }
    for (QAction *action : menu->actions()) {
        if (action->text() == choice) {
            // Return triggers the active entry, so the entry has to be made active first.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
}

// The sponsor dialog as the watcher found it.
struct SponsorView {
    // Stays false if the widget is no dialog or lacks one of the two children. Check it first, as
    // the other fields then hold just their defaults.
    bool found = false;
    bool parentless = false;
    bool modal = false;
    // Starts true so that a view that was never filled cannot pass the check for a missing layout.
    bool hasLayout = true;
    Qt::WindowFlags flags;
    QSize size;
    QString title;
    QRect pictureGeometry;
    QImage picture;
    QString pictureName; // what a screen reader says for the picture
    QRect closeGeometry;
    QString closeText;
    QString closeStyle;
    bool closeHasFocus = false;
};

SponsorView viewOf(QWidget *widget) {
    SponsorView view;
    auto *dialog = qobject_cast<QDialog *>(widget);
    // Both children are found by object name, so renaming them in the window makes the view come
    // back as not found.
    auto *lable3 = widget->findChild<QLabel *>(QStringLiteral("lable3"));
    auto *but_close = widget->findChild<QPushButton *>(QStringLiteral("but_close"));
    if (!dialog || !lable3 || !but_close)
        return view;
    view.found = true;
    view.parentless = dialog->parentWidget() == nullptr;
    view.modal = dialog->isModal();
    view.hasLayout = dialog->layout() != nullptr;
    view.flags = dialog->windowFlags();
    view.size = dialog->size();
    view.title = dialog->windowTitle();
    view.pictureGeometry = lable3->geometry();
    // ReturnByValue picks the overload that returns a pixmap instead of a pointer. A label without
    // a pixmap gives a null image, which then fails the size check.
    view.picture = lable3->pixmap(Qt::ReturnByValue).toImage();
    if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(lable3))
        view.pictureName = accessible->text(QAccessible::Name);
    view.closeGeometry = but_close->geometry();
    view.closeText = but_close->text();
    view.closeStyle = but_close->styleSheet();
    // Asks the dialog for its own focus child, which is set once the dialog has been active; the
    // caller waits for that.
    view.closeHasFocus = dialog->focusWidget() == but_close;
    return view;
}

} // namespace

// Lets the enum travel through the test table as a QVariant for addColumn and QFETCH. The macro
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TableState)

class MenuDialogsTest : public WindowTestCase {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
    // _data, so the two must be renamed together. Helpers stay out of this section, or they would
    // run as tests too.
    void menuEntries_data();
    void menuEntries();
    void deletingSecondOfFiveKeepsTheOtherIds();
    void rowButtonsTellTheirRowToScreenReadersAfterDeletions();
    void menuOpensAtThePointer_data();
    void menuOpensAtThePointer();

    void aboutBox();
    void sponsorDialog();
    void sponsorDialogCloses_data();
    void sponsorDialogCloses();
    void sponsorDialogIsNewEachTime();

private:
    // On the offscreen screen the centred window starts above and left of it; the menu is only
    // placed at the pointer where it fits on the screen.
    void place(PhoneNumberWindow &window) override {
        window.move(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    }
    void collect();
    void fiveRows();
    // What a context-menu request at `position` in the viewport would send.
    void requestMenu(QPoint position);
    void rightClick(QPoint position);
};

// The pages must be set on the server before this is called. The watcher has no handler here and
// just proves that collecting opened no box.
void MenuDialogsTest::collect() {
    ModalWatcher watcher;
    QTest::mouseClick(w->butadd, Qt::LeftButton);
    QCOMPARE(watcher.summaries(), QStringList());
    // Drops the requests made while filling the table, so that a later comparison of targets
    // starts from an empty log.
    w->server.clear_requests();
}

// Five numbers on page 0 and none on pages 1 and 2 give five rows. A failed QCOMPARE leaves just
// this helper, not the test that called it, so callers ask currentTestFailed() before going on.
void MenuDialogsTest::fiveRows() {
    w->server.set(sample::list_page_path(0), page(listPage(numbers(5))));
    w->server.set(sample::list_page_path(1), page(listPage({})));
    w->server.set(sample::list_page_path(2), page(listPage({})));
    collect();
    QCOMPARE(w->table->rowCount(), 5);
}

void MenuDialogsTest::requestMenu(QPoint position) {
    QWidget *viewport = w->table->viewport();
    // The same point is given in viewport and in screen coordinates, and the two must agree.
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
    // sendEvent delivers at once, so the menu has come and gone when it returns, and the event may
    // live on the stack.
    QApplication::sendEvent(viewport, &event);
}

// Press and release come first so that the click can change the selection, as a real one does,
// before the menu is requested. requestMenu alone leaves the selection to the test.
void MenuDialogsTest::rightClick(QPoint position) {
    QWidget *viewport = w->table->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, position);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, position);
    requestMenu(position);
}

void MenuDialogsTest::menuEntries_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<TableState>("state");
    // -1 means that no page fails.
    QTest::addColumn<int>("failingPage");
    QTest::addColumn<int>("rowsLeft");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("requests");

    const QStringList none;
    const QStringList pages = listPageTargets(2);
    // Index 1 matches the row that menuEntries selects; change both together.
    const QString selectedNumber = qs(sample::listings()[1].number);
    const QString selectedPage = qs(sample::message_page_path(sample::listings()[1].number));
    const auto E = TableState::Empty;
    const auto S = TableState::Selected;
    const auto U = TableState::Unselected;

    // Fetching ends with 30 rows from an empty table and from a full one alike, so new rows
    // replace the old ones instead of adding up to 60.
    QTest::newRow("fetch, empty") << fetchEntry << E << -1 << 30 << untouched << none << pages;
    QTest::newRow("fetch, selected") << fetchEntry << S << -1 << 30 << untouched << none << pages;
    QTest::newRow("fetch, unselected") << fetchEntry << U << -1 << 30 << untouched << none << pages;
    // The fetch stops at the page that fails: the ten rows of page 0 stay, pages 0 and 1 were
    // requested, and page 2 is not asked for.
    QTest::newRow("fetch, page 1 fails")
        << fetchEntry << S << 1 << 10 << untouched << QStringList{"提示|获取手机号码失败!"}
        << listPageTargets(1);

    // Without a selected row, copying does nothing at all: no box, no request and the clipboard as
    // before.
    QTest::newRow("copy, empty") << copyEntry << E << -1 << 0 << untouched << none << none;
    QTest::newRow("copy, selected") << copyEntry << S << -1 << 30 << selectedNumber
                                    << QStringList{"提示|复制手机号码成功!"} << none;
    QTest::newRow("copy, unselected") << copyEntry << U << -1 << 30 << untouched << none << none;

    QTest::newRow("read, empty") << readEntry << E << -1 << 0 << untouched << none << none;
    // A message box is summed up as title and text with a bar between them, the reader dialog by
    // its title alone.
    QTest::newRow("read, selected") << readEntry << S << -1 << 30 << untouched
                                    << QStringList{"阅读短信"} << QStringList{selectedPage};
    QTest::newRow("read, unselected") << readEntry << U << -1 << 30 << untouched << none << none;

    QTest::newRow("clear, empty") << clearEntry << E << -1 << 0 << untouched << none << none;
    // Clearing asks for no confirmation and ignores the selection: 30 rows become 0 either way.
    QTest::newRow("clear, selected") << clearEntry << S << -1 << 0 << untouched << none << none;
    QTest::newRow("clear, unselected") << clearEntry << U << -1 << 0 << untouched << none << none;

    QTest::newRow("delete, empty") << deleteEntry << E << -1 << 0 << untouched << none << none;
    QTest::newRow("delete, selected") << deleteEntry << S << -1 << 29 << untouched << none << none;
    QTest::newRow("delete, unselected")
        << deleteEntry << U << -1 << 30 << untouched << none << none;

    // A row is selected so that an entry triggered by mistake would show, for example as 29 rows
    // after a deletion or as a changed clipboard.
    QTest::newRow("Escape, selected") << "Escape" << S << -1 << 30 << untouched << none << none;
    QTest::newRow("click outside, selected")
        << "outside" << S << -1 << 30 << untouched << none << none;
}

void MenuDialogsTest::menuEntries() {
    QFETCH(QString, choice);
    QFETCH(TableState, state);
    QFETCH(int, failingPage);
    QFETCH(int, rowsLeft);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, requests);

    testsite::serve_sample_site(w->server);
    if (state != TableState::Empty) {
        collect();
        QCOMPARE(w->table->rowCount(), 30);
    }
    if (state == TableState::Selected)
        w->table->selectRow(1);
    // Proves the starting state: collecting must not leave a selection behind, or the unselected
    // cases would test something else.
    QCOMPARE(w->table->selectedItems().isEmpty(), state != TableState::Selected);
    // Done after collect(), so the first collection succeeds and just the fetch from the menu
    // meets the empty page.
    if (failingPage >= 0)
        w->server.set(sample::list_page_path(failingPage), page(""));
    QGuiApplication::clipboard()->setText(untouched);
    // Makes sure the marker really is on the clipboard; otherwise finding it there later would
    // prove nothing.
    QCOMPARE(QGuiApplication::clipboard()->text(), untouched);

    ModalWatcher watcher;
    MenuView menu;
    watcher.onMenu([&](QMenu *opened) {
        menu = viewOf(opened);
        choose(opened, choice);
    });
    requestMenu(QPoint(10, 10));

    // Checked before the view is read, since without a menu the view would hold its defaults.
    QCOMPARE(watcher.menusSeen(), 1);
    QCOMPARE(menu.texts, entryTexts);
    QVERIFY(menu.plain);
    QVERIFY(menu.ownerless);

    QCOMPARE(watcher.summaries(), boxes);
    for (const SeenModal &seen : watcher.seen())
        if (seen.className == QLatin1String("QMessageBox"))
            verifyInformationBox(seen, &w->window);
    QCOMPARE(w->table->rowCount(), rowsLeft);
    // The IDs start at 1 again after a fetch: 1 to 30, or 1 to 10 when page 1 fails.
    if (choice == fetchEntry)
        QCOMPARE(w->column(0), ids(1, rowsLeft));
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(w->targets(), requests);
}

void MenuDialogsTest::deletingSecondOfFiveKeepsTheOtherIds() {
    fiveRows();
    if (QTest::currentTestFailed())
        return;

    ModalWatcher watcher;
    watcher.onMenu([](QMenu *menu) { choose(menu, deleteEntry); });
    // No row is selected in advance; the right click on row 1 has to select it for the deletion to
    // hit it.
    rightClick(w->table->visualItemRect(w->table->item(1, 2)).center());

    QCOMPARE(watcher.menusSeen(), 1);
    QCOMPARE(watcher.summaries(), QStringList());
    // IDs are not renumbered: removing the second row leaves a gap at 2.
    QCOMPARE(w->column(0), QStringList({"1", "3", "4", "5"}));
    QCOMPARE(w->column(1),
             QStringList({"13800000000", "13800000002", "13800000003", "13800000004"}));
}

// What a screen reader hears for each row's button: its name and description.
QStringList accessibleTexts(const WindowUnderTest &w) {
    QStringList out;
    for (int row = 0; row < w.table->rowCount(); ++row) {
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(w.rowButton(row));
        if (!button || button->role() != QAccessible::Button) {
            // A readable placeholder makes the comparison fail with the row's number, where using
            // a null interface would crash.
            out << QStringLiteral("<no accessible button in row %1>").arg(row);
            continue;
        }
        out << button->text(QAccessible::Name) + QLatin1Char('|') +
                   button->text(QAccessible::Description);
    }
    return out;
}

void MenuDialogsTest::rowButtonsTellTheirRowToScreenReadersAfterDeletions() {
    fiveRows();
    if (QTest::currentTestFailed())
        return;
    // The number ends in the ID less one: heard(3) speaks of 13800000002 and ID 3. The pattern
    // gives an 11-digit number for IDs 1 to 10. The first arg() fills every %1 at once, the second
    // fills %2.
    const auto heard = [](int id) {
        const QString number = QStringLiteral("1380000000%1").arg(id - 1);
        return QStringLiteral("阅读短信 %1|ID %2：阅读号码 %1 收到的短信").arg(number).arg(id);
    };
    QCOMPARE(accessibleTexts(*w), QStringList({heard(1), heard(2), heard(3), heard(4), heard(5)}));

    // Delete the first and then the third of the rows left.
    for (const int row : {0, 2}) {
        // A new watcher for each deletion, so that its menu count starts from zero.
        ModalWatcher watcher;
        watcher.onMenu([](QMenu *menu) { choose(menu, deleteEntry); });
        rightClick(w->table->visualItemRect(w->table->item(row, 2)).center());
        QCOMPARE(watcher.menusSeen(), 1);
    }
    // Removing row 0 of 1, 2, 3, 4, 5 leaves 2, 3, 4, 5, where row 2 is ID 4.
    QCOMPARE(w->column(0), QStringList({"2", "3", "5"}));
    // After the rows have moved up, each button must still speak of its own number and ID, not of
    // the row it once stood in.
    QCOMPARE(accessibleTexts(*w), QStringList({heard(2), heard(3), heard(5)}));
    // What is seen stays as it was.
    for (int row = 0; row < w->table->rowCount(); ++row)
        QCOMPARE(w->rowButton(row)->text(), QStringLiteral("阅读短信"));
}

void MenuDialogsTest::menuOpensAtThePointer_data() {
    QTest::addColumn<int>("row"); // the row under the pointer; 5 is below the last row
    // The row selected after the right click.
    QTest::addColumn<int>("selectedRow");

    QTest::newRow("first row, just below the header") << 0 << 0;
    QTest::newRow("fourth row") << 3 << 3;
    // A click below the rows must leave the earlier selection, row 2, in place.
    QTest::newRow("below the last row") << 5 << 2;
}

void MenuDialogsTest::menuOpensAtThePointer() {
    QFETCH(int, row);
    QFETCH(int, selectedRow);
    fiveRows();
    if (QTest::currentTestFailed())
        return;
    // Row 2 differs from the rows clicked in the other cases, 0 and 3, so those cases prove that
    // the click moved the selection.
    w->table->selectRow(2);

    const QRect last = w->table->visualItemRect(w->table->item(4, 0));
    // For row 0 the point lies on the topmost pixel line of the viewport, right under the header.
    // Row 3 uses the middle of a cell, and 5 a point 20 pixels below the last row.
    const QPoint position = row == 0  ? QPoint(12, 0)
                            : row < 5 ? w->table->visualItemRect(w->table->item(row, 1)).center()
                                      : QPoint(last.center().x(), last.bottom() + 20);
    QVERIFY(w->table->viewport()->rect().contains(position));
    // rowAt gives -1 where there is no row, which confirms that the point lies in the intended
    // place.
    QCOMPARE(w->table->rowAt(position.y()), row < 5 ? row : -1);

    ModalWatcher watcher;
    MenuView menu;
    watcher.onMenu([&](QMenu *opened) {
        menu = viewOf(opened);
        choose(opened, QStringLiteral("Escape"));
    });
    rightClick(position);

    QCOMPARE(watcher.menusSeen(), 1);
    // Mapped from the viewport, not from the table, whose origin is further up by the height of
    // the header.
    QCOMPARE(menu.topLeft, w->table->viewport()->mapToGlobal(position));
    QCOMPARE(w->selectedRow(), selectedRow);
    QCOMPARE(w->table->rowCount(), 5);
    QCOMPARE(watcher.summaries(), QStringList());
}

void MenuDialogsTest::aboutBox() {
    ModalWatcher watcher;
    QTest::mouseClick(w->butup, Qt::LeftButton);

    QCOMPARE(watcher.summaries(),
             QStringList{"关于软件|本软件临时手机号码采集于网络！，一次可以采集30个号码，"
                         "软件没有采用多线程，采集的时候不要拖动窗口,具体用途大家都明白! "
                         "如果觉得软件不错，请赞助作者，谢谢！Kelmora by：brevok"});
    // constFirst needs a non-empty list; the comparison above has already left the test if no box
    // was seen.
    verifyInformationBox(watcher.seen().constFirst(), &w->window);
    QVERIFY(watcher.seen().constFirst().text.endsWith(QStringLiteral("by：brevok")));
}

void MenuDialogsTest::sponsorDialog() {
    ModalWatcher watcher;
    SponsorView view;
    watcher.onDialog([&](QWidget *dialog) {
        // The focus goes to the first focusable child once the dialog is active.
        if (QTest::qWaitForWindowActive(dialog))
            view = viewOf(dialog);
    });
    // Emitting the label's signal stands for a click on its link without having to find where the
    // link is drawn.
    emit w->lable->linkActivated(QStringLiteral("#"));

    QCOMPARE(watcher.summaries(), QStringList{"赞助作者"});
    // Also fails if the dialog did not become active in time, because the handler then leaves the
    // view empty.
    QVERIFY(view.found);
    QVERIFY(view.parentless);
    QVERIFY(view.modal);
    QVERIFY(!view.hasLayout);
    // A parentless widget whose type was replaced is still made a window.
    QCOMPARE(view.flags, Qt::CustomizeWindowHint | Qt::Window);
    QVERIFY(!view.flags.testFlag(Qt::WindowTitleHint));
    QCOMPARE(view.size, QSize(430, 430));
    QCOMPARE(view.title, QStringLiteral("赞助作者"));

    QCOMPARE(view.pictureGeometry, QRect(0, 0, 430, 430));
    // Repeats the scaling exactly: the picture is stretched to the square without smoothing. The
    // format is converted because images of different formats do not compare as equal.
    const QImage expected = QImage(QStringLiteral(":/wx.jpg"))
                                .scaled(430, 430, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                .convertToFormat(view.picture.format());
    QCOMPARE(view.picture.size(), QSize(430, 430));
    QVERIFY(view.picture == expected);
    QCOMPARE(view.pictureName, QStringLiteral("赞助二维码"));

    // The button lies on top of the picture, over x 286 to 335 and y 30 to 59.
    QCOMPARE(view.closeGeometry, QRect(286, 30, 50, 30));
    QCOMPARE(view.closeText, QStringLiteral("关闭"));
    QCOMPARE(view.closeStyle,
             QStringLiteral("QPushButton{color:black}QPushButton:hover{color:red}"
                            "QPushButton{background-color:rgb(78,255,255)}QPushButton{border:2px}"
                            "QPushButton{border-radius:10px}"));
    // With the focus here, Space and Return reach the button, which sponsorDialogCloses depends
    // on.
    QVERIFY(view.closeHasFocus);
}

void MenuDialogsTest::sponsorDialogCloses_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("click on 关闭") << "click";
    QTest::newRow("Space") << "Space";
    QTest::newRow("Return") << "Return";
}

void MenuDialogsTest::sponsorDialogCloses() {
    QFETCH(QString, how);
    ModalWatcher watcher;
    watcher.onDialog([&](QWidget *dialog) {
        auto *but_close = dialog->findChild<QPushButton *>(QStringLiteral("but_close"));
        // Returning early closes nothing; the check of leftOpenByHandler is there to catch that.
        if (!but_close || !QTest::qWaitForWindowActive(dialog))
            return;
        // Keys go to the focus widget, as from a real keyboard. The button does not handle Escape,
        // so that key passes up to the dialog.
        QWidget *focus = QApplication::focusWidget();
        if (how == QLatin1String("click"))
            QTest::mouseClick(but_close, Qt::LeftButton);
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(focus, Qt::Key_Escape);
        else if (how == QLatin1String("Space"))
            QTest::keyClick(focus, Qt::Key_Space);
        else
            QTest::keyClick(focus, Qt::Key_Return);
    });
    // Opens the dialog by a direct call, where sponsorDialog goes through the link.
    w->window.wxbox_click();

    QCOMPARE(watcher.summaries(), QStringList{"赞助作者"});
    QVERIFY(!watcher.seen().constFirst().leftOpenByHandler);
}

void MenuDialogsTest::sponsorDialogIsNewEachTime() {
    // Becomes null by itself when the dialog is destroyed.
    QPointer<QWidget> first;
    bool secondIsFresh = false;
    ModalWatcher watcher;
    watcher.onDialog([&](QWidget *dialog) {
        // The watcher has already listed the dialog being handled, so the size is 1 for the first
        // and 2 for the second.
        if (watcher.seen().size() == 1) {
            first = dialog;
            // The mark tells the dialogs apart where addresses could not, as a new dialog may be
            // given the memory of the old one.
            dialog->setProperty("kelmoraShownBefore", true);
        } else {
            secondIsFresh = !dialog->property("kelmoraShownBefore").isValid();
        }
    });

    emit w->lable->linkActivated(QStringLiteral("#"));
    QCOMPARE(watcher.seen().size(), 1);
    // The first dialog must be destroyed by the time the signal returns, not merely hidden.
    QVERIFY(first.isNull());
    emit w->lable->linkActivated(QStringLiteral("#"));

    QCOMPARE(watcher.summaries(), QStringList({"赞助作者", "赞助作者"}));
    QVERIFY(secondIsFresh);
}

// Creates the QApplication that widgets need and runs the test class.
QTEST_MAIN(MenuDialogsTest)
#include "test_menu_dialogs.moc"
