#pragma once
// The Device Table, and the grid window the three read-only tables share:
// one grid, AddressTableGrid, filled once when the window opens.

#include <QWidget>

class QTableWidget;
struct TableContent;

class TableWindow : public QWidget {
    Q_OBJECT
public:
    QTableWidget *AddressTableGrid = nullptr;

    // The grid as the tables number it: row 0 is the header row with the
    // column titles, data rows follow.
    QString TextMatrix(int row, int col) const;
    int Rows() const;
    int Cols() const;
    // A column's width in twips.
    int ColWidth(int col) const;

protected:
    TableWindow(QWidget *mainWindow, const char *name, const QString &title, int widthTwips);
    // Puts a table on the grid with drawing suspended meanwhile.
    void FillGrid(const TableContent &content);
    // Runs once, when the window is first shown.
    virtual void Form_Load() = 0;
    // Near the top left of the main window, where the designer put them.
    void PlaceAtDesignedPosition();
    void CentreOnScreen();

    void showEvent(QShowEvent *event) override;

    QWidget *mainWindow;

private:
    bool loaded = false;
};

class frmDeviceTable : public TableWindow {
    Q_OBJECT
public:
    explicit frmDeviceTable(QWidget *mainWindow);

protected:
    void Form_Load() override;
};
