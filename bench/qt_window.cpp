// The reference for Kelmora's start-up: a Qt program that shows a window with the same widgets,
// texts, font and icon as Kelmora's main window, and nothing of Kelmora behind them. Built a
// second time linked with the libraries that Kelmora's site library links, unused, to show what
// loading them costs.

#include "kelmora_resources.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QWidget>

#ifdef KELMORA_BENCH_LINK_SITE_LIBRARIES
#include <curl/curl.h>
#include <libxml/xmlversion.h>
#endif

int main(int argc, char *argv[]) {
#ifdef KELMORA_BENCH_LINK_SITE_LIBRARIES
    // Never true; it keeps both libraries needed whatever the linker drops.
    if (argc < 0) {
        curl_version();
        xmlCheckVersion(LIBXML_VERSION);
    }
#endif
    kelmora_register_resources();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/ic.ico")));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelmora.Kelmora"));

    QWidget window;
    window.resize(1160, 700);
    window.setWindowTitle(QStringLiteral("Orvanta Kelmora by: brevok"));
    window.setWindowIcon(QIcon(QStringLiteral(":/ic.ico")));
    window.winId(); // the native window, made before placing, as Kelmora's window does
    QRect frame = window.frameGeometry();
    frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    window.move(frame.topLeft());

    auto *vbox = new QVBoxLayout(&window);
    auto *hbox = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:red\">赞助</a>"), &window);
    QFont font(QStringLiteral("Roman times"), 12);
    font.setBold(true);
    label->setFont(font);
    auto *fetch = new QPushButton(QStringLiteral("获取手机号码"), &window);
    auto *about = new QPushButton(QStringLiteral("关于软件"), &window);
    auto *table = new QTableWidget(0, 5, &window);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    vbox->addWidget(table);
    vbox->addLayout(hbox);
    hbox->addWidget(about, 2, Qt::AlignCenter);
    hbox->addWidget(fetch, 2, Qt::AlignCenter);
    hbox->addWidget(label, 2, Qt::AlignCenter);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("手机号码"),
                                      QStringLiteral("号码状态"), QStringLiteral("国家"),
                                      QStringLiteral("阅读短信")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setShowGrid(true);

    window.show();
    return app.exec();
}
