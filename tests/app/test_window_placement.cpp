// Where the window goes on the screen: its frame centred on the free area, shrunk to fit.

#include "window_placement.h"

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect &rect, std::ostream *out) {
    *out << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}
QT_END_NAMESPACE

namespace {

struct Case {
    const char *name;
    QRect available;
    QMargins margins;
    QRect frame; // where the frame of a window asking for 1160 x 700 inside goes
};

TEST(WindowPlacement, FrameIsCentredAndShrunkToTheFreeArea) {
    // A frame as Windows 10 draws it: thin sides and a title bar, in device-independent pixels.
    const QMargins windows(8, 31, 8, 8);
    const Case cases[] = {
        {"room to spare", QRect(0, 0, 1920, 1040), windows, QRect(372, 150, 1176, 739)},
        {"a task bar on the left", QRect(60, 0, 1860, 1080), windows, QRect(402, 170, 1176, 739)},
        {"exactly the frame's size", QRect(0, 0, 1176, 739), windows, QRect(0, 0, 1176, 739)},
        // 1920 x 1040 free at 150 %: the frame fits the height, the width is as asked.
        {"150 %", QRect(0, 0, 1280, 693), windows, QRect(52, 0, 1176, 693)},
        {"too narrow and too low", QRect(0, 0, 800, 600), windows, QRect(0, 0, 800, 600)},
        {"second screen", QRect(1920, -200, 1024, 768), windows, QRect(1920, -186, 1024, 739)},
        {"no frame", QRect(0, 0, 800, 600), QMargins(), QRect(0, 0, 800, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placed_frame(QSize(1160, 700), c.margins, c.available), c.frame);
    }
}

} // namespace
