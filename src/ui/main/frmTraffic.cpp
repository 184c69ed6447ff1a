/*
 * Shows the link's traffic log as a live table above a detail pane that holds one record's full
 * text. TrafficModel keeps a list of record sequence numbers, optionally leaving out poller reads
 * that succeeded. Sync drops rows whose records have fallen off the front of the log and appends
 * the new ones; Rebuild starts the list over. The window gathers Appended signals through a
 * single-shot timer, syncs the model, widens the text columns to fit the new texts, and keeps
 * following the end when the view was already there. TrafficTable paints the rows itself, using
 * caches of widths, prepared texts, cell pictures and digit glyphs.
 */
#include "ui/main/frmTraffic.h"

#include "link/Traffic.h"
#include "platform/FileFolders.h"
#include "platform/ProgramDir.h"
#include "platform/Prompt.h"
#include "platform/widgets/ColumnFit.h"
#include "platform/widgets/PaintTarget.h"
#include "platform/widgets/Twips.h"

#include <QCache>
#include <QCheckBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStaticText>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>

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
    explicit TrafficTable(QWidget *parent) : QTableView(parent) {
        // Every pixel is painted below, most by copying a cell's opaque
        // picture: a background filled first would be overwritten whole.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // When false, every cell is drawn directly and no pictures are made; SetCellPictures switches
    // it.
    bool CellPictures = true;
    // What a cell's text needs: its width in the font it is drawn in and
    // the margins either side.
    int TextWidth(int column, const QString &text) {
        // Widths are cached per text, in separate caches for the fixed font and the table font. A
        // cache is cleared whole once it passes 4096 entries. A text 100 pixels wide needs 100 + 2
        // * 4 + 1 = 109.
        QHash<QString, int> &cache = column == TrafficModel::ColBytes ? fixedWidths : widths;
        if (cache.size() > 4096) cache.clear();
        auto it = cache.constFind(text);
        if (it != cache.constEnd()) return *it;
        const QFontMetrics fm(column == TrafficModel::ColBytes ? fixedFont : font());
        return *cache.insert(text, fm.horizontalAdvance(text) + 2 * Margin + 1);
    }

protected:
    void paintEvent(QPaintEvent *e) override {
        QPainter p(viewport());
        const QRect area = e->rect();
        const QPalette &pal = palette();
        const QColor base = pal.color(QPalette::Base);
        QAbstractItemModel *m = model();
        const int rows = m ? m->rowCount() : 0;
        const int columns = m ? m->columnCount() : 0;
        if (rows == 0 || columns == 0) {
            p.fillRect(area, base);
            return;
        }
        // rowAt gives -1 below the last row, in which case painting runs to the model's last row.
        const int first = std::max(0, rowAt(area.top()));
        int last = rowAt(area.bottom());
        if (last < 0) last = rows - 1;
        // Below the last row.
        const int bottom = rowViewportPosition(last) + rowHeight(last);
        if (bottom <= area.bottom())
            p.fillRect(QRect(area.left(), bottom, area.width(), area.bottom() + 1 - bottom), base);
        // The columns' places, asked of the header once rather than per cell.
        std::array<std::pair<int, int>, TrafficModel::ColumnCount> across{};
        // Capped at ColumnCount, because the array has room for only that many columns.
        const int shown = std::min<int>(columns, int(across.size()));
        for (int col = 0; col < shown; ++col)
            across[size_t(col)] = {columnViewportPosition(col), columnWidth(col)};
        // The right edge of the last column. Beyond it, each row's background is filled to the
        // edge of the area.
        const int right = across[size_t(shown - 1)].first + across[size_t(shown - 1)].second;
        const QItemSelectionModel *sel = selectionModel();
        // The target's pixel ratio and image format are part of each picture's key, so a picture
        // made for one screen is not copied onto another.
        const Look look{p.device() ? p.device()->devicePixelRatio() : 1.0, PaintTargetFormat(&p),
                        base};
        for (int row = first; row <= last; ++row) {
            const int top = rowViewportPosition(row), height = rowHeight(row);
            // Selected rows take the highlight colours. Other rows take the background and text
            // colour that column 0 gives for the row.
            const bool selected = sel && sel->isRowSelected(row, {});
            const QModelIndex lead = m->index(row, 0);
            QColor background = base;
            if (selected) {
                background = pal.color(QPalette::Highlight);
            } else if (const QVariant bg = lead.data(Qt::BackgroundRole); bg.isValid()) {
                background = bg.value<QColor>();
            }
            const QVariant fg = lead.data(Qt::ForegroundRole);
            p.setPen(selected       ? pal.color(QPalette::HighlightedText)
                     : fg.isValid() ? fg.value<QColor>()
                                    : pal.color(QPalette::Text));
            for (int col = 0; col < shown; ++col) {
                const QRect cell(across[size_t(col)].first, top, across[size_t(col)].second,
                                 height);
                // Cells wholly outside the area being repainted are skipped.
                if (cell.right() < area.left() || cell.left() > area.right()) continue;
                DrawCell(p, cell, m->index(row, col), background, look);
            }
            if (right <= area.right()) // a row's colour runs the viewport's width
                FillCell(p, QRect(right, top, area.right() + 1 - right, height), background, look);
        }
    }

private:
    // What every cell of one paint shares.
    struct Look {
        qreal Ratio = 1;
        QImage::Format Format = QImage::Format_Invalid;
        QColor Base;
    };
    // Everything a cell's picture depends on. Two cells with equal keys can share one image.
    struct PictureKey {
        QString Text;
        int Column = 0;
        QRgb Pen = 0;
        QRgb Background = 0;
        QSize Size;
        qreal Ratio = 1;
        QImage::Format Format = QImage::Format_Invalid;
        bool operator==(const PictureKey &o) const = default;
        // Ratio and Format are left out of the hash but still compared for equality, so a hash
        // match alone never reuses a picture.
        friend size_t qHash(const PictureKey &k, size_t seed = 0) noexcept {
            return qHashMulti(seed, k.Text, k.Column, k.Pen, k.Background, k.Size.width(),
                              k.Size.height());
        }
    };

    // A row's background over the base, as a translucent one blends.
    static void FillCell(QPainter &p, const QRect &cell, const QColor &background,
                         const Look &look) {
        // A translucent background is laid over the base rather than over whatever pixels were
        // there before.
        if (background.alpha() != 255) p.fillRect(cell, look.Base);
        p.fillRect(cell, background);
    }

    // Glyphs are blended onto the background one by one, the most of a
    // repaint's work; a cell's picture, made once on its opaque background,
    // is copied. Only the time differs on every row: a picture of it would
    // never be used again.
    void DrawCell(QPainter &p, const QRect &cell, const QModelIndex &index,
                  const QColor &background, const Look &look) {
        const QString text = index.data(Qt::DisplayRole).toString();
        // A picture is made only for non-empty, opaque cells outside the time column.
        const bool copied = CellPictures && !text.isEmpty() &&
                            index.column() != TrafficModel::ColTime && background.alpha() == 255;
        if (!copied) {
            FillCell(p, cell, background, look);
            if (text.isEmpty()) return;
            // Time cells try the digit glyphs first and fall back to ordinary text if that fails.
            if (CellPictures && index.column() == TrafficModel::ColTime &&
                DrawDigits(p, cell, text))
                return;
            DrawText(p, cell, index, text);
            return;
        }
        const PictureKey key{
            text,       index.column(), p.pen().color().rgba(), background.rgba(), cell.size(),
            look.Ratio, look.Format};
        const QImage *picture = pictures.object(key);
        if (!picture) {
            auto made = std::make_unique<QImage>(cell.size() * look.Ratio, look.Format);
            made->setDevicePixelRatio(look.Ratio);
            made->fill(background);
            {
                QPainter at(made.get());
                at.setRenderHints(p.renderHints());
                at.setPen(p.pen());
                at.setFont(p.font());
                DrawText(at, QRect(QPoint(0, 0), cell.size()), index, text);
            }
            // The cost is in kilobytes and at least 1. For example, a 100 by 20 cell at ratio 1 in
            // a 4-byte format takes 8000 bytes, a cost of 7.
            const int costKb = int(std::max<qsizetype>(1, made->sizeInBytes() / 1024));
            picture = made.get();
            // QCache deletes an image it refuses, so the pointer is not used and the cell is drawn
            // directly instead.
            if (!pictures.insert(key, made.release(), costKb)) {
                FillCell(p, cell, background, look); // larger than the whole cache
                DrawText(p, cell, index, text);
                return;
            }
        }
        // Opaque: copied, not blended.
        const QPainter::CompositionMode mode = p.compositionMode();
        // Source mode copies the picture's pixels as they are, with no blending.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(cell.topLeft(), *picture);
        p.setCompositionMode(mode);
    }

    // The times are right-aligned digits, new on every row: laying each out
    // (shaping it) cost more than the rest of a repaint. They are placed from
    // the font's digit glyphs instead, where the font's layout places digits
    // the same whatever their neighbours; otherwise they are laid out.
    struct DigitGlyphs {
        QFont Font;
        bool Usable = false;
        QRawFont Raw;
        quint32 Glyph[10] = {};
        qreal Advance[10] = {};
        qreal Ascent = 0;
        qreal Height = 0;
    };

    // The glyphs are rebuilt whenever the font or its resolve mask changes. If any check below
    // fails, Usable stays false and DrawDigits falls back to laid-out text.
    const DigitGlyphs &Digits() {
        if (digits && digits->Font == font() && digits->Font.resolveMask() == font().resolveMask())
            return *digits;
        digits.emplace();
        digits->Font = font();
        // Every digit after every other: a font that kerns digit pairs shows here.
        const QString probe =
            QStringLiteral("0010203040506070809112131415161718192232425262728293343536"
                           "37383944546474849556575859667686977879889900");
        QTextLayout layout(probe, font());
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // The probe has to lay out as one line with one glyph run.
        if (!line.isValid() || runs.size() != 1) return *digits;
        const QGlyphRun &run = runs[0];
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> at = run.positions();
        // Each character must map to exactly one glyph.
        if (glyphs.size() != probe.size() || at.size() != probe.size()) return *digits;
        bool known[10] = {};
        // Each digit's advance is the distance to the next glyph's position. The last character
        // has no next glyph, but its digit has already been seen earlier in the probe.
        for (int i = 0; i + 1 < probe.size(); ++i) {
            const int d = probe[i].digitValue();
            const qreal advance = at[i + 1].x() - at[i].x();
            // All glyphs must sit on the same baseline.
            if (at[i].y() != at[0].y()) return *digits;
            // A digit that shows a different glyph or a different advance anywhere in the probe
            // means its neighbours affect it, so the glyphs are not used.
            if (known[d] && (digits->Glyph[d] != glyphs[i] || digits->Advance[d] != advance))
                return *digits;
            known[d] = true;
            digits->Glyph[d] = glyphs[i];
            digits->Advance[d] = advance;
        }
        for (bool k : known)
            if (!k) return *digits;
        digits->Raw = run.rawFont();
        digits->Ascent = at[0].y();
        digits->Height = line.height();
        // DrawDigits places its first glyph at x 0, so the glyphs are used only if the layout put
        // the first one there too.
        digits->Usable = at[0].x() == 0;
        return *digits;
    }

    bool DrawDigits(QPainter &p, const QRect &cell, const QString &text) {
        const DigitGlyphs &d = Digits();
        // The arrays below hold at most 32 glyphs.
        if (!d.Usable || text.size() > 32) return false;
        quint32 glyphs[32];
        QPointF at[32];
        qreal x = 0;
        for (int i = 0; i < text.size(); ++i) {
            const int v = text[i].digitValue();
            // digitValue also accepts digits from other scripts. Rejecting anything above '9'
            // leaves only the ASCII digits, whose glyphs were probed.
            if (v < 0 || text[i].unicode() > '9') return false;
            glyphs[i] = d.Glyph[v];
            at[i] = QPointF(x, d.Ascent);
            x += d.Advance[v];
        }
        QGlyphRun run;
        run.setRawFont(d.Raw);
        run.setRawData(glyphs, at, int(text.size()));
        const QRect r = cell.adjusted(Margin, 0, -Margin, 0);
        p.save();
        p.setClipRect(r);
        // The run is right-aligned inside the margins and centred vertically by the line height.
        // With r.right() at 99 and a run 30 wide, it starts at x 70.
        p.drawGlyphRun(QPointF(r.right() + 1 - x, r.top() + (r.height() - d.Height) / 2), run);
        p.restore();
        return true;
    }

    void DrawText(QPainter &p, const QRect &cell, const QModelIndex &index, const QString &text) {
        const bool fixed = index.column() == TrafficModel::ColBytes;
        QHash<QString, QStaticText> &cache = fixed ? fixedCache : textCache;
        // Like the width caches, it is cleared whole once it passes 4096 entries.
        if (cache.size() > 4096) cache.clear();
        auto it = cache.find(text);
        if (it == cache.end()) {
            QStaticText st(text);
            st.setTextFormat(Qt::PlainText);
            // The text is prepared in the same font it is drawn in, so its size matches when
            // drawn.
            st.prepare(QTransform(), fixed ? fixedFont : font());
            it = cache.insert(text, st);
        }
        const QRect r = cell.adjusted(Margin, 0, -Margin, 0);
        p.save();
        p.setFont(fixed ? fixedFont : font());
        p.setClipRect(r);
        const QSizeF size = it->size();
        // The model's alignment decides which side the text sits on.
        const bool right = index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
        const qreal x = right ? r.right() + 1 - size.width() : r.left();
        p.drawStaticText(QPointF(x, r.top() + (r.height() - size.height()) / 2), *it);
        p.restore();
    }

    static constexpr int Margin = 4;
    QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QHash<QString, QStaticText> textCache;
    QHash<QString, QStaticText> fixedCache;
    QHash<QString, int> widths;
    QHash<QString, int> fixedWidths;
    // A total cost of 8192 KB, that is 8 MB of pictures.
    QCache<PictureKey, QImage> pictures{8192}; // cost in KB
    // Empty until Digits first runs.
    std::optional<DigitGlyphs> digits;
};

} // namespace

