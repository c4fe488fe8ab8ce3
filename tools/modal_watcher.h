#pragma once

// Inspects and closes every modal box, dialog and menu that an operation opens, from inside the
// nested loops of QDialog::exec and QMenu::exec, the way Qt's own dialog tests do. The GUI tests
// and the screenshot tool drive the real window with it.

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <utility>

namespace watch {

// A modal widget as it was when the watcher found it.
struct SeenModal {
    QString className;
    QString title;
    QString text;         // a message box's text
    QString detailedText; // a message box's details, shown by its "Show Details..." button
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons standardButtons;
    int buttonCount = 0;
    QWidget *parent = nullptr;
    bool leftOpenByHandler = false;

    QString summary() const { return text.isEmpty() ? title : title + QLatin1Char('|') + text; }
};

// A handler may inspect and close what it is given; whatever it leaves open is closed.
class ModalWatcher : public QObject {
public:
    using DialogHandler = std::function<void(QWidget *)>;
    using MenuHandler = std::function<void(QMenu *)>;

    ModalWatcher() {
        connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
        timer_.start(5);
    }

    void onDialog(DialogHandler handler) { dialog_handler_ = std::move(handler); }
    void onMenu(MenuHandler handler) { menu_handler_ = std::move(handler); }

    const QVector<SeenModal> &seen() const { return seen_; }
    QStringList summaries() const {
        QStringList out;
        for (const SeenModal &modal : seen_)
            out << modal.summary();
        return out;
    }
    int menusSeen() const { return menus_seen_; }

private:
    void poll() {
        if (QWidget *popup = QApplication::activePopupWidget();
            popup && popup->isVisible() && popup != last_menu_.data()) {
            last_menu_ = popup;
            ++menus_seen_;
            if (auto *menu = qobject_cast<QMenu *>(popup); menu && menu_handler_)
                menu_handler_(menu);
            if (last_menu_ && popup->isVisible())
                popup->close();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == last_modal_.data())
            return;
        last_modal_ = modal;
        seen_.push_back(snapshot(modal));
        if (dialog_handler_)
            dialog_handler_(modal);
        if (last_modal_ && modal->isVisible()) {
            seen_.back().leftOpenByHandler = static_cast<bool>(dialog_handler_);
            close(modal);
        }
    }

    static SeenModal snapshot(QWidget *modal) {
        SeenModal seen;
        seen.className = QString::fromLatin1(modal->metaObject()->className());
        seen.title = modal->windowTitle();
        seen.parent = modal->parentWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.text = box->text();
            seen.detailedText = box->detailedText();
            seen.icon = box->icon();
            seen.standardButtons = box->standardButtons();
            seen.buttonCount = box->buttons().size();
        }
        return seen;
    }

    static void close(QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QList<QAbstractButton *> standard;
        for (QAbstractButton *button : box ? box->buttons() : QList<QAbstractButton *>())
            if (box->standardButton(button) != QMessageBox::NoButton)
                standard << button;
        if (standard.size() == 1)
            standard.constFirst()->click();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer timer_;
    DialogHandler dialog_handler_;
    MenuHandler menu_handler_;
    QPointer<QWidget> last_modal_;
    QPointer<QWidget> last_menu_;
    QVector<SeenModal> seen_;
    int menus_seen_ = 0;
};

} // namespace watch
