#pragma once
// Check Configuration: the findings of the configuration shown (online or
// offline), each with its severity, what it concerns, what is wrong and how
// to mend it, and the bus budget beneath. A double-click opens the window
// that mends the finding; the list follows the model when another window
// closes, and on Refresh.

#include "check/ConfigCheck.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class frmNETGW_DNM;

class frmCheckConfig : public QWidget {
    Q_OBJECT
public:
    explicit frmCheckConfig(frmNETGW_DNM *mainWindow);

    QTreeWidget *ListFindings = nullptr;
    QLabel *LblBudget = nullptr;
    QLabel *LblSummary = nullptr;
    QPushButton *CmdRefresh = nullptr;
    QPushButton *CmdClose = nullptr;

    // What the list shows now.
    const CheckResult &Result() const { return result; }
    // The child window's name of the window that mends a finding.
    static QString MendWindowChild(MendWindow w);

public slots:
    void CmdRefresh_Click();
    // Opens the window that mends the finding in that row.
    void OpenMend(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ListFindings_DblClick(QTreeWidgetItem *item);

    frmNETGW_DNM *mainWindow;
    CheckResult result;
};