// ---------------------------------------------------------------- model

TrafficModel::TrafficModel(TrafficLog &log, QObject *parent)
    : QAbstractTableModel(parent), log(log) {
    // The row list starts from the whole log.
    Rebuild();
}

int TrafficModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Finds a record by its offset from the first record's Seq, which relies on the log's sequence
// numbers running without gaps. With a first Seq of 500, Seq 503 is At(3). Sequence numbers before
// or beyond the log give null.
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
    // Only successful poller reads are hidden; failed ones stay visible.
    return !(hidePoller && r.Origin == RequestOrigin::Poller && !TrafficFailed(r));
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const {
    const TrafficRecord *r = Record(index.row());
    if (!r) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case ColTime:
            // The time is a plain number of milliseconds, so its text is made only of digits and
            // the table can draw it from digit glyphs.
            return QVariant::fromValue<qlonglong>(r->SinceOpenMs);
        case ColDir:
            return TrafficDirectionText(*r);
        case ColPort:
            return r->Port;
        case ColLength:
            // Events and missing replies have no bytes to count, so their length cell is empty.
            return r->Kind == TrafficKind::Event || r->Kind == TrafficKind::NoReply
                       ? QVariant()
                       : QVariant(int(r->Bytes.size()));
        case ColName:
            return TrafficNameText(*r);
        case ColOutcome:
            return TrafficOutcomeText(*r);
        case ColBytes: {
            // Only the first 24 bytes are shown, followed by " ..." when there are more.
            QString hex = QString::fromLatin1(r->Bytes.left(BytesShown).toHex(' ').toUpper());
            if (r->Bytes.size() > BytesShown) hex += QStringLiteral(" ...");
            return hex;
        }
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == ColBytes && r->Bytes.size() > BytesShown) {
        // All of them, 16 to a line as the detail pane shows them.
        QStringList lines;
        for (qsizetype i = 0; i < r->Bytes.size(); i += 16)
            lines << QString::fromLatin1(r->Bytes.mid(i, 16).toHex(' ').toUpper());
        return lines.join(QLatin1Char('\n'));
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
    // This font serves other views of the model; TrafficTable draws the bytes in its own fixed
    // font.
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
    // lastSeen keeps its old value when the log is empty.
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
    // Walks back from the newest record to the last one seen, then inserts the collected records
    // reversed, in log order. For example, with lastSeen 10 and records 11 to 13 in the log, it
    // collects 13, 12, 11 and appends 11, 12, 13.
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
    // The label reflects whether the log is already paused when the window opens.
    cmdPause = new QPushButton(TheTraffic().Paused() ? "&Resume" : "&Pause", this);
    cmdPause->setObjectName("CmdPause");
    cmdClear = new QPushButton("&Clear", this);
    cmdClear->setObjectName("CmdClear");
    cmdSave = new QPushButton("&Save...", this);
    cmdSave->setObjectName("CmdSave");
    lblCount = new QLabel(this);
    lblCount->setObjectName("LblCount");
    // The count changes with every refresh: sized once for the longest, the
    // label takes each new text without laying out the window again.
    lblCount->setText(
        QStringLiteral("%1 shown, %1 recorded (paused)").arg(TrafficLog::Capacity * 10));
    lblCount->setFixedSize(lblCount->sizeHint());
    lblCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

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
    // One line of the font plus 4 pixels.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    // The short columns by the font; the texts by the widest each has shown,
    // so a request's name, its outcome and its bytes are never cut off: a
    // narrow window scrolls sideways. The bytes take what room is left.
    fit = new ColumnFit(table, table->horizontalHeader());
    // The widths of the short columns are set in multiples of the letter M's width.
    const int em = table->fontMetrics().horizontalAdvance(QLatin1Char('M'));
    fit->SetNeeded(TrafficModel::ColTime, 7 * em);
    fit->SetNeeded(TrafficModel::ColDir, 3 * em);
    fit->SetNeeded(TrafficModel::ColPort, 4 * em);
    fit->SetNeeded(TrafficModel::ColLength, 5 * em);
    for (int c : {TrafficModel::ColName, TrafficModel::ColOutcome, TrafficModel::ColBytes})
        fit->SetNeeded(c, 0);
    // Widens the text columns to fit the rows already in the log.
    MeasureRows(0);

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
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
    // On a line of its own: beside the buttons, with a large font, it would
    // keep the window wider than a small screen.
    layout->addWidget(lblCount, 0, Qt::AlignRight);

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
    // The timer is started only if it is idle, so every record that arrives before it fires is
    // taken in one Sync.
    connect(&TheTraffic(), &TrafficLog::Appended, refresh, [this] {
        if (!refresh->isActive()) refresh->start();
    });
    connect(refresh, &QTimer::timeout, this, [this] {
        QScrollBar *v = table->verticalScrollBar();
        // Checked before Sync, because inserting rows raises the scroll bar's maximum.
        const bool atEnd = v->value() == v->maximum();
        const int added = model->Sync();
        // Only the newly added rows are measured.
        MeasureRows(model->rowCount() - added);
        if (atEnd && added) table->scrollToBottom();
        // More than 20 new rows in one refresh slows the next refresh to once a second.
        refresh->setInterval(added > FloodRows ? FloodRefreshMs : QuickRefreshMs);
        UpdateCount();
    });
    connect(&TheTraffic(), &TrafficLog::Cleared, this, [this] {
        model->Rebuild();
        detail->clear();
        UpdateCount();
    });

    // Wider where the screen has room for the bytes too.
    int wide = fit->Wanted() + 2 * table->frameWidth() +
               style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
               2 * layout->contentsMargins().left();
    // Capped at 90 percent of the screen's available width, but never narrower than 13500 twips.
    if (const QScreen *s = screen()) wide = std::min(wide, s->availableGeometry().width() * 9 / 10);
    resize(std::max(TwipsToPixelsX(13500), wide), TwipsToPixelsY(8400));
    table->scrollToBottom();
    UpdateCount();
}

