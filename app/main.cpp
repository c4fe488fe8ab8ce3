#include "kelmora_resources.h"
#include "phonenumberwindow.h"
#include "site/client.h"

#include <QApplication>
#include <QIcon>

#include <iostream>

int main(int argc, char *argv[]) {
    kelmora_register_resources();
    site::Headers headers = site::default_headers();

    site::Settings settings;
    try {
        settings = site::settings_from_environment();
    } catch (const std::exception &error) {
        std::cerr << "kelmora: " << error.what() << std::endl;
        return 2;
    }

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/ic.ico")));
    // Lets the desktop match the window to its entry, packaging/org.kelmora.Kelmora.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelmora.Kelmora"));

    PhoneNumberWindow window(site::Client(std::move(settings), std::move(headers)));
    window.show();
    return app.exec();
}
