#include "ui/main/frmTraffic.h"

#include "link/Traffic.h"
#include "platform/ProgramDir.h"
#include "platform/Prompt.h"
#include "platform/widgets/Twips.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QStaticText>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int BytesShown = 24; // in the table; the detail pane has them all
constexpr int QuickRefreshMs = 200;
constexpr int FloodRefreshMs = 1000;
constexpr int FloodRows = 20; // rows per quick refresh beyond which it slows down
const QColor FailedBackground(255, 214, 214);
const QColor LateBackground(255, 236, 200);
const QColor EventForeground(90, 90, 90);

// Paints its rows itself, from a cache of laid-out texts, without the
// style's work per cell. The poller's exchanges repeat the same few texts,
// so a view that follows them draws without laying out a glyph, and an
// open view costs the poller next to nothing.
class TrafficTable : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent *e) override {
        QPainter p(viewport());
        const QRect area = e->rect();
        const QPalette &pal = palette();
        p.fillRect(area, pal.color(QPalette::Base));
        QAbstractItemModel *m = model();
        const int rows = m ? m->rowCount() : 0;
        if (rows == 0) return;
        const int first = std::max(0, rowAt(area.top()));
        int last = rowAt(area.bottom());
        if (last < 0) last = rows - 1;
        const QItemSelectionModel *sel = selectionModel();
        const int columns = m->columnCount();
        for (int row = first; row <= last; ++row) {
            const QRect band(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
            const bool selected = sel && sel->isRowSelected(row, {});
            const QModelIndex lead = m->index(row, 0);
            if (selected) {
                p.fillRect(band, pal.color(QPalette::Highlight));
            } else if (const QVariant bg = lead.data(Qt::BackgroundRole); bg.isValid()) {
                p.fillRect(band, bg.value<QColor>());
            }
            const QVariant fg = lead.data(Qt::ForegroundRole);
            p.setPen(selected       ? pal.color(QPalette::HighlightedText)
                     : fg.isValid() ? fg.value<QColor>()
                                    : pal.color(QPalette::Text));
            for (int col = 0; col < columns; ++col) {
                const QRect cell(columnViewportPosition(col), band.top(), columnWidth(col),
                                 band.height());
                if (cell.right() < area.left() || cell.left() > area.right()) continue;
                DrawCell(p, cell, m->index(row, col));
            }
        }
    }

private:
    void DrawCell(QPainter &p, const QRect &cell, const QModelIndex &index) {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) return;
        const bool fixed = index.column() == TrafficModel::ColBytes;
        QHash<QString, QStaticText> &cache = fixed ? fixedCache : textCache;
        if (cache.size() > 4096) cache.clear();
        auto it = cache.find(text);
        if (it == cache.end()) {
            QStaticText st(text);
            st.setTextFormat(Qt::PlainText);
            st.prepare(QTransform(), fixed ? fixedFont : font());
            it = cache.insert(text, st);
        }
        const QRect r = cell.adjusted(Margin, 0, -Margin, 0);
        p.save();
        p.setFont(fixed ? fixedFont : font());
        p.setClipRect(r);
        const QSizeF size = it->size();
        const bool right = index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
        const qreal x = right ? r.right() + 1 - size.width() : r.left();
        p.drawStaticText(QPointF(x, r.top() + (r.height() - size.height()) / 2), *it);
        p.restore();
    }

    static constexpr int Margin = 4;
    QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QHash<QString, QStaticText> textCache;
    QHash<QString, QStaticText> fixedCache;
};

} // namespace

// ---------------------------------------------------------------- model

TrafficModel::TrafficModel(TrafficLog &log, QObject *parent)
    : QAbstractTableModel(parent), log(log) {
    Rebuild();
}

int TrafficModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const TrafficRecord *TrafficModel::BySeq(uint64_t seq) const {
    if (log.Size() == 0) return nullptr;
    const uint64_t first = log.At(0).Seq;
    if (seq < first || seq - first >= uint64_t(log.Size())) return nullptr;
    return &log.At(int(seq - first));
}

const TrafficRecord *TrafficModel::Record(int row) const {
    if (row < 0 || row >= int(rows.size())) return nullptr;
    return BySeq(rows[row]);
}

