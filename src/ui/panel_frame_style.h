#pragma once

#include <QProxyStyle>

namespace veltra::ui {

/**
 * The window's style, except that a panel's frame is an outline only. The
 * usual frame lays a translucent shade over the panel, which turns the window's
 * grey (240, 240, 240) into (237, 237, 237): the screenshot's transparent grey
 * would then miss most of the panels.
 */
class PanelFrameStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace veltra::ui
