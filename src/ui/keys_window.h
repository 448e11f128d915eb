#pragma once

#include <QDialog>

namespace veltra::ui {

/// "View / Keys" (F1): every key of the main window in one table, beside it;
/// one at a time.
class KeysWindow : public QDialog {
    Q_OBJECT

public:
    explicit KeysWindow(QWidget* parent);

    /// Shows the keys window of @p window, made when first asked for.
    static void showFor(QWidget* window);
};

} // namespace veltra::ui
