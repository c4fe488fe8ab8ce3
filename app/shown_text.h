#pragma once

#include <QString>

// The most of a message, in UTF-16 code units, that its cell and tool tip show: Qt takes seconds
// to lay out a text of megabytes, and more with many combining marks.
inline constexpr int max_shown_length = 4000;

// `text` as a cell shows it: whole up to max_shown_length, else cut at the last boundary between
// graphemes (user-perceived characters) within it and ended with "…".
QString shown_text(const QString &text);
