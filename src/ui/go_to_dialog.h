#pragma once

// "View / Go to..." (Ctrl+G): a record number or a UTC time, and the record it leads to.

#include "decoder/go_to_target.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;

namespace veltra::ui {

class GoToDialog : public QDialog {
    Q_OBJECT

public:
    /// @p range says what there is to go to; @p find answers what was typed.
    GoToDialog(const QString& range, std::function<GoToAnswer(const QString&)> find, QWidget* parent);

    /// The record that Go to led to; 0 until it was accepted.
    std::size_t record() const { return m_record; }

    /// Go to stays in the dialog, saying why, while what is typed leads to no record.
    void accept() override;

private:
    std::function<GoToAnswer(const QString&)> m_find;
    QLineEdit* m_text;
    QLabel* m_problem;
    std::size_t m_record = 0;
};

} // namespace veltra::ui
