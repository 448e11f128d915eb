// An arbitrary picture into the screenshot's reduction: the crop's size, at
// most 256 colours, and the background grey the one transparent colour.

#include "require.h"

#include "screenshot/screenshot.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace {
const veltra::ScreenshotForm kForm{{1, 10, 814, 810}, qRgb(240, 240, 240)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra;
    if (size < 2)
        return 0;
    // The picture lies inside the crop, so that every one of its pixels counts.
    const int width = 1 + data[0] % 200;
    const int height = 1 + data[1] % 200;
    QImage window(kForm.crop.right() + 1, kForm.crop.bottom() + 1, QImage::Format_RGB32);
    window.fill(kForm.transparent);
    std::size_t at = 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb colour = kForm.transparent;
            if (at + 1 < size) {
                // A byte pair picks one of a few hundred colours, the grey among them.
                const int pick = (data[at] << 8 | data[at + 1]) % 600;
                colour = pick == 0 ? kForm.transparent : qRgb(pick % 256, (pick * 7) % 256, (pick * 13) % 256);
                at += 2;
            }
            window.setPixel(kForm.crop.left() + x, kForm.crop.top() + y, colour);
        }
    }

    const QImage reduced = reduceScreenshot(window, kForm);
    require(reduced.size() == kForm.crop.size());
    require(reduced.format() == QImage::Format_Indexed8);
    const QList<QRgb> palette = reduced.colorTable();
    require(!palette.isEmpty() && palette.size() <= 256);
    for (qsizetype i = 0; i < palette.size(); ++i) {
        const bool background = (palette[i] & 0x00FFFFFFu) == (kForm.transparent & 0x00FFFFFFu);
        require(qAlpha(palette[i]) == (i == 0 ? 0 : 255));
        require(i == 0 ? background : !background);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool grey = window.pixel(kForm.crop.left() + x, kForm.crop.top() + y) == kForm.transparent;
            require((reduced.pixelIndex(x, y) == 0) == grey);
        }
    return 0;
}
