#pragma once

// "Connect to KISS Server...": host, port and whether to record the pass.

#include "live/kiss_tcp_client.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace veltra::ui {

class ConnectDialog : public QDialog {
    Q_OBJECT

public:
    ConnectDialog(const ServerAddress& server, bool record, QWidget* parent);

    /// The server as entered: a host name or address, with or without
    /// brackets, or "host:port" in the host field; the port field otherwise,
    /// 8001 when empty. Nothing, with the reason in @p error, when it is no server.
    std::optional<ServerAddress> server(std::string* error = nullptr) const;
    bool record() const;

    /// Connect stays in the dialog, saying why, while the server is no server.
    void accept() override;

private:
    QLineEdit* m_host;
    QLineEdit* m_port;
    QCheckBox* m_record;
    QLabel* m_problem;
};

} // namespace veltra::ui
