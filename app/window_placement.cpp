/*
 * Limits the inside first, then adds the margins and centres the whole frame.
 */
#include "window_placement.h"

QRect placed_frame(QSize inside, const QMargins &margins, const QRect &available) {
    // Margins larger than the area would give a negative size, so each dimension stops at zero.
    const QSize room = available.size().shrunkBy(margins).expandedTo(QSize(0, 0));
    QRect frame(QPoint(), inside.boundedTo(room).grownBy(margins));
    frame.moveCenter(available.center());
    return frame;
}
