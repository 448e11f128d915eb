#include "screenshot/screenshot.h"

#include <QSet>

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(ScreenshotName, ReplacesOnlyTheLogFilesExtension)
{
    const struct {
        const char* imageDir;
        const char* logFile;
        const char* name;
    } cases[] = {
        {"/home/ana/shots/", "/home/kss/logs/pass1.kss", "/home/ana/shots/veltra_pass1.png"},
        {"/srv/", "/data/PASS1.KSS", "/srv/veltra_PASS1.png"},
        {"/srv/", "/data/radio.logs/pass1", "/srv/veltra_pass1.png"},
        {"/srv/", "", "/srv/veltra_.png"},
        {"", "pass 1.kss", "veltra_pass 1.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenshotName(QString::fromUtf8(c.imageDir), QString::fromUtf8(c.logFile)).toStdString(), c.name);
}

TEST(ScreenshotBmpPath, StandsBesideThePngUnderANameOfItsOwn)
{
    const struct {
        const char* png;
        const char* bmp;
    } cases[] = {
        {"/srv/veltra_pass1.png", "/srv/veltra_pass1.bmp"},
        {"/srv/shot", "/srv/shot.bmp"},
        {"/srv/radio.logs/shot.PNG", "/srv/radio.logs/shot.bmp"},
        {"/srv/shot.bmp", "/srv/shot.bmp.bmp"}, // a PNG named .bmp must not be its own picture
        {"/srv/shot.BMP", "/srv/shot.BMP.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenshotBmpPath(QString::fromUtf8(c.png)).toStdString(), c.bmp);
}

TEST(ReduceScreenshot, CropsToAtMost256ColoursWithTheGreyTransparent)
{
    QImage window(817, 852, QImage::Format_RGB32);
    window.fill(QColor(240, 240, 240));
    for (int y = 100; y < 400; ++y)
        for (int x = 100; x < 700; ++x)
            window.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256)); // far more than 256 colours
    window.setPixel(5, 5, qRgb(255, 0, 0)); // outside the crop

    const QImage reduced = reduceScreenshot(window, {{1, 10, 814, 810}, qRgb(240, 240, 240)});
    EXPECT_EQ(reduced.size(), QSize(814, 810));
    EXPECT_EQ(reduced.format(), QImage::Format_Indexed8);
    EXPECT_LE(reduced.colorCount(), 256);
    EXPECT_EQ(qAlpha(reduced.pixel(0, 0)), 0) << "the background grey is transparent";
    EXPECT_EQ(qAlpha(reduced.pixel(300, 200)), 255);
    QSet<QRgb> transparent;
    for (const QRgb colour : reduced.colorTable())
        if (qAlpha(colour) == 0)
            transparent << colour;
    EXPECT_EQ(transparent.size(), 1) << "only the grey is transparent";
}

} // namespace
} // namespace veltra
