// The static Qt of the Windows build carries its platform plugins inside the program: the native
// one, and offscreen for the tests and headless runs (-platform offscreen).
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QOffscreenIntegrationPlugin)
