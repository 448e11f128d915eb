#include "screenshot_taker.h"

#include <QImageWriter>

namespace veltra::ui {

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
        [shot = std::move(shot), form = m_form](const BackgroundWork<QString>::Run&) {
            return convertScreenshot(shot.image, shot.bmpPath, form);
        },
        [this](std::optional<QString> error) {
            if (error && !error->isEmpty())
                emit conversionFailed(*error);
            convertNext();
        });
}

QString ScreenshotTaker::take(QImage picture, const QString& bmpPath)
{
    // On a scaled display the picture has more pixels than the layout has
    // points; the shot keeps the layout's own size, as the crop expects.
    QImage shot = std::move(picture);
    const QSize points = shot.deviceIndependentSize().toSize();
    if (shot.size() != points)
        shot = shot.scaled(points, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shot.setDevicePixelRatio(1);
    QImageWriter writer(bmpPath, "bmp");
    if (!writer.write(shot))
        return bmpPath + QStringLiteral(" could not be saved: ") + writer.errorString();

    // The reduction takes a moment; the window does not wait for it.
    m_waiting.push_back({shot, bmpPath});
    convertNext();
    return bmpPath + QStringLiteral(" saved");
}

} // namespace veltra::ui
