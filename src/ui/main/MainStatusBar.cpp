#include "ui/main/MainStatusBar.h"

#include "platform/widgets/Twips.h"

#include <QDate>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QSizeGrip>
#include <QTime>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int WidthTwips[MainStatusBar::PanelCount] = {2646, 9189, 1058, 2646, 2117, 2117};
constexpr int Gap = 2; // pixels between panels and at the edges
// When the bar is too narrow, panels give way in this order (0-based):
// the progress panel first, then time left, per cent and status text. The
// clock panels go last.
constexpr int GiveWayOrder[] = {1, 3, 2, 0};
// The bus load panel: wide enough for its longest text at this width, or
// at the font's own width where that is more.
constexpr int BusLoadTwips = 1560;
const char *const WidestBusLoad = "Bus load 888 %";
} // namespace

MainStatusBar::MainStatusBar(QWidget *parent) : QStatusBar(parent) {
    setObjectName("StatusBar1");
    for (int i = 0; i < PanelCount; ++i) {
        auto *l = new QLabel(this);
        l->setObjectName(QString("Panel%1").arg(i + 1));
        l->setProperty("Index", i + 1);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setTextFormat(Qt::PlainText); // gateway texts are shown as they are
        l->setIndent(4);
        const bool centred = i == 2 || i >= 4;
        l->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        panels[i] = l;
    }

    busLoad = new QLabel(this);
    busLoad->setObjectName("PanelBusLoad");
    busLoad->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    busLoad->setTextFormat(Qt::PlainText);
    busLoad->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    busLoad->setAccessibleName("Bus load estimate");
    busLoad->hide();

    progress = new QProgressBar(this);
    progress->setObjectName("ProgressBar1");
    progress->setTextVisible(false);
    // Flat and borderless over the sunken panel.
    progress->setStyleSheet("QProgressBar { border: none; background: transparent; }"
                            "QProgressBar::chunk { background-color: palette(highlight); }");
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->hide();

    // The panels make room for the size grip while it shows.
    if (auto *grip = findChild<QSizeGrip *>()) grip->installEventFilter(this);

    clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &MainStatusBar::RefreshClock);
    clock->start();
    RefreshClock();

    setFixedHeight(BarHeight());
}

void MainStatusBar::SetPanelText(int panel, const QString &text) {
    if (panel >= 1 && panel <= PanelCount) panels[panel - 1]->setText(text);
}

QString MainStatusBar::PanelText(int panel) const {
    return panel >= 1 && panel <= PanelCount ? panels[panel - 1]->text() : QString();
}

QLabel *MainStatusBar::Panel(int panel) const {
    return panel >= 1 && panel <= PanelCount ? panels[panel - 1] : nullptr;
}

void MainStatusBar::SetBusLoad(const QString &text, const QString &toolTip) {
    if (text == busLoad->text() && toolTip == busLoad->toolTip()) return;
    busLoad->setText(text);
    busLoad->setToolTip(toolTip);
    busLoad->setAccessibleDescription(toolTip);
    LayoutPanels();
}

int MainStatusBar::BusLoadWidth() const {
    const QMargins m = busLoad->contentsMargins();
    return std::max(TwipsToPixelsX(BusLoadTwips),
                    busLoad->fontMetrics().horizontalAdvance(QLatin1String(WidestBusLoad)) +
                        m.left() + m.right() + 2 * busLoad->indent() + 8);
}

int MainStatusBar::PanelWidthTwips(int panel) const {
    QLabel *l = Panel(panel);
    return l ? PixelsToTwipsX(l->width()) : 0;
}

void MainStatusBar::RefreshClock() {
    const QLocale locale;
    const QString time = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    const QString date = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    if (time == panels[4]->text() && date == panels[5]->text()) return;
    panels[4]->setText(time);
    panels[5]->setText(date);
    LayoutPanels();
}

bool MainStatusBar::event(QEvent *e) {
    // A panel's new text asks the bar for a new layout, and the bar answers
    // every such request by repainting itself whole: each second for the
    // clock while the poller runs. The panels are placed here, not by the
    // bar: place them, and let the panel that changed repaint itself. While
    // an operation shows its progress, and for what the bar's own layout
    // depends on, the font, the bar goes its usual way.
    if (e->type() == QEvent::LayoutRequest) {
        const int fontHeight = fontMetrics().height();
        if (fontHeight == laidOutFontHeight && !progress->isVisible()) {
            LayoutPanels();
            return true;
        }
        laidOutFontHeight = fontHeight;
    }
    return QStatusBar::event(e);
}

