// How much of a message its cell and tool tip show: the whole of a short one, and of a long one
// as many whole graphemes as fit the limit, then "…".

#include "shown_text.h"

#include <gtest/gtest.h>

namespace {

const QString ellipsis(QChar(0x2026));

QString times(const QString &unit, int count) {
    return unit.repeated(count);
}

TEST(ShownText, ShortTextsShowWhole) {
    for (const QString &text : {QString(), QStringLiteral("【抖音】验证码482193"),
                                times(QStringLiteral("x"), max_shown_length)})
        EXPECT_EQ(shown_text(text), text);
}

TEST(ShownText, LongTextsAreCutOnAGraphemeBoundary) {
    const int n = max_shown_length;
    const QString mark(QChar(0x0301));                           // COMBINING ACUTE ACCENT
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // a surrogate pair
    const QString marked = QStringLiteral("a") + times(mark, 200);
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"one unit too long", times(QStringLiteral("x"), n + 1), times(QStringLiteral("x"), n)},
        {"megabytes", times(QStringLiteral("code 1234 "), 800'000),
         times(QStringLiteral("code 1234 "), n / 10)},
        {"a surrogate pair across the limit", times(QStringLiteral("x"), n - 1) + emoji + "y",
         times(QStringLiteral("x"), n - 1)},
        {"a line break pair across the limit", times(QStringLiteral("x"), n - 1) + "\r\ny",
         times(QStringLiteral("x"), n - 1)},
        {"a mark across the limit", times(QStringLiteral("x"), n - 1) + "e" + mark + "y",
         times(QStringLiteral("x"), n - 1)},
        {"\"a\" with 200 marks, repeated", times(marked, 10'000), times(marked, n / marked.size())},
        // Nothing whole fits: the grapheme is cut between its code points.
        {"one grapheme longer than the limit", QStringLiteral("a") + times(mark, 2 * n),
         QStringLiteral("a") + times(mark, n - 1)},
    };
    for (const auto &[name, text, shown] : cases) {
        SCOPED_TRACE(name);
        const QString got = shown_text(text);
        EXPECT_EQ(got.size(), shown.size() + 1);
        EXPECT_TRUE(got == shown + ellipsis);
    }
}

} // namespace