bool TrafficModel::Shown(const TrafficRecord &r) const {
    return !(hidePoller && r.Origin == RequestOrigin::Poller && !TrafficFailed(r));
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const {
    const TrafficRecord *r = Record(index.row());
    if (!r) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case ColTime:
            return QVariant::fromValue<qlonglong>(r->SinceOpenMs);
        case ColDir:
            return TrafficDirectionText(*r);
        case ColPort:
            return r->Port;
        case ColLength:
            return r->Kind == TrafficKind::Event || r->Kind == TrafficKind::NoReply
                       ? QVariant()
                       : QVariant(int(r->Bytes.size()));
        case ColName:
            return TrafficNameText(*r);
        case ColOutcome:
            return TrafficOutcomeText(*r);
        case ColBytes: {
            QString hex = QString::fromLatin1(r->Bytes.left(BytesShown).toHex(' ').toUpper());
            if (r->Bytes.size() > BytesShown) hex += QStringLiteral(" ...");
            return hex;
        }
        default:
            return {};
        }
    }
    if (role == Qt::BackgroundRole) {
        if (r->Outcome == TrafficOutcome::Late) return LateBackground;
        if (TrafficFailed(*r)) return FailedBackground;
        return {};
    }
    if (role == Qt::ForegroundRole && r->Kind == TrafficKind::Event) return EventForeground;
    if (role == Qt::TextAlignmentRole &&
        (index.column() == ColTime || index.column() == ColPort || index.column() == ColLength))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole && index.column() == ColBytes)
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char *const names[ColumnCount] = {"Time (ms)", "Dir",     "Port", "Length",
                                                   "Request",   "Outcome", "Bytes"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void TrafficModel::SetHidePoller(bool hide) {
    if (hide == hidePoller) return;
    hidePoller = hide;
    Rebuild();
}

void TrafficModel::Rebuild() {
    beginResetModel();
    rows.clear();
    for (int i = 0; i < log.Size(); ++i)
        if (Shown(log.At(i))) rows.push_back(log.At(i).Seq);
    lastSeen = log.Size() ? log.At(log.Size() - 1).Seq : lastSeen;
    endResetModel();
}

int TrafficModel::Sync() {
    // Records that fell off the front of the log.
    const uint64_t first = log.Size() ? log.At(0).Seq : UINT64_MAX;
    int gone = 0;
    while (gone < int(rows.size()) && rows[gone] < first)
        ++gone;
    if (gone) {
        beginRemoveRows({}, 0, gone - 1);
        rows.erase(rows.begin(), rows.begin() + gone);
        endRemoveRows();
    }
    if (log.Size() == 0) return 0;
    std::vector<uint64_t> added;
    for (int i = log.Size() - 1; i >= 0 && log.At(i).Seq > lastSeen; --i)
        if (Shown(log.At(i))) added.push_back(log.At(i).Seq);
    lastSeen = log.At(log.Size() - 1).Seq;
    if (added.empty()) return 0;
    const int at = int(rows.size());
    beginInsertRows({}, at, at + int(added.size()) - 1);
    rows.insert(rows.end(), added.rbegin(), added.rend());
    endInsertRows();
    return int(added.size());
}

// ---------------------------------------------------------------- window

frmTraffic::frmTraffic(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName("frmTraffic");
    setWindowTitle("Traffic");
    setAttribute(Qt::WA_DeleteOnClose);

    model = new TrafficModel(TheTraffic(), this);

    chkHidePoller = new QCheckBox("&Hide poller reads", this);
    chkHidePoller->setObjectName("ChkHidePoller");
    cmdPause = new QPushButton(TheTraffic().Paused() ? "&Resume" : "&Pause", this);
    cmdPause->setObjectName("CmdPause");
    cmdClear = new QPushButton("&Clear", this);
    cmdClear->setObjectName("CmdClear");
    cmdSave = new QPushButton("&Save...", this);
    cmdSave->setObjectName("CmdSave");
    lblCount = new QLabel(this);
    lblCount->setObjectName("LblCount");

    table = new TrafficTable(this);
    table->setObjectName("GridTraffic");
    table->setAccessibleName("Exchanges");
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Rows of one fixed height: the header never measures 10,000 of them.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    QHeaderView *h = table->horizontalHeader();
    h->setStretchLastSection(true);
    const int em = table->fontMetrics().horizontalAdvance(QLatin1Char('M'));
    table->setColumnWidth(TrafficModel::ColTime, 7 * em);
    table->setColumnWidth(TrafficModel::ColDir, 3 * em);
    table->setColumnWidth(TrafficModel::ColPort, 4 * em);
    table->setColumnWidth(TrafficModel::ColLength, 5 * em);
    table->setColumnWidth(TrafficModel::ColName, 25 * em);
    table->setColumnWidth(TrafficModel::ColOutcome, 21 * em);

    detail = new QPlainTextEdit(this);
    detail->setObjectName("TxtDetail");
    detail->setAccessibleName("Exchange details");
    detail->setReadOnly(true);
    detail->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    detail->setPlaceholderText("Select an exchange to see all its bytes.");

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table);
    split->addWidget(detail);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);

    auto *bar = new QHBoxLayout;
    bar->addWidget(chkHidePoller);
    bar->addWidget(cmdPause);
    bar->addWidget(cmdClear);
    bar->addWidget(cmdSave);
    bar->addStretch(1);
    bar->addWidget(lblCount);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    connect(chkHidePoller, &QCheckBox::clicked, this, &frmTraffic::ChkHidePoller_Click);
    connect(cmdPause, &QPushButton::clicked, this, &frmTraffic::CmdPause_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmTraffic::CmdClear_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmTraffic::CmdSave_Click);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &frmTraffic::ShowDetail);

    // The poller adds records all the time: take them in batches, and while
    // they pour in, repaint once a second rather than five times.
    refresh = new QTimer(this);
    refresh->setSingleShot(true);
    refresh->setInterval(QuickRefreshMs);
    connect(&TheTraffic(), &TrafficLog::Appended, refresh, [this] {
        if (!refresh->isActive()) refresh->start();
    });
    connect(refresh, &QTimer::timeout, this, [this] {
        QScrollBar *v = table->verticalScrollBar();
        const bool atEnd = v->value() == v->maximum();
        const int added = model->Sync();
        if (atEnd && added) table->scrollToBottom();
        refresh->setInterval(added > FloodRows ? FloodRefreshMs : QuickRefreshMs);
        UpdateCount();
    });
    connect(&TheTraffic(), &TrafficLog::Cleared, this, [this] {
        model->Rebuild();
        detail->clear();
        UpdateCount();
    });

    resize(TwipsToPixelsX(13500), TwipsToPixelsY(8400));
    table->scrollToBottom();
    UpdateCount();
}

