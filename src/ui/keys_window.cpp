/*
 * Fills a table with one row for each entry of kWindowKeys, over a note and a Close button.
 * showFor() is the way in: it looks for an open keys window among the children of the given window
 * and makes one only when there is none.
 */
#include "keys_window.h"

#include "window_keys.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace veltra::ui {

KeysWindow::KeysWindow(QWidget* parent) : QDialog(parent)
{
    // showFor() finds the window by this name, so the two strings must stay the same.
    setObjectName(QStringLiteral("KeysWindow"));
    setWindowTitle(QStringLiteral("Keys"));

    auto* table = new QTableWidget(static_cast<int>(kWindowKeys.size()), 2);
    table->setObjectName(QStringLiteral("KeysTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Does")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    for (int row = 0; row < table->rowCount(); ++row) {
        const WindowKey& key = kWindowKeys[static_cast<std::size_t>(row)];
        // The table holds keys in Qt's portable spelling; they are shown as the platform writes
        // them, so "Ctrl+S" appears with the Command sign on macOS.
        table->setItem(row, 0,
                       new QTableWidgetItem(QKeySequence(QLatin1String(key.keys), QKeySequence::PortableText)
                                                .toString(QKeySequence::NativeText)));
        table->setItem(row, 1, new QTableWidgetItem(QLatin1String(key.does)));
    }
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    table->horizontalHeader()->setStretchLastSection(true);

    auto* note = new QLabel(QLatin1String(kValueBoxKeys));
    note->setObjectName(QStringLiteral("KeysNote"));
    note->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // Tall enough to show every row without scrolling: 10 rows of 30, a header of 25 and a frame
    // of 1 give 325 + 2 = 327.
    const int rows = table->verticalHeader()->length() + table->horizontalHeader()->height();
    table->setMinimumHeight(rows + 2 * table->frameWidth());
    resize(table->horizontalHeader()->length() + 60, sizeHint().height());
}

void KeysWindow::showFor(QWidget* window)
{
    auto* keys = window->findChild<KeysWindow*>(QStringLiteral("KeysWindow"), Qt::FindDirectChildrenOnly);
    if (!keys) {
        keys = new KeysWindow(window);
        // Closing deletes the window, so the next call finds none and builds it anew.
        keys->setAttribute(Qt::WA_DeleteOnClose);
    }
    keys->show();
    keys->raise();
    keys->activateWindow();
}

} // namespace veltra::ui
