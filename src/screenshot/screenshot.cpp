/*
 * Reduces a window picture to at most 256 colours with one transparent entry, saves it as PNG and
 * derives the paths of the PNG and its BMP. convertScreenshot() writes what reduceScreenshot()
 * returns and removes the BMP only once the PNG is in place, so a failed write leaves the BMP
 * there.
 */
#include "screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace veltra {

namespace {

// As many as a uchar index can tell apart, 0 to 255.
constexpr int kMaxColours = 256;

// The squared distance, enough for comparing; its largest value, 3 * 255 * 255 = 195075, fits an
// int.
int distance(QRgb a, QRgb b)
{
    const int red = qRed(a) - qRed(b);
    const int green = qGreen(a) - qGreen(b);
    const int blue = qBlue(a) - qBlue(b);
    return red * red + green * green + blue * blue;
}

// The file name without its last extension; a name without one stays whole.
QString withoutSuffix(const QFileInfo& info)
{
    return info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
}

QString replaceSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    return info.dir().filePath(withoutSuffix(info) + suffix);
}

} // namespace

QString screenshotName(const QString& imageDir, const QString& logFile)
{
    const QString name = logFile.isEmpty() ? QString() : withoutSuffix(QFileInfo(logFile));
    // The directory is joined as it stands and must bring its own separator: "shots/" and
    // "pass.log" give "shots/veltra_pass.png".
    return imageDir + QStringLiteral("veltra_") + name + QStringLiteral(".png");
}

QString screenshotBmpPath(const QString& pngPath)
{
    const QString bmp = replaceSuffix(pngPath, QStringLiteral(".bmp"));
    // The two paths must differ, or removing the BMP would delete the picture just written:
    // "shots/a.BMP" gives "shots/a.BMP.bmp".
    return bmp.compare(pngPath, Qt::CaseInsensitive) == 0 ? pngPath + QStringLiteral(".bmp") : bmp;
}

// A screenshot is mostly flat colours: the background is kept exact as the one
// transparent entry, the 255 most frequent other colours are kept exact, and
// every rarer colour (anti-aliased edges) takes its nearest kept neighbour.
QImage reduceScreenshot(const QImage& window, const ScreenshotForm& form)
{
    // Alpha is forced to opaque here and for each pixel, so that equal colours compare equal as
    // keys.
    const QRgb background = form.transparent | 0xFF000000u;
    const QImage picture = window.copy(form.crop).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qsizetype> frequency;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            ++frequency[line[x] | 0xFF000000u];
    }
    // The background has entry 0 already and must not take a second one.
    frequency.remove(background);
    std::vector<std::pair<qsizetype, QRgb>> byFrequency;
    byFrequency.reserve(static_cast<std::size_t>(frequency.size()));
    for (auto it = frequency.cbegin(); it != frequency.cend(); ++it)
        byFrequency.emplace_back(it.value(), it.key());
    // Equal counts are ordered by colour, as the hash's own order is not fixed; the same picture
    // thus gets the same palette.
    std::sort(byFrequency.begin(), byFrequency.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });

    QList<QRgb> palette{qRgba(qRed(background), qGreen(background), qBlue(background), 0)};
    QHash<QRgb, uchar> indexOf{{background, 0}};
    for (const auto& entry : byFrequency) {
        // Of 300 other colours 255 are kept, and the remaining 45 are matched below.
        if (palette.size() == kMaxColours)
            break;
        indexOf.insert(entry.second, static_cast<uchar>(palette.size()));
        palette.append(entry.second);
    }

    QImage reduced(picture.size(), QImage::Format_Indexed8);
    reduced.setColorTable(palette);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* target = reduced.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb colour = source[x] | 0xFF000000u;
            auto found = indexOf.constFind(colour);
            if (found == indexOf.constEnd()) {
                // Nearest opaque entry; the transparent one only ever stands for itself.
                int best = 1;
                // On a tie the lower index stays, which is the more frequent colour.
                for (int i = 2; i < palette.size(); ++i)
                    if (distance(palette[i], colour) < distance(palette[best], colour))
                        best = i;
                // The match is remembered, so each rare colour is searched for only once.
                found = indexOf.insert(colour, static_cast<uchar>(palette.size() > 1 ? best : 0));
            }
            target[x] = found.value();
        }
    }
    return reduced;
}

QString convertScreenshot(const QImage& window, const QString& pngPath, const QString& bmpPath,
                          const ScreenshotForm& form)
{
    // Written aside and renamed into place: a viewer, or the next shot's PNG,
    // never meets half a picture.
    QSaveFile file(pngPath);
    QImageWriter writer(&file, "png");
    // The order matters: commit() renames the file into place and is reached only after a complete
    // write.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(reduceScreenshot(window, form)) || !file.commit()) {
        // The writer reports UnknownError until it fails itself; the reason then lies with the
        // file, in opening or committing it.
        const QString reason = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        return pngPath + QStringLiteral(" could not be written: ") + reason;
    }
    QFile::remove(bmpPath);
    return {};
}

} // namespace veltra
