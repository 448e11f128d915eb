#include "screenshot_taker.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>

namespace veltra::ui {

namespace {
// Past so many BMPs of one name something else is wrong.
constexpr int kMostBmpNames = 1000;
} // namespace

ScreenshotTaker::ScreenshotTaker(const ScreenshotForm& form, QObject* parent) : QObject(parent), m_form(form) {}

void ScreenshotTaker::stop(StopDeadline deadline)
{
    m_waiting.clear();
    m_conversion.stop(deadline);
}

void ScreenshotTaker::convertNext()
{
    if (m_waiting.empty() || m_conversion.isRunning())
        return;
    Shot shot = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_conversion.start(
        [shot = std::move(shot), form = m_form](const BackgroundWork<Conversion>::Run&) {
            QString error = convertScreenshot(shot.image, shot.pngPath, shot.bmpPath, form);
            if (!error.isEmpty() && QFileInfo::exists(shot.bmpPath))
                error += QStringLiteral("; the shot stays in ") + shot.bmpPath;
            return Conversion{shot.pngPath, error};
        },
        [this](std::optional<Conversion> outcome) {
            if (outcome && !outcome->error.isEmpty())
                emit conversionFailed(outcome->error);
            else if (outcome)
                emit converted(outcome->pngPath);
            convertNext();
        });
}

QImage ScreenshotTaker::inPoints(QImage picture)
{
    // On a scaled display the picture has more pixels than the layout has
    // points; the shot keeps the layout's own size, as the crop expects.
    QImage shot = std::move(picture);
    const QSize points = shot.deviceIndependentSize().toSize();
    if (shot.size() != points)
        shot = shot.scaled(points, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shot.setDevicePixelRatio(1);
    return shot;
}

QString ScreenshotTaker::save(const QImage& shot, const QString& pngPath)
{
    // The full picture is on disk at once, so that a shot survives an exit
    // before its reduction; the PNG then takes its place.
    // It takes a name that no file has: a picture of the user's beside the
    // chosen PNG, or the BMP of a shot still being reduced, stays untouched.
    QString bmpPath = screenshotBmpPath(pngPath);
    const QString stem = bmpPath.chopped(4);
    QFile file;
    for (int n = 2;; ++n) {
        file.setFileName(bmpPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        const QFileInfo taken(bmpPath);
        if ((!taken.exists() && !taken.isSymLink()) || n > kMostBmpNames)
            return pngPath + QStringLiteral(" could not be saved: ") + file.errorString();
        bmpPath = stem + QStringLiteral("-%1.bmp").arg(n);
    }
    // Formed in memory first: a writer that meets a full disk says only "Unknown error".
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    const bool formed = writer.write(shot);
    // A write cut short by a full disk gives its reason only when the rest is tried.
    qsizetype done = 0;
    for (qint64 wrote = 0; formed && done < bytes.size() && wrote >= 0; done += std::max<qint64>(wrote, 0))
        wrote = file.write(bytes.constData() + done, bytes.size() - done);
    const bool written = formed && done == bytes.size();
    const QString reason = formed ? file.errorString() : writer.errorString();
    file.close();
    if (!written) {
        QFile::remove(bmpPath); // half a picture is no shot
        return pngPath + QStringLiteral(" could not be saved: ") + reason;
    }

    // The reduction takes a moment; the window does not wait for it.
    m_waiting.push_back({shot, pngPath, bmpPath});
    convertNext();
    return QStringLiteral("Writing ") + pngPath;
}

} // namespace veltra::ui
