// An arbitrary picture into the screenshot's reduction: the crop's size, at
// most 256 colours, and the background grey the one transparent colour.

#include "require.h"

#include "export/screenshot.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra;
    if (size < 2)
        return 0;
    // The picture lies inside the crop, so that every one of its pixels counts.
    const int width = 1 + data[0] % 200;
    const int height = 1 + data[1] % 200;
    QImage window(kScreenshotCrop.right() + 1, kScreenshotCrop.bottom() + 1, QImage::Format_RGB32);
    window.fill(kScreenshotBackground);
    std::size_t at = 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb colour = kScreenshotBackground;
            if (at + 1 < size) {
                // A byte pair picks one of a few hundred colours, the grey among them.
                const int pick = (data[at] << 8 | data[at + 1]) % 600;
                colour = pick == 0 ? kScreenshotBackground : qRgb(pick % 256, (pick * 7) % 256, (pick * 13) % 256);
                at += 2;
            }
            window.setPixel(kScreenshotCrop.left() + x, kScreenshotCrop.top() + y, colour);
        }
    }

    const QImage reduced = reduceScreenshot(window);
    require(reduced.size() == kScreenshotCrop.size());
    require(reduced.format() == QImage::Format_Indexed8);
    const QList<QRgb> palette = reduced.colorTable();
    require(!palette.isEmpty() && palette.size() <= 256);
    for (qsizetype i = 0; i < palette.size(); ++i) {
        const bool background = (palette[i] & 0x00FFFFFFu) == (kScreenshotBackground & 0x00FFFFFFu);
        require(qAlpha(palette[i]) == (i == 0 ? 0 : 255));
        require(i == 0 ? background : !background);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool grey = window.pixel(kScreenshotCrop.left() + x, kScreenshotCrop.top() + y) == kScreenshotBackground;
            require((reduced.pixelIndex(x, y) == 0) == grey);
        }
    return 0;
}