bool MainStatusBar::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) LayoutPanels();
    return QStatusBar::eventFilter(watched, event);
}

int MainStatusBar::BarHeight() const {
    return fontMetrics().height() + 12;
}

QSize MainStatusBar::sizeHint() const {
    return {TwipsToPixelsX(4000), BarHeight()};
}

// The panels are cut off rather than widening the window.
QSize MainStatusBar::minimumSizeHint() const {
    return {0, BarHeight()};
}

void MainStatusBar::resizeEvent(QResizeEvent *event) {
    QStatusBar::resizeEvent(event);
    LayoutPanels();
}

void MainStatusBar::showEvent(QShowEvent *event) {
    QStatusBar::showEvent(event);
    LayoutPanels();
}

void MainStatusBar::changeEvent(QEvent *event) {
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(BarHeight());
        LayoutPanels();
    }
}

void MainStatusBar::LayoutPanels() {
    int reserved = 0;
    if (auto *grip = findChild<QSizeGrip *>(); grip && grip->isVisibleTo(this))
        reserved = grip->width();

    int widths[PanelCount];
    for (int i = 0; i < PanelCount; ++i)
        widths[i] = TwipsToPixelsX(WidthTwips[i]);
    // A large font or a long date format widens the clock panels rather
    // than cutting their text.
    for (int i : {4, 5})
        widths[i] = std::max(widths[i], panels[i]->sizeHint().width());
    // And the progress texts, at their widest.
    auto fits = [this](int i, const QString &text) {
        const QLabel *l = panels[i];
        return l->fontMetrics().horizontalAdvance(text) + 2 * (l->frameWidth() + l->indent());
    };
    widths[0] = std::max(widths[0], fits(0, QStringLiteral("Status: Processing ...")));
    widths[2] = std::max(widths[2], fits(2, QStringLiteral("100%")));
    widths[3] = std::max(widths[3], fits(3, QStringLiteral("TimeLeft 00:00")));

    // Panel 2 springs to fill the bar. Short of room it shrinks first, even
    // below its usual minimum; then the bus load panel goes whole; then
    // panel 2 keeps the width of the per cent beside it for as long as the
    // status text can give up what a large font added to it; then panel 2
    // goes, then the others in turn.
    const int room = width() - reserved - Gap * (PanelCount + 1);
    widths[1] = 0;
    int spring = room;
    for (int w : widths)
        spring -= w;
    int busWidth = busLoad->text().isEmpty() ? 0 : BusLoadWidth();
    if (busWidth > 0 && busWidth + Gap > spring) busWidth = 0;
    if (busWidth > 0) spring -= busWidth + Gap;
    const int barKeeps = fits(2, QStringLiteral("100%"));
    const int statusAdded = widths[0] - TwipsToPixelsX(WidthTwips[0]);
    if (spring < barKeeps && statusAdded > 0) {
        const int cut = std::min(statusAdded, barKeeps - spring);
        widths[0] -= cut;
        spring += cut;
    }
    widths[1] = std::max(0, spring);
    int excess = -spring;
    for (int i : GiveWayOrder) {
        if (excess <= 0) break;
        const int cut = std::min(excess, widths[i]);
        widths[i] -= cut;
        excess -= cut;
    }

    const int top = Gap;
    const int h = height() - Gap - 1;
    int x = Gap;
    for (int i = 0; i < PanelCount; ++i) {
        if (i == 4) {
            busLoad->setVisible(busWidth > 0);
            busLoad->setGeometry(x, top, busWidth, h);
            if (busWidth > 0) x += busWidth + Gap;
        }
        // A panel with no room left goes, gap and all.
        panels[i]->setVisible(widths[i] > 0);
        panels[i]->setGeometry(x, top, widths[i], h);
        if (widths[i] > 0) x += widths[i] + Gap;
    }

    // ProgressBar1 inside panel 2, as far in as the panel's frame.
    const QRect p2 = panels[1]->geometry();
    progress->setGeometry(p2.left() + TwipsToPixelsX(25), TwipsToPixelsY(45),
                          std::max(0, p2.width() - TwipsToPixelsX(45)),
                          height() - TwipsToPixelsY(75));
    progress->raise();
}