void frmTraffic::UpdateCount() {
    lblCount->setText(QStringLiteral("%1 shown, %2 recorded%3")
                          .arg(model->rowCount())
                          .arg(TheTraffic().Size())
                          .arg(TheTraffic().Paused() ? QStringLiteral(" (paused)") : QString()));
}

void frmTraffic::ShowDetail() {
    const TrafficRecord *r = model->Record(table->currentIndex().row());
    if (!r) {
        detail->clear();
        return;
    }
    detail->setPlainText(TrafficLine(*r));
}

void frmTraffic::ChkHidePoller_Click() {
    model->SetHidePoller(chkHidePoller->isChecked());
    table->scrollToBottom();
    UpdateCount();
}

void frmTraffic::CmdPause_Click() {
    TheTraffic().SetPaused(!TheTraffic().Paused());
    cmdPause->setText(TheTraffic().Paused() ? "&Resume" : "&Pause");
    UpdateCount();
}

void frmTraffic::CmdClear_Click() {
    TheTraffic().Clear();
}

void frmTraffic::CmdSave_Click() {
    const QString path = UserPrompt().SaveFile(
        {"Save Traffic", "Text Files (*.txt)|*.txt", ProgramDir(), "traffic.txt"});
    if (path.isEmpty()) return;
    model->Sync();
    QString text =
        QStringLiteral("GX-4120 Utility traffic, saved %1\n%2 exchanges%3\n\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
            .arg(model->rowCount())
            .arg(model->HidePoller() ? QStringLiteral(" (poller reads hidden)") : QString());
    for (int i = 0; i < model->rowCount(); ++i)
        if (const TrafficRecord *r = model->Record(i)) text += TrafficLine(*r) + QLatin1Char('\n');
    // Written beside and put in place whole: an old file is never left half
    // overwritten.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0 ||
        !file.commit()) {
        UserPrompt().MsgBox(QStringLiteral("Can't save the traffic to %1.").arg(path), "Error",
                            MsgIcon::Error);
    }
}
