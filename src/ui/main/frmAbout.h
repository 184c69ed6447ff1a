#pragma once
// The About box: the program's name and version and the versions of the
// gateway's firmware and libraries as last read from the gateway or a file.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class frmAbout : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *mainWindow);

    // The program's own version, as the build defines it ("v1.0").
    static QString ProgramVersion();

    static constexpr int VersionFields = 6;
    QLineEdit *Text1[VersionFields] = {};
    QLabel *LblVersion = nullptr;
    QPushButton *Command1 = nullptr;

public slots:
    void Command1_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    bool loaded = false;
};
