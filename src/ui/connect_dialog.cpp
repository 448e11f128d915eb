#include "connect_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace veltra::ui {

ConnectDialog::ConnectDialog(const ServerAddress& server, bool record, QWidget* parent)
    : QDialog(parent), m_host(new QLineEdit(QString::fromStdString(server.host))), m_port(new QSpinBox),
      m_record(new QCheckBox(QStringLiteral("Record the pass")))
{
    setObjectName(QStringLiteral("ConnectDialog"));
    setWindowTitle(QStringLiteral("Connect to KISS Server"));
    m_host->setObjectName(QStringLiteral("ConnectHost"));
    m_port->setObjectName(QStringLiteral("ConnectPort"));
    m_port->setRange(1, 65535);
    m_port->setValue(server.port);
    m_record->setObjectName(QStringLiteral("ConnectRecord"));
    m_record->setChecked(record);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Connect"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_host, &QLineEdit::textChanged, this, [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_host->text().trimmed().isEmpty());
    });

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Host:"), m_host);
    form->addRow(QStringLiteral("Port:"), m_port);
    form->addRow(m_record);
    form->addRow(buttons);
    setMinimumWidth(320);
}

std::optional<ServerAddress> ConnectDialog::server() const
{
    const QString host = m_host->text().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    return ServerAddress{host.toStdString(), static_cast<std::uint16_t>(m_port->value())};
}

bool ConnectDialog::record() const
{
    return m_record->isChecked();
}

} // namespace veltra::ui
