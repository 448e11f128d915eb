#pragma once

#include <QWidget>

namespace veltra::ui {

/// "Info": title, call sign, version line and the program icon. One at a time,
/// beside the main window; it offers no actions.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

/// "Version 1.0.1    (29 January 2014)"
QString versionLine();

} // namespace veltra::ui
