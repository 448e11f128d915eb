/*
 * Asks for a server and whether to record, and lets Connect close the dialog just when the entry
 * parses as a server address. The two text fields are merged into one string for
 * parseServerAddress(), which accept() uses as its check; a refusal shows the reason in a label
 * that is hidden until then. server() parses the fields anew on each call, so it gives what they
 * hold at that time.
 */
#include "connect_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace veltra::ui {

ConnectDialog::ConnectDialog(const ServerAddress& server, bool record, QWidget* parent)
    : QDialog(parent), m_host(new QLineEdit(QString::fromStdString(server.host))),
      m_port(new QLineEdit(QString::number(server.port))), m_record(new QCheckBox(QStringLiteral("Record the pass"))),
      m_problem(new QLabel)
{
    setObjectName(QStringLiteral("ConnectDialog"));
    setWindowTitle(QStringLiteral("Connect to KISS Server"));
    m_host->setObjectName(QStringLiteral("ConnectHost"));
    m_port->setObjectName(QStringLiteral("ConnectPort"));
    m_record->setObjectName(QStringLiteral("ConnectRecord"));
    m_record->setChecked(record);
    m_problem->setObjectName(QStringLiteral("ConnectProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: rgb(180, 0, 0)"));
    m_problem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Connect"));
    // accept() is virtual, so this reaches the override below with its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_host, &QLineEdit::textChanged, this, [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_host->text().trimmed().isEmpty());
    });

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Host:"), m_host);
    form->addRow(QStringLiteral("Port:"), m_port);
    form->addRow(m_record);
    form->addRow(m_problem);
    form->addRow(buttons);
    setMinimumWidth(320);
}

std::optional<ServerAddress> ConnectDialog::server(std::string* error) const
{
    const QString host = m_host->text().trimmed();
    const QString port = m_port->text().trimmed();
    // The host field may hold a whole address ("host:port", "[::1]:8001"):
    // then the port field is not asked.
    const bool bracketed = host.startsWith(QLatin1Char('['));
    // Without brackets, one colon means "host:port", while two or more are taken for a bare IPv6
    // address such as "::1". With brackets, a port shows by "]:".
    const bool carriesPort = bracketed ? host.contains(QStringLiteral("]:")) : host.count(QLatin1Char(':')) == 1;
    QString text = host;
    if (!carriesPort && !port.isEmpty()) {
        // A bare IPv6 address needs brackets to set its colons apart from the port's: "::1" and
        // "8001" give "[::1]:8001", while "localhost" gives "localhost:8001".
        const bool bareV6 = !bracketed && host.contains(QLatin1Char(':'));
        text = (bareV6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') + port;
    }
    return parseServerAddress(text.toStdString(), error);
}

bool ConnectDialog::record() const
{
    return m_record->isChecked();
}

void ConnectDialog::accept()
{
    std::string error;
    if (!server(&error)) {
        m_problem->setText(QString::fromStdString(error));
        m_problem->show();
        return;
    }
    QDialog::accept();
}

} // namespace veltra::ui
