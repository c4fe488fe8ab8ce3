#include "shown_text.h"

#include <QTextBoundaryFinder>

QString shown_text(const QString &text) {
    if (text.size() <= max_shown_length)
        return text;
    // Only the part that may show, and one unit more to tell whether a boundary ends it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(),
                               max_shown_length + 1);
    finder.setPosition(max_shown_length);
    int cut = finder.isAtBoundary() ? max_shown_length : finder.toPreviousBoundary();
    if (cut <= 0) {
        // One grapheme longer than the limit: cut between its code points.
        cut = max_shown_length;
        if (text.at(cut).isLowSurrogate())
            --cut;
    }
    return text.left(cut) + QChar(0x2026);
}
