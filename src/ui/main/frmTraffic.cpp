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
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int BytesShown = 24; // in the table; the detail pane has them all
const QColor FailedBackground(255, 214, 214);
const QColor LateBackground(255, 236, 200);
const QColor EventForeground(90, 90, 90);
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

void TrafficModel::Sync() {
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
    if (log.Size() == 0) return;
    std::vector<uint64_t> added;
    for (int i = log.Size() - 1; i >= 0 && log.At(i).Seq > lastSeen; --i)
        if (Shown(log.At(i))) added.push_back(log.At(i).Seq);
    lastSeen = log.At(log.Size() - 1).Seq;
    if (added.empty()) return;
    const int at = int(rows.size());
    beginInsertRows({}, at, at + int(added.size()) - 1);
    rows.insert(rows.end(), added.rbegin(), added.rend());
    endInsertRows();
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

    table = new QTableView(this);
    table->setObjectName("GridTraffic");
    table->setAccessibleName("Exchanges");
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setWordWrap(false);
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

    // The poller adds a record every few milliseconds: take them in batches.
    refresh = new QTimer(this);
    refresh->setSingleShot(true);
    refresh->setInterval(100);
    connect(&TheTraffic(), &TrafficLog::Appended, refresh, [this] {
        if (!refresh->isActive()) refresh->start();
    });
    connect(refresh, &QTimer::timeout, this, [this] {
        QScrollBar *v = table->verticalScrollBar();
        const bool atEnd = v->value() == v->maximum();
        model->Sync();
        if (atEnd) table->scrollToBottom();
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
