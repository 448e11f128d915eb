// Messages fitted into the room of the status line: the paths found in them,
// and what gives way first when they are too long.

#include "ui/fit_text.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace veltra {
namespace {

using ui::TextSpan;

TEST(StatusText, FindsThePathsOfAMessage)
{
    // A span is a start and a length counted in QString characters from 0. In the first row "chart
    // written to " takes 17 characters and the path 19, hence {17, 19}.
    struct Case {
        const char* name;
        QString text;
        QStringList paths; // given by whoever shows the message; none: found in it
        QList<TextSpan> expected;
    };
    // Punctuation after a path stays out of its span: "/x/y.kss:" gives 8 characters without the
    // colon, and "/home/ana/passes/." gives 17, keeping the slash but not the full stop. In the
    // last row the text does hold "/a.kss", yet no span is expected: given paths replace the
    // search, and an empty one adds nothing.
    const std::vector<Case> cases{
        {"at the end", QStringLiteral("chart written to /home/ana/chart.png"), {}, {{17, 19}}},
        {"at the start", QStringLiteral("/a/b.kss written (2 records)"), {}, {{0, 8}}},
        {"before a colon", QStringLiteral("cannot record to /x/y.kss: No space left"), {}, {{17, 8}}},
        {"ending a sentence", QStringLiteral("nothing in /home/ana/passes/."), {}, {{11, 17}}},
        {"two", QStringLiteral("/a/1.kss and /b/2.kss"), {}, {{0, 8}, {13, 8}}},
        {"no path", QStringLiteral("Connected to localhost:8001"), {}, {}},
        {"a slash within a word", QStringLiteral("44.0 km/h, a/b"), {}, {}},
        {"given, with a space",
         QStringLiteral("recorded to /My Passes/v.kss; waiting"),
         {QStringLiteral("/My Passes/v.kss")},
         {{12, 16}}},
        {"given, but not in the text",
         QStringLiteral("recorded to /a.kss"),
         {QStringLiteral("/b.kss"), QString()},
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QList<TextSpan> found = ui::pathSpans(row.text, row.paths);
        // The sizes must match before the loop indexes both lists; a mismatch ends the whole test,
        // so later rows don't run.
        ASSERT_EQ(found.size(), row.expected.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].start, row.expected[i].start);
            EXPECT_EQ(found[i].length, row.expected[i].length);
        }
    }
}

TEST(StatusText, APathGivesUpItsMiddleBeforeTheMessageItsEnd)
{
    // Widths depend on the font of the machine, so each limit below is measured rather than
    // written as a pixel count.
    const QFontMetrics metrics(QApplication::font());
    // The 80 letters make the folder wide enough that losing half its width can be met inside the
    // path alone.
    const QString folder = QStringLiteral("/home/ana/") + QString(80, QLatin1Char('p')) + QLatin1Char('/');
    const QString path = folder + QStringLiteral("veltra_20260314_102105.kss");
    const QString text = QStringLiteral("Pass ended 10:21:05 UTC: 120 records, recorded to ") + path +
                         QStringLiteral("; waiting for the next pass");
    const QList<TextSpan> spans = ui::pathSpans(text, {path});
    const int whole = metrics.horizontalAdvance(text);
    const QString ellipsis(QChar(0x2026));

    // The limit equals the width of the text exactly, so this pins the boundary: nothing is cut at
    // equality.
    EXPECT_EQ(ui::elideMessage(text, spans, metrics, whole), text) << "what fits stays whole";

    const QString middle =
        ui::elideMessage(text, spans, metrics, whole - metrics.horizontalAdvance(folder) / 2);
    EXPECT_TRUE(middle.startsWith(QStringLiteral("Pass ended 10:21:05 UTC: 120 records, recorded to /home/")))
        << middle.toStdString();
    // The "p" before the slash shows that the cut fell inside the folder name and left the file
    // name whole.
    EXPECT_TRUE(middle.endsWith(QStringLiteral("p/veltra_20260314_102105.kss; waiting for the next pass")))
        << middle.toStdString();
    EXPECT_TRUE(middle.contains(ellipsis));
    EXPECT_LE(metrics.horizontalAdvance(middle), whole - metrics.horizontalAdvance(folder) / 2);

    // This is room for the first 23 characters only, less than the words ahead of the path, so
    // shortening the path can't be enough.
    const int narrow = metrics.horizontalAdvance(QStringLiteral("Pass ended 10:21:05 UTC"));
    const QString end = ui::elideMessage(text, spans, metrics, narrow);
    EXPECT_TRUE(end.endsWith(ellipsis)) << "no room for a path: the end gives way" << end.toStdString();
    // The ellipsis counts towards the width too.
    EXPECT_LE(metrics.horizontalAdvance(end), narrow);

    // With no spans there is no middle to give up, so the end goes; half the width still holds the
    // first 14 of 56 characters.
    const QString noPath = QStringLiteral("red: +Z Temp 0 44.0 deg C at 2026-03-14 10:21:05.123 UTC");
    const QString cut = ui::elideMessage(noPath, {}, metrics, metrics.horizontalAdvance(noPath) / 2);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("red: +Z Temp 0"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(ellipsis));
}

} // namespace
} // namespace veltra
