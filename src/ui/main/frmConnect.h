#pragma once
// The Connect dialog: gateway address and time-out, then the connection
// sequence (version texts on port 10000, gateway link on port 502, upload).

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class frmConnect : public QWidget {
    Q_OBJECT
public:
    // The gateway's usual factory address.
    static constexpr const char *DefaultAddress = "192.168.255.1";
    // Where the last address that connected is kept for the user.
    static constexpr const char *LastAddressKey = "Connect/LastAddress";

    explicit frmConnect(QWidget *mainWindow);

    // Puts an address in the box, for the next attempt.
    void SetAddress(const QString &address);
    // The address a connection is being made to; "" when none is.
    QString AttemptAddress() const { return attempting ? attemptAddress : QString(); }

    QLineEdit *Text1 = nullptr; // IP
    QLineEdit *Text2 = nullptr; // Port, shown only
    QLineEdit *Text3 = nullptr; // Timeout in ms
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr; // Cancel
    QLabel *LblBusy = nullptr;
    QProgressBar *BusyBar = nullptr;

public slots:
    void Command1_Click();
    // Closes the dialog, or ends the attempt under way.
    void Command2_Click();

signals:
    // The dialog closes: connected, given up, or closed by a disconnect.
    void Closing();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Fail(const QString &why);
    void EndAttempt();
    void SetBusy(const QString &text);
    void SetMenuEnabled(const char *name, bool on);

    QWidget *mainWindow;
    bool loaded = false;
    bool attempting = false;
    bool cancelled = false;
    QString failure; // what a socket reported during the attempt
    QString attemptAddress;
};

// Why a connection to address could not be made, from the socket's error.
class QAbstractSocket;
QString ConnectFailureText(const QString &address, const QAbstractSocket &socket, quint16 port);
