#include "phonenumberwindow.h"

#include "failure_text.h"
#include "shown_text.h"
#include "window_placement.h"

#include "site/text/escape.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace {

// The requests are synchronous and the window cannot repaint meanwhile; the busy pointer says so.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

QTableWidgetItem *centred_item(const std::string &text) {
    auto *item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// A message dialog cell; its tool tip shows what the column's width cuts off.
QTableWidgetItem *message_item(const QString &text) {
    const QString shown = shown_text(text);
    auto *item = new QTableWidgetItem(shown);
    item->setToolTip(shown);
    return item;
}

// Qt gives a box's details a fixed 100 px and the box's width, which its short text keeps at
// about 200 px: the pane is made wide enough for a line of about 70 characters and tall enough for
// what it holds, up to 15 lines, so that a reason reads without scrolling.
void fit_details(QMessageBox &box) {
    auto *edit = box.findChild<QTextEdit *>();
    if (!edit)
        return;
    const QFontMetrics metrics(edit->font());
    const int frame = 2 * edit->frameWidth();
    const int width = 70 * metrics.averageCharWidth() + frame;
    std::unique_ptr<QTextDocument> document(edit->document()->clone());
    document->setTextWidth(width - frame);
    const int most = 15 * metrics.lineSpacing();
    const int height = std::min(static_cast<int>(std::ceil(document->size().height())), most);
    edit->setMinimumWidth(width);
    edit->setFixedHeight(height + frame);
}

// A failed operation's notice: the information box, with the kind of failure in a sentence and
// the error's line as its details, since standard error is seen by few users and by none on
// Windows.
void show_failure(QWidget *parent, const QString &text, const std::exception &error) {
    std::cerr << error.what() << std::endl;
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok,
                    parent);
    box.setDetailedText(failure_sentence(error) + QLatin1Char('\n') +
                        QString::fromStdString(error.what()));
    fit_details(box);
    box.exec();
}

} // namespace

PhoneNumberWindow::PhoneNumberWindow(site::Client client, QWidget *parent)
    : QWidget(parent), client_(std::move(client)) {
    resize(1160, 700);
    setWindowTitle(QStringLiteral("Orvanta Kelmora by: brevok"));
    setWindowIcon(QIcon(QStringLiteral(":/ic.ico")));

    // The frame's size is known once the native window exists: on Windows at once, under X11
    // only once the window manager has framed the shown window, so there it counts as none.
    create();
    const QMargins margins = windowHandle()->frameMargins();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The margins come in whole device-independent pixels, each rounded from the frame's device
    // pixels: at a fractional scale such as 150 % a frame can be a pixel or two larger than they
    // say, so the inside is fitted with a pixel more on each side, and then centred.
    const qreal ratio = windowHandle()->devicePixelRatio();
    const QMargins slack =
        !margins.isNull() && ratio != std::floor(ratio) ? QMargins(1, 1, 1, 1) : QMargins();
    const QSize inside =
        placed_frame(size(), margins + slack, available).marginsRemoved(margins + slack).size();
    const QRect frame = placed_frame(inside, margins, available);
    resize(frame.marginsRemoved(margins).size());
    move(frame.topLeft());

    vbox = new QVBoxLayout(this);
    hbox = new QHBoxLayout;

    lable = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:red\">赞助</a>"), this);
    lable->setObjectName(QStringLiteral("lable"));
    QFont font(QStringLiteral("Roman times"), 12);
    font.setBold(true);
    lable->setFont(font);
    connect(lable, &QLabel::linkActivated, this, &PhoneNumberWindow::wxbox_click);

    butadd = new QPushButton(QStringLiteral("获取手机号码"), this);
    butadd->setObjectName(QStringLiteral("butadd"));
    connect(butadd, &QPushButton::clicked, this, &PhoneNumberWindow::get_mobile);
    butup = new QPushButton(QStringLiteral("关于软件"), this);
    butup->setObjectName(QStringLiteral("butup"));
    connect(butup, &QPushButton::clicked, this, &PhoneNumberWindow::about);

    tableWidget = new QTableWidget(0, 5, this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    vbox->addWidget(tableWidget);
    vbox->addLayout(hbox);
    hbox->addWidget(butup, 2, Qt::AlignCenter);
    hbox->addWidget(butadd, 2, Qt::AlignCenter);
    hbox->addWidget(lable, 2, Qt::AlignCenter);

    tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableWidget, &QTableWidget::customContextMenuRequested, this,
            &PhoneNumberWindow::generateMenu);
    tableWidget->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("手机号码"),
                                            QStringLiteral("号码状态"), QStringLiteral("国家"),
                                            QStringLiteral("阅读短信")});
    tableWidget->verticalHeader()->setVisible(false);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setShowGrid(true);
}

