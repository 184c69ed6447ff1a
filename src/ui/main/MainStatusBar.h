#pragma once
// StatusBar1: six sunken panels laid side by side at their twips widths,
// panel 2 taking the room that is left and hosting ProgressBar1. Panels 5
// and 6 keep the time and date themselves. Between panels 4 and 5 the bus
// load panel, when it has a text. In a narrow window panel 2 gives way
// first, then the bus load panel (whole or not at all), then panels 4, 3
// and 1, so the time and date stay whole.

#include <QStatusBar>

class QLabel;
class QProgressBar;
class QTimer;

class MainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int PanelCount = 6;

    explicit MainStatusBar(QWidget *parent = nullptr);

    // Panels are numbered 1..6; other numbers are ignored / give "".
    void SetPanelText(int panel, const QString &text);
    QString PanelText(int panel) const;
    QLabel *Panel(int panel) const;
    // Width of the panel in twips before it is cut off, as laid out.
    int PanelWidthTwips(int panel) const;

    QProgressBar *ProgressBar1() const { return progress; }

    // "Bus load 23 %" with its explanation; an empty text hides the panel.
    void SetBusLoad(const QString &text, const QString &toolTip);
    QLabel *BusLoadPanel() const { return busLoad; }

    // Refreshes panels 5 and 6 now.
    void RefreshClock();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void LayoutPanels();
    int BarHeight() const;

    int BusLoadWidth() const;

    QLabel *panels[PanelCount] = {};
    QLabel *busLoad = nullptr;
    QProgressBar *progress = nullptr;
    QTimer *clock = nullptr;
    int laidOutFontHeight = -1; // the font the bar last laid itself out for
};
