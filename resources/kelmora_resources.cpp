#include "kelmora_resources.h"

#include <QtCore/QtGlobal>

// Q_INIT_RESOURCE declares the bundle's init function, so it must stay in the global namespace.
void kelmora_register_resources() {
    Q_INIT_RESOURCE(ic);
    Q_INIT_RESOURCE(zan);
}
