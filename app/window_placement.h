#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a window goes on a screen whose free area, less task bars and docks, is `available`: the
// frame of a window whose inside asks for `inside` and whose frame adds `margins` around it, with
// the inside shrunk as far as the frame needs to fit the area, centred on the area.
QRect placed_frame(QSize inside, const QMargins &margins, const QRect &available);
