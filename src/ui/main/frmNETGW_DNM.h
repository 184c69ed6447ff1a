#pragma once
// Main window (placeholder until the full window lands).

#include <QMainWindow>

class frmNETGW_DNM : public QMainWindow {
    Q_OBJECT
public:
    explicit frmNETGW_DNM(QWidget *parent = nullptr);
};
