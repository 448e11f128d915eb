#pragma once

// "Connect to KISS Server...": host, port and whether to record the pass.

#include "live/kiss_tcp_client.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace veltra::ui {

class ConnectDialog : public QDialog {
    Q_OBJECT

public:
    ConnectDialog(const ServerAddress& server, bool record, QWidget* parent);

    /// The server as entered; nothing while the host is empty.
    std::optional<ServerAddress> server() const;
    bool record() const;

private:
    QLineEdit* m_host;
    QSpinBox* m_port;
    QCheckBox* m_record;
};

} // namespace veltra::ui
