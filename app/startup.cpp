#include "startup.h"

#include "failure_text.h"
#include "kelmora_resources.h"
#include "phonenumberwindow.h"
#include "site/client.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <iostream>
#include <optional>

int run_kelmora(int &argc, char **argv) {
    kelmora_register_resources();
    site::Headers headers = site::default_headers();

    std::optional<site::Settings> settings;
    QString refusal;
    QString sentence;
    try {
        settings = site::settings_from_environment();
    } catch (const std::exception &error) {
        // Written before the application exists, which aborts where there is no display.
        std::cerr << "kelmora: " << error.what() << std::endl;
        refusal = QString::fromStdString(error.what());
        sentence = setting_sentence(error);
    }

    // Qt rounds a scale of 150 % up to 200 % by default, and the window then outgrows the screen.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/ic.ico")));
    // Lets the desktop match the window to its entry, packaging/org.kelmora.Kelmora.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelmora.Kelmora"));

    if (!settings) {
        // Started from the desktop's menu, the program has no terminal that shows standard error.
        // What to mend in Chinese, then the line that standard error got.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Kelmora"),
                        sentence + QLatin1Char('\n') + refusal, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 2;
    }
    PhoneNumberWindow window(site::Client(std::move(*settings), std::move(headers)));
    window.show();
    return app.exec();
}