void PhoneNumberWindow::get_mobile() {
    tableWidget->setRowCount(0);
    try {
        BusyCursor busy;
        // However many pages a slow site makes it wait for, a click ends within one request's
        // time limit: the window cannot answer meanwhile.
        client_.collect_numbers_within_one_limit(
            [this](const std::vector<site::Listing> &listings) {
                // One insertion per page: at each insertion the visible table places all its cell
                // widgets again, so inserting row by row takes time quadratic in the rows.
                int row = tableWidget->rowCount();
                tableWidget->setRowCount(row + static_cast<int>(listings.size()));
                for (const site::Listing &listing : listings)
                    add_listing(row++, listing);
            });
    } catch (const std::exception &error) {
        show_failure(this, QStringLiteral("获取手机号码失败!"), error);
    }
}

void PhoneNumberWindow::add_listing(int row, const site::Listing &listing) {
    // The Windows window check (scripts/windows/window-check.sh) counts the rows by this line.
    std::cout << "当前有数据" << row << "条\n";
    const std::string id = std::to_string(row + 1);
    auto *button = new QPushButton(QStringLiteral("阅读短信"));
    // For a screen reader, which would otherwise hear thirty alike buttons. The row's ID and
    // number never change, so deleting rows above leaves these right.
    const QString number = QString::fromStdString(listing.number);
    button->setAccessibleName(QStringLiteral("阅读短信 %1").arg(number));
    button->setAccessibleDescription(
        QStringLiteral("ID %1：阅读号码 %2 收到的短信").arg(QString::fromStdString(id), number));
    tableWidget->setItem(row, 0, centred_item(id));
    tableWidget->setItem(row, 1, centred_item(listing.number));
    tableWidget->setItem(row, 2, centred_item(listing.status));
    tableWidget->setItem(row, 3, centred_item(listing.country));
    tableWidget->setCellWidget(row, 4, button);
    // Rows above may be deleted later, so the row is looked up at the moment of the click.
    connect(button, &QPushButton::clicked, this, [this, button] {
        const int current = row_of_button(button);
        if (current < 0)
            return;
        tableWidget->selectRow(current);
        phone_read();
    });
}

int PhoneNumberWindow::row_of_button(const QPushButton *button) const {
    for (int row = 0; row < tableWidget->rowCount(); ++row)
        if (tableWidget->cellWidget(row, 4) == button)
            return row;
    return -1;
}

int PhoneNumberWindow::selected_row() const {
    const QList<QTableWidgetItem *> selected = tableWidget->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row();
}

void PhoneNumberWindow::phone_read() {
    const int row = selected_row();
    if (row < 0)
        return;
    const QString number = tableWidget->item(row, 1)->text();
    std::cout << "当前手机号码" << site::escaped(number.toStdString()) << std::endl;

    std::vector<site::MessageEntry> entries;
    try {
        BusyCursor busy;
        entries = client_.messages(number.toStdString());
    } catch (const std::exception &error) {
        show_failure(this, QStringLiteral("读取短信失败!"), error);
        return;
    }

    QDialog dialog;
    dialog.resize(500, 430);
    dialog.setWindowTitle(QStringLiteral("阅读短信"));
    auto *vbox2 = new QVBoxLayout(&dialog);
    auto *tableget = new QTableWidget(20, 3, &dialog);
    tableget->setObjectName(QStringLiteral("tableget"));
    tableget->setHorizontalHeaderLabels(
        {QStringLiteral("手机号码"), QStringLiteral("短信内容"), QStringLiteral("接收时间")});
    tableget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    vbox2->addWidget(tableget);

    const int shown = std::min<int>(static_cast<int>(entries.size()), tableget->rowCount());
    for (int k = 0; k < shown; ++k) {
        const site::MessageEntry &entry = entries[static_cast<std::size_t>(k)];
        tableget->setItem(k, 0, message_item(number));
        tableget->setItem(k, 1, message_item(QString::fromStdString(entry.content)));
        tableget->setItem(k, 2, message_item(QString::fromStdString(entry.time)));
    }
    dialog.exec();
}