void frmTraffic::SetCellPictures(bool on) {
    // The cast holds because the constructor creates table as a TrafficTable.
    static_cast<TrafficTable *>(table)->CellPictures = on;
    table->viewport()->update();
}

void frmTraffic::MeasureRows(int first) {
    auto *t = static_cast<TrafficTable *>(table);
    for (int c : {TrafficModel::ColName, TrafficModel::ColOutcome, TrafficModel::ColBytes}) {
        int widest = 0;
        for (int row = std::max(0, first); row < model->rowCount(); ++row)
            widest = std::max(
                widest,
                t->TextWidth(c, model->data(model->index(row, c), Qt::DisplayRole).toString()));
        // A column's needed width only ever grows.
        if (widest > fit->Needed(c)) fit->SetNeeded(c, widest, true);
    }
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
    MeasureRows(0);
    // After the rebuild the view moves to the newest row.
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
    const QString path = AskSaveFile(
        "traffic", {"Save Traffic", "Text Files (*.txt)|*.txt", ProgramDir(), "traffic.txt"});
    if (path.isEmpty()) return;
    // Synced first, so the file includes records appended since the last refresh.
    model->Sync();
    QString text =
        QStringLiteral("GX-4120 Utility traffic, saved %1\n%2 exchanges%3\n\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
            .arg(model->rowCount())
            .arg(model->HidePoller() ? QStringLiteral(" (poller reads hidden)") : QString());
    // Rows whose records have left the log are skipped.
    for (int i = 0; i < model->rowCount(); ++i)
        if (const TrafficRecord *r = model->Record(i)) text += TrafficLine(*r) + QLatin1Char('\n');
    // Written beside and put in place whole: an old file is never left half
    // overwritten.
    QSaveFile file(path);
    // Any failure in opening, writing or committing leaves the existing file as it was and shows
    // one message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0 ||
        !file.commit()) {
        UserPrompt().MsgBox(QStringLiteral("Can't save the traffic to %1.").arg(path), "Error",
                            MsgIcon::Error);
    }
}
