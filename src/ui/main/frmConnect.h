#pragma once
// The Connect dialog: gateway address and time-out, then the connection
// sequence (version texts on port 10000, gateway link on port 502, upload).

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class frmConnect : public QWidget {
    Q_OBJECT
public:
    // The gateway's usual factory address.
    static constexpr const char *DefaultAddress = "192.168.255.1";

    explicit frmConnect(QWidget *mainWindow);

    QLineEdit *Text1 = nullptr; // IP
    QLineEdit *Text2 = nullptr; // Port, shown only
    QLineEdit *Text3 = nullptr; // Timeout in ms
    QPushButton *Command1 = nullptr;

public slots:
    void Command1_Click();

signals:
    // The dialog closes: connected, given up, or closed by a disconnect.
    void Closing();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Fail();
    void SetMenuEnabled(const char *name, bool on);

    QWidget *mainWindow;
    bool loaded = false;
};