void PhoneNumberWindow::about() {
    QMessageBox::information(
        this, QStringLiteral("关于软件"),
        QStringLiteral("本软件临时手机号码采集于网络！，一次可以采集30个号码，软件没有采用多线程，"
                       "采集的时候不要拖动窗口,具体用途大家都明白! "
                       "如果觉得软件不错，请赞助作者，谢谢！Kelmora by：brevok"));
}

void PhoneNumberWindow::wxbox_click() {
    QDialog dialog;
    dialog.setWindowFlags(Qt::CustomizeWindowHint);
    dialog.resize(430, 430);

    auto *lable3 = new QLabel(&dialog);
    lable3->setObjectName(QStringLiteral("lable3"));
    lable3->setPixmap(QPixmap(QStringLiteral(":/wx.jpg"))
                          .scaled(430, 430, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    lable3->adjustSize();
    lable3->setAccessibleName(QStringLiteral("赞助二维码"));
    lable3->setAccessibleDescription(QStringLiteral("扫描二维码赞助作者"));

    auto *but_close = new QPushButton(QStringLiteral("关闭"), &dialog);
    but_close->setObjectName(QStringLiteral("but_close"));
    but_close->setGeometry(286, 30, 50, 30);
    but_close->setStyleSheet(
        QStringLiteral("QPushButton{color:black}QPushButton:hover{color:red}"
                       "QPushButton{background-color:rgb(78,255,255)}QPushButton{border:2px}"
                       "QPushButton{border-radius:10px}"));
    connect(but_close, &QPushButton::clicked, &dialog, &QDialog::close);

    dialog.setWindowTitle(QStringLiteral("赞助作者"));
    dialog.exec();
}

void PhoneNumberWindow::generateMenu(const QPoint &position) {
    static const std::pair<const char *, MenuEntry> entries[] = {
        {"获取手机号码", MenuEntry::FetchNumbers}, {"复制手机号码", MenuEntry::CopyNumber},
        {"阅读短信", MenuEntry::ReadMessages},     {"清空表格", MenuEntry::ClearTable},
        {"选择删除", MenuEntry::DeleteRow},
    };
    QMenu menu;
    for (const auto &[text, entry] : entries)
        menu.addAction(QString::fromUtf8(text))->setData(static_cast<int>(entry));
    const QAction *chosen = menu.exec(tableWidget->viewport()->mapToGlobal(position));
    if (chosen)
        run_menu_entry(static_cast<MenuEntry>(chosen->data().toInt()));
}

void PhoneNumberWindow::run_menu_entry(MenuEntry entry) {
    const bool has_rows = tableWidget->rowCount() > 0;
    const int row = selected_row();
    switch (entry) {
    case MenuEntry::FetchNumbers:
        get_mobile();
        break;
    case MenuEntry::CopyNumber:
        if (has_rows && row >= 0) {
            QGuiApplication::clipboard()->setText(tableWidget->item(row, 1)->text());
            QMessageBox::information(this, QStringLiteral("提示"),
                                     QStringLiteral("复制手机号码成功!"));
        }
        break;
    case MenuEntry::ReadMessages:
        if (has_rows)
            phone_read();
        break;
    case MenuEntry::ClearTable:
        tableWidget->setRowCount(0);
        break;
    case MenuEntry::DeleteRow:
        if (has_rows && row >= 0)
            tableWidget->removeRow(row);
        break;
    }
}
