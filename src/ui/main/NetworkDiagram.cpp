#include "ui/main/NetworkDiagram.h"

#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/widgets/Twips.h"
#include "ui/main/DiagramHost.h"
#include "ui/main/diagram/DiagramPictures.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// Row geometry in twips.
constexpr int RowTop = 360;
constexpr int RowHeight = 1095;

// A number as the captions show it: one leading space before a positive value.
QString Spaced(int n) {
    return n < 0 ? QString::number(n) : QStringLiteral(" %1").arg(n);
}

QString MasterCaption(uint8_t mac) {
    return "MASTER\rMACID:  " + Spaced(mac);
}

QString DeviceCaption(const DiagramNode &node) {
    return node.Description + "\rMACID:   " + Spaced(node.MacId);
}

void EmptyDeviceSlot(DeviceEntry &d) {
    d.MacId = EmptyMacId;
    d.MapInvalid = true;
    for (IoConnection &c : d.Connections) {
        c.InputSize = c.InputOffset = c.OutputSize = c.OutputOffset = 0;
        c.PacketRate = 200;
        c.EntryCount = c.InputEntryCount = c.OutputEntryCount = 0;
    }
}

// What a line piece's colour says about the network, for assistive technology.
QString LineState(LineColour c) {
    switch (c) {
    case LineColour::Green:
        return QStringLiteral("running");
    case LineColour::Red:
        return QStringLiteral("faulty");
    case LineColour::Blue:
        break;
    }
    return QStringLiteral("stopped");
}

const char *ElementName(int kind) {
    static const char *const names[] = {"Shape1",       "BackGroundLabel", "LineImage_M",
                                        "LineImage_S1", "LineImage_S2",    "MasterImage",
                                        "DeviceImage",  "DeviceLabel"};
    return names[kind];
}

} // namespace

// One element of a row: a picture, a caption, the selection frame or the
// transparent background that takes the row's clicks.
class DiagramElement : public QWidget {
public:
    using Kind = NetworkDiagram::Kind;

    DiagramElement(NetworkDiagram *diagram, Kind kind, int index)
        : QWidget(nullptr), kind(kind), index(index), diagram_(diagram) {
        // Parented only now: under a disabled window (a dialog open during
        // an upload or an insert) parenting announces a state change, and
        // assistive technology then fetches the element's interface. Inside
        // QWidget's constructor it would get, and keep, a plain widget's.
        setParent(diagram);
        setObjectName(ElementName(int(kind)));
        setProperty("Index", index);
        // The frame is drawn over the row but never takes its clicks: they go
        // to the background below it, or to Frame1 for the free slot.
        if (kind == Kind::Frame) setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void SetPicture(DiagramPicture p) {
        if (p == picture) return;
        picture = p;
        update();
        // A line piece is named after its colour.
        if (kind == Kind::LineM || kind == Kind::Trunk || kind == Kind::Drop)
            Rename(diagram_->SpokenCaption(index));
    }

    // Captions are set on the label only; the rest of the row takes its
    // names from it.
    void SetCaption(const QString &text) {
        if (text == caption) return;
        caption = text;
        update();
        diagram_->NameRow(index);
    }

    // The accessible name and description, from the row's spoken caption.
    void Rename(const QString &row) {
        QString name = row;
        QString description;
        switch (kind) {
        case Kind::Frame:
            if (diagram_->slotFrame_ == this) name = QStringLiteral("Free slot");
            description = QStringLiteral("Selection frame");
            break;
        case Kind::LineM:
        case Kind::Trunk:
            name = LineState(PictureColour(picture));
            description = "Bus line of " + row;
            break;
        case Kind::Drop:
            name = LineState(PictureColour(picture));
            description = "Drop line of " + row;
            break;
        case Kind::Background:
        case Kind::MasterImage:
        case Kind::DeviceImage:
        case Kind::Label:
            break;
        }
        if (accessibleName() != name) setAccessibleName(name);
        if (accessibleDescription() != description) setAccessibleDescription(description);
    }

    const Kind kind;
    const int index;
    DiagramPicture picture = DiagramPicture::None;
    QString caption;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        switch (kind) {
        case Kind::Background:
            break;
        case Kind::Frame: {
            const qreal pw = std::max<qreal>(1.0, std::round(height() / 73.0));
            p.setPen(
                QPen(QColor(0x2b, 0x34, 0x40), pw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(rect()).adjusted(pw / 2, pw / 2, -pw / 2, -pw / 2));
            break;
        }
        case Kind::Label:
            PaintCaption(p);
            break;
        default:
            p.drawPixmap(0, 0, DiagramPixmap(picture, size(), devicePixelRatioF()));
            break;
        }
    }

    // Handlers end with the diagram's call: it may open a menu or dialog
    // during which the rows are rebuilt and this element goes away.
    void mousePressEvent(QMouseEvent *e) override {
        e->accept();
        diagram_->ElementPressed(kind, index, e->button());
    }

    void mouseDoubleClickEvent(QMouseEvent *e) override {
        e->accept();
        if (e->button() == Qt::LeftButton)
            diagram_->ElementDoubleClicked(kind, index);
        else
            diagram_->ElementPressed(kind, index, e->button());
    }

private:
    void PaintCaption(QPainter &p) {
        const QStringList lines = caption.split('\r');
        QFont f = font();
        f.setPixelSize(std::max(9, int(std::lround(height() * 0.29))));
        QFont bold = f;
        bold.setWeight(QFont::DemiBold);
        const int lineHeight = QFontMetrics(f).height();
        const int total = lineHeight * int(lines.size());
        int y = std::max(0, (height() - total) / 2);
        p.setRenderHint(QPainter::TextAntialiasing);
        for (int i = 0; i < lines.size(); ++i) {
            p.setFont(i == 0 ? bold : f);
            p.setPen(i == 0 ? QColor(0x1b, 0x24, 0x30) : QColor(0x4b, 0x57, 0x66));
            const QString text =
                QFontMetrics(p.font()).elidedText(lines[i], Qt::ElideRight, width());
            p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += lineHeight;
        }
    }

    NetworkDiagram *diagram_;
};

namespace {
// Captions read as text, pictures and line pieces as graphics.
QAccessibleInterface *DiagramAccessible(const QString &, QObject *object) {
    auto *e = dynamic_cast<DiagramElement *>(object);
    if (!e) return nullptr;
    QAccessible::Role role = QAccessible::Graphic;
    switch (e->kind) {
    case DiagramElement::Kind::Label:
        role = QAccessible::StaticText;
        break;
    case DiagramElement::Kind::Frame:
    case DiagramElement::Kind::Background:
        role = QAccessible::Client;
        break;
    default:
        break;
    }
    return new QAccessibleWidget(e, role);
}
} // namespace

NetworkDiagram::NetworkDiagram(DiagramHost *host, QWidget *parent) : QWidget(parent), host_(host) {
    setObjectName("Frame1");
    setAccessibleName(QStringLiteral("Network diagram"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool accessibleElements = [] {
        QAccessible::installFactory(DiagramAccessible);
        return true;
    }();
    Q_UNUSED(accessibleElements);
    // A new diagram starts unscrolled, whatever an earlier one left.
    Diagram.LastScrollValue = 0;

    // Row 0 exists for the widget's whole life and is shown by ShowMasterNode.
    // Created back to front: background, frame, pictures, caption.
    Row &r = rows_[0];
    r.background = NewElement(Kind::Background, 0);
    SetTwipsGeometry(r.background, 15, RowTop, 15000, RowHeight);
    r.frame = NewElement(Kind::Frame, 0);
    SetTwipsGeometry(r.frame, 240, RowTop, 9495, RowHeight);
    lineM_ = NewElement(Kind::LineM, 0);
    SetTwipsGeometry(lineM_, 1920, RowTop, 615, RowHeight);
    lineM_->picture = DiagramPicture::LineImg_M_B;
    r.trunk = NewElement(Kind::Trunk, 0);
    SetTwipsGeometry(r.trunk, 1920, RowTop, 615, RowHeight);
    r.trunk->picture = DiagramPicture::LineImg_S1_B;
    r.drop = NewElement(Kind::Drop, 0);
    SetTwipsGeometry(r.drop, 2520, RowTop, 615, RowHeight);
    r.drop->picture = DiagramPicture::LineImg_S2_B;
    masterImage_ = NewElement(Kind::MasterImage, 0);
    SetTwipsGeometry(masterImage_, 720, RowTop + 120, 615, 855);
    masterImage_->picture = DiagramPicture::Gateway;
    r.image = NewElement(Kind::DeviceImage, 0);
    SetTwipsGeometry(r.image, 3480, RowTop + 120, 1095, 855);
    r.image->picture = DiagramPicture::Device;
    r.label = NewElement(Kind::Label, 0);
    SetTwipsGeometry(r.label, 5160, RowTop + 210, 2580, 660);
}

NetworkDiagram::~NetworkDiagram() = default;

QSize NetworkDiagram::sizeHint() const {
    return QSize(TwipsToPixelsX(10000), TwipsToPixelsY(RowTop + 5 * RowHeight + 240));
}

DiagramElement *NetworkDiagram::NewElement(Kind kind, int index) {
    return new DiagramElement(this, kind, index);
}

DiagramElement *NetworkDiagram::FrameAt(int row) const {
    if (row >= 0 && row < int(rows_.size()) && rows_[row].frame) return rows_[row].frame;
    if (slotFrame_ && slotRow_ == row) return slotFrame_;
    return nullptr;
}

// The nearest existing row above row n; row 0 always exists.
int NetworkDiagram::NearestRowAbove(int n) const {
    for (int k = std::min(n - 1, int(rows_.size()) - 1); k > 0; --k)
        if (rows_[k].frame) return k;
    return 0;
}

namespace {
// Directly below prev, steps rows further down.
void PlaceBelow(QWidget *w, const QWidget *prev, int steps) {
    w->setGeometry(prev->geometry().translated(0, prev->height() * steps));
}

// At the offset from frame that model has from modelFrame.
void PlaceLike(QWidget *w, const QWidget *frame, const QWidget *model, const QWidget *modelFrame) {
    w->setGeometry(QRect(frame->pos() + (model->pos() - modelFrame->pos()), model->size()));
}
} // namespace

void NetworkDiagram::CreateRowFrame(int n) {
    const int k = NearestRowAbove(n);
    DiagramElement *frame = NewElement(Kind::Frame, n);
    PlaceBelow(frame, rows_[k].frame, n - k);
    rows_[n].frame = frame;
}

void NetworkDiagram::CreateRowElements(int n, LineColour drop) {
    const int k = NearestRowAbove(n);
    const Row &prev = rows_[k];
    Row &row = rows_[n];
    row.background = NewElement(Kind::Background, n);
    PlaceBelow(row.background, prev.background, n - k);
    row.background->lower();
    row.trunk = NewElement(Kind::Trunk, n);
    PlaceBelow(row.trunk, prev.trunk, n - k);
    row.trunk->picture = prev.trunk->picture;
    row.drop = NewElement(Kind::Drop, n);
    PlaceBelow(row.drop, prev.drop, n - k);
    row.drop->picture = DropPicture(drop);
    row.image = NewElement(Kind::DeviceImage, n);
    PlaceLike(row.image, row.frame, prev.image, prev.frame);
    row.image->picture = prev.image->picture;
    row.label = NewElement(Kind::Label, n);
    PlaceLike(row.label, row.frame, prev.label, prev.frame);
    for (QWidget *w : {row.background, row.trunk, row.drop, row.image, row.label})
        w->show();
}

// Elements go with deleteLater: a row can be removed from inside one of its
// own mouse handlers (a context menu's Delete, a module error while a menu
// is open).
void NetworkDiagram::DestroyRow(int n) {
    Row &row = rows_[n];
    UpdateRowBand(n);
    for (DiagramElement *w :
         {row.frame, row.background, row.trunk, row.drop, row.image, row.label}) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    row = Row{};
}

void NetworkDiagram::DestroySlotFrame() {
    if (slotFrame_) {
        slotFrame_->hide();
        slotFrame_->deleteLater();
        slotFrame_ = nullptr;
    }
    Diagram.SlotFrameShown = false;
}

void NetworkDiagram::MoveSelection(int row) {
    if (DiagramElement *f = FrameAt(Diagram.SelectedNode)) f->hide();
    if (DiagramElement *f = FrameAt(row)) f->show();
    Diagram.SelectedNode = uint8_t(row);
}

QRect NetworkDiagram::RowBand(const DiagramElement *e) const {
    return QRect(0, e->y(), width(), e->height());
}

// Frame1 itself draws the short runs between the pieces and the pictures.
void NetworkDiagram::UpdateRowBand(int row) {
    if (row >= 0 && row < int(rows_.size()) && rows_[row].drop) update(RowBand(rows_[row].drop));
}

QString NetworkDiagram::SpokenCaption(int row) const {
    return Caption(row).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified();
}

void NetworkDiagram::NameRow(int row) {
    if (row < 0 || row >= int(rows_.size())) return;
    const QString spoken = SpokenCaption(row);
    const Row &r = rows_[row];
    for (DiagramElement *e : {r.frame, r.background, r.trunk, r.drop, r.image, r.label})
        if (e) e->Rename(spoken);
    if (row == 0) {
        lineM_->Rename(spoken);
        masterImage_->Rename(spoken);
    }
}

// VScroll1 shows once the rows outgrow the scroll-free ones and, once shown,
// stays until fewer than those are left (RemoveSelectedNode).
void NetworkDiagram::ShowScrollBarFor(int deviceRows) {
    if (deviceRows > ScrollFreeRows) host_->ShowScrollBar(deviceRows * 100);
}

void NetworkDiagram::ShowMasterNode(uint8_t macId, uint8_t baudCode) {
    Diagram.NodeList[0].MacId = macId;
    Diagram.NodeList[0].Description = "MASTER";
    Diagram.MasterNodeBaudCode = baudCode;
    rows_[0].label->SetCaption(MasterCaption(macId));
    masterImage_->show();
    lineM_->show();
    rows_[0].label->show();
    rows_[0].background->show();
    UpdateRowBand(0);
}

void NetworkDiagram::AddDeviceNode(uint8_t macId) {
    if (Diagram.NodeCount >= MaxDeviceNodes || macId >= MaxDevices) return;
    // The free slot is about to become row n; its frame must not linger.
    DestroySlotFrame();
    const int n = Diagram.NodeCount + 1;
    Diagram.NodeCount = uint8_t(n);

    CreateRowFrame(n);
    if (DiagramElement *f = FrameAt(n - 1)) f->hide();
    MoveSelection(n);
    CreateRowElements(n, DeviceLineColour(macId));

    DiagramNode &node = Diagram.NodeList[n];
    node.MacId = macId;
    node.Description = "DEVICE" + Spaced(n);
    Project.Devices[macId].Description = node.Description;
    rows_[n].label->SetCaption(DeviceCaption(node));
    rows_[n].label->show();
    UpdateRowBand(n);

    Diagram.SlotFrameMissing = true;
    Diagram.SlotFrameShown = false;
    Diagram.ActiveNode = Diagram.SelectedNode;
    ShowScrollBarFor(n);
}

void NetworkDiagram::InsertDeviceNode(uint8_t macId, const QString &description) {
    if (Diagram.NodeCount >= MaxDeviceNodes || macId >= MaxDevices) return;
    const int n = Diagram.NodeCount + 1;
    Diagram.NodeCount = uint8_t(n);

    // The selected free slot's frame becomes the row's frame.
    if (slotFrame_ && slotRow_ == n) {
        rows_[n].frame = slotFrame_;
        slotFrame_ = nullptr;
    } else {
        DestroySlotFrame();
        CreateRowFrame(n);
    }
    MoveSelection(n);
    CreateRowElements(n, LineColour::Blue);

    DiagramNode &node = Diagram.NodeList[n];
    node.MacId = macId;
    node.Description = description;
    Project.Devices[macId].MacId = macId;
    Project.Devices[macId].Description = description;
    rows_[n].label->SetCaption(DeviceCaption(node));
    UpdateRowBand(n);

    Diagram.SlotFrameMissing = true;
    Diagram.SlotFrameShown = false;
    ShowScrollBarFor(n);
}

void NetworkDiagram::UpdateDeviceCaption(int row) {
    if (row < 1 || row > Diagram.NodeCount || row >= int(rows_.size()) || !rows_[row].label) return;
    rows_[row].label->SetCaption(DeviceCaption(Diagram.NodeList[row]));
}

void NetworkDiagram::RemoveSelectedNode() {
    const int count = Diagram.NodeCount;
    const int p = Diagram.SelectedNode;
    // Only a device row can go: never the master, never the free slot.
    if (count == 0 || p < 1 || p > count) return;

    const uint8_t mac = Diagram.NodeList[p].MacId;
    if (mac < MaxDevices) EmptyDeviceSlot(Project.Devices[mac]);
    for (int i = p; i < count; ++i) {
        Diagram.NodeList[i] = Diagram.NodeList[i + 1];
        if (rows_[i].label) rows_[i].label->SetCaption(DeviceCaption(Diagram.NodeList[i]));
        if (rows_[i].drop && rows_[i + 1].drop)
            rows_[i].drop->SetPicture(rows_[i + 1].drop->picture);
        UpdateRowBand(i);
    }
    Diagram.NodeList[count] = DiagramNode{};
    if (DiagramElement *f = FrameAt(p)) f->hide();
    DestroyRow(count);
    DestroySlotFrame();
    if (DiagramElement *f = FrameAt(count - 1)) f->show();

    Diagram.NodeCount = uint8_t(count - 1);
    Diagram.SelectedNode = Diagram.NodeCount;
    if (Diagram.NodeCount == 0) {
        SetMasterLineColour(LineColour::Blue);
        SetTrunkColour(0, LineColour::Blue);
        SetDropColour(0, LineColour::Blue);
    }
    Diagram.SlotFrameMissing = true;
    if (Diagram.NodeCount < ScrollFreeRows) {
        // The bar goes away: bring it and the rows back to the top together,
        // or nothing could scroll to the master any more and the bar would
        // disagree with the rows once it shows again.
        host_->SetScrollValue(0);
        if (Diagram.LastScrollValue != 0) ScrollTo(0);
        host_->HideScrollBar();
    }
}

bool NetworkDiagram::RemoveNode(int row, uint8_t macId) {
    if (row < 1 || row > Diagram.NodeCount || Diagram.NodeList[row].MacId != macId) return false;
    MoveSelection(row);
    RemoveSelectedNode();
    return true;
}

void NetworkDiagram::ClearDiagram() {
    rows_[0].frame->hide();
    masterImage_->hide();
    lineM_->hide();
    rows_[0].label->hide();
    rows_[0].background->hide();
    for (int i = 1; i < int(rows_.size()); ++i)
        if (rows_[i].frame) DestroyRow(i);
    DestroySlotFrame();
    update();
}

void NetworkDiagram::SetMasterLineColour(LineColour c) {
    const DiagramPicture p = MasterLinePicture(c);
    // The poller sets every colour a few times a second: repaint on change only.
    if (p == DiagramPicture::None || lineM_->picture == p) return;
    lineM_->SetPicture(p);
    UpdateRowBand(0);
}

void NetworkDiagram::SetTrunkColour(int row, LineColour c) {
    const DiagramPicture p = TrunkPicture(c);
    if (p == DiagramPicture::None || row < 0 || row >= int(rows_.size()) || !rows_[row].trunk)
        return;
    rows_[row].trunk->SetPicture(p);
}

void NetworkDiagram::SetDropColour(int row, LineColour c) {
    if (row < 0 || row >= int(rows_.size()) || !rows_[row].drop) return;
    const DiagramPicture p = DropPicture(c);
    if (rows_[row].drop->picture == p) return;
    rows_[row].drop->SetPicture(p);
    UpdateRowBand(row);
}

LineColour NetworkDiagram::DeviceLineColour(uint8_t macId) {
    return ::DeviceLineColour(macId);
}

void NetworkDiagram::ScrollTo(int value) {
    value = std::clamp(value, -32768, 32767);
    const int last = Diagram.LastScrollValue;
    Diagram.LastScrollValue = int16_t(value);
    // Offsets are taken from the absolute values so that thumb drags to odd
    // values never let the rows drift away from whole row positions.
    const double rowHeight = rows_[0].frame->height();
    auto offset = [rowHeight](int v) { return int(std::lround(v * rowHeight / 100.0)); };
    const int dy = offset(last) - offset(value);
    if (dy == 0) return;
    std::erase_if(scrolling_, [](const QPointer<QWidget> &w) { return w.isNull(); });
    auto registered = [this](const QObject *o) {
        return std::any_of(scrolling_.begin(), scrolling_.end(),
                           [o](const QPointer<QWidget> &w) { return w == o; });
    };
    auto shift = [dy](QWidget *w) {
        if (w) w->move(w->x(), w->y() + dy);
    };

    // Blitting moves every child of Frame1, so it is used only while nothing
    // but the rows (and registered widgets) lives on it.
    bool blit = isVisible();
    for (const QObject *o : children()) {
        if (o->isWidgetType() && !dynamic_cast<const DiagramElement *>(o) && !registered(o)) {
            blit = false;
            break;
        }
    }
    if (blit) {
        scroll(0, dy);
    } else {
        const bool visible = isVisible();
        if (visible) setUpdatesEnabled(false);
        for (const Row &r : rows_)
            for (QWidget *w : {r.frame, r.background, r.trunk, r.drop, r.image, r.label})
                shift(w);
        shift(lineM_);
        shift(masterImage_);
        shift(slotFrame_);
        for (const QPointer<QWidget> &w : scrolling_)
            if (w->parentWidget() == this) shift(w);
        if (visible) setUpdatesEnabled(true);
    }
    for (const QPointer<QWidget> &w : scrolling_)
        if (w->parentWidget() != this) shift(w);
}

void NetworkDiagram::AddScrollingWidget(QWidget *w) {
    if (w && std::find(scrolling_.begin(), scrolling_.end(), w) == scrolling_.end())
        scrolling_.emplace_back(w);
}

LineColour NetworkDiagram::MasterLineColour() const {
    return PictureColour(lineM_->picture);
}

LineColour NetworkDiagram::TrunkColour(int row) const {
    if (row < 0 || row >= int(rows_.size()) || !rows_[row].trunk) return LineColour::Blue;
    return PictureColour(rows_[row].trunk->picture);
}

LineColour NetworkDiagram::DropColour(int row) const {
    if (row < 0 || row >= int(rows_.size()) || !rows_[row].drop) return LineColour::Blue;
    return PictureColour(rows_[row].drop->picture);
}

QString NetworkDiagram::Caption(int row) const {
    if (row < 0 || row >= int(rows_.size()) || !rows_[row].label) return {};
    return rows_[row].label->caption;
}

bool NetworkDiagram::FrameVisible(int row) const {
    const DiagramElement *f = FrameAt(row);
    return f && !f->isHidden();
}

int NetworkDiagram::RowCount() const {
    return int(std::count_if(rows_.begin() + 1, rows_.end(),
                             [](const Row &r) { return r.frame != nullptr; }));
}

QWidget *NetworkDiagram::Element(const QString &name, int index) const {
    if (name == QLatin1String("Shape1")) return FrameAt(index);
    if (name == QLatin1String("LineImage_M")) return index == 0 ? lineM_ : nullptr;
    if (name == QLatin1String("MasterImage")) return index == 0 ? masterImage_ : nullptr;
    if (index < 0 || index >= int(rows_.size())) return nullptr;
    const Row &r = rows_[index];
    if (name == QLatin1String("BackGroundLabel")) return r.background;
    if (name == QLatin1String("LineImage_S1")) return r.trunk;
    if (name == QLatin1String("LineImage_S2")) return r.drop;
    if (name == QLatin1String("DeviceImage")) return r.image;
    if (name == QLatin1String("DeviceLabel")) return r.label;
    return nullptr;
}

void NetworkDiagram::paintEvent(QPaintEvent *e) {
    QPainter p(this);
    p.fillRect(e->rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal lw = BusLineWidth(rows_[0].frame->height());
    auto run = [&](const QWidget *from, const QWidget *piece, const QWidget *to, LineColour c) {
        const int y = piece->y() + BusCentre(piece->height());
        if (y + lw < e->rect().top() || y - lw > e->rect().bottom()) return;
        DrawBusSegment(p, QPointF(from->geometry().right() + 1, y), QPointF(to->x(), y), c, lw);
    };
    // Gateway port to the master piece, and each drop to its device.
    if (!masterImage_->isHidden() && !lineM_->isHidden())
        run(masterImage_, lineM_, lineM_, MasterLineColour());
    for (int i = 1; i < int(rows_.size()); ++i) {
        const Row &r = rows_[i];
        if (r.drop && !r.drop->isHidden() && !r.image->isHidden())
            run(r.drop, r.drop, r.image, PictureColour(r.drop->picture));
    }
}

void NetworkDiagram::ElementPressed(Kind kind, int row, Qt::MouseButton button) {
    const bool online = Diagram.OnlineMode;
    const bool offline = Diagram.OfflineMode;
    if (!online && !offline) return;
    const bool right = button == Qt::RightButton;

    switch (kind) {
    case Kind::Frame:
        return;
    case Kind::MasterImage:
        host_->EnableMasterCommands();
        host_->DisableDeviceCommands();
        if (button == Qt::LeftButton) MoveSelection(0);
        if (right) host_->ShowMasterContextMenu();
        return;
    case Kind::LineM:
        if (online) {
            host_->EnableMasterCommands();
            host_->DisableDeviceCommands();
        }
        if (offline) {
            host_->EnableMasterCommandsOffline();
            host_->DisableDeviceCommandsOffline();
        }
        MoveSelection(0);
        if (right) host_->ShowMasterContextMenu();
        return;
    case Kind::DeviceImage:
    case Kind::Label:
    case Kind::Background:
        // The picture switches the full command set in either mode; caption
        // and background only while online.
        if (kind == Kind::DeviceImage || online) {
            if (row > 0) {
                host_->EnableDeviceCommands();
                host_->DisableMasterCommands();
            } else {
                host_->EnableMasterCommands();
                host_->DisableDeviceCommands();
            }
        }
        if (offline) {
            if (row > 0) {
                host_->EnableDeviceCommandsOffline();
                host_->DisableMasterCommandsOffline();
            } else {
                host_->EnableMasterCommandsOffline();
                host_->DisableDeviceCommandsOffline();
            }
        }
        MoveSelection(row);
        if (right) {
            if (row > 0) {
                Diagram.ActiveNode = uint8_t(row);
                host_->ShowDeviceContextMenu();
            } else {
                host_->ShowMasterContextMenu();
            }
        }
        return;
    case Kind::Trunk:
    case Kind::Drop:
        if (online) {
            host_->EnableDeviceCommands();
            host_->DisableMasterCommands();
        }
        if (offline) {
            host_->EnableDeviceCommandsOffline();
            host_->DisableMasterCommandsOffline();
        }
        MoveSelection(row);
        if (right) {
            Diagram.ActiveNode = uint8_t(row);
            host_->ShowDeviceContextMenu();
        }
        return;
    }
}

void NetworkDiagram::ElementDoubleClicked(Kind kind, int row) {
    if (!Diagram.OnlineMode && !Diagram.OfflineMode) return;
    switch (kind) {
    case Kind::Frame:
        return;
    case Kind::MasterImage:
    case Kind::LineM:
        host_->OpenBusParameters();
        return;
    default:
        if (row == 0) {
            if (kind != Kind::Trunk && kind != Kind::Drop) host_->OpenBusParameters();
            return;
        }
        MoveSelection(row);
        Diagram.ActiveNode = uint8_t(row);
        host_->OpenDeviceConfiguration();
        return;
    }
}

void NetworkDiagram::mousePressEvent(QMouseEvent *e) {
    e->accept();
    FreeSlotPressed(e->button());
}

void NetworkDiagram::mouseDoubleClickEvent(QMouseEvent *e) {
    // The first press of a double click already selected the free slot.
    e->accept();
    if (e->button() != Qt::LeftButton) FreeSlotPressed(e->button());
}

// One notch of the wheel is one step of VScroll1, one row. A touchpad's
// travel moves the rows a whole row at a time as the fingers pass one.
void NetworkDiagram::wheelEvent(QWheelEvent *e) {
    const QScrollBar *bar = host_->DiagramScrollBar();
    // Hidden, the bar has nothing to scroll: the rows all fit.
    if (!bar || bar->isHidden()) {
        e->ignore();
        return;
    }
    e->accept();
    auto whole = [](int &kept, int delta, int unit) {
        // A turn the other way starts afresh.
        if ((kept > 0 && delta < 0) || (kept < 0 && delta > 0)) kept = 0;
        kept += delta;
        const int n = kept / unit;
        kept -= n * unit;
        return n;
    };
    const int rowHeight = std::max(1, rows_[0].frame->height());
    const int rowsUp = !e->pixelDelta().isNull()
                           ? whole(wheelPixels_, e->pixelDelta().y(), rowHeight)
                           : whole(wheelAngle_, e->angleDelta().y(), 120);
    if (rowsUp == 0) return;
    const int value =
        std::clamp(bar->value() - rowsUp * bar->singleStep(), bar->minimum(), bar->maximum());
    // At an end, what is left over would only hold the next turn back.
    if (value == bar->minimum() || value == bar->maximum()) wheelAngle_ = wheelPixels_ = 0;
    if (value != bar->value()) host_->SetScrollValue(value);
}

void NetworkDiagram::FreeSlotPressed(Qt::MouseButton button) {
    if (!Diagram.OnlineMode || !Link.ModuleHealthy) return;
    host_->DisableDeviceCommands();
    host_->DisableMasterCommands();
    host_->EnableInsertCommand();
    if (DiagramElement *f = FrameAt(Diagram.SelectedNode)) f->hide();
    const int slot = Diagram.NodeCount + 1;
    if (Diagram.SlotFrameMissing || !slotFrame_ || slotRow_ != slot) {
        DestroySlotFrame();
        const int k = NearestRowAbove(slot);
        slotFrame_ = NewElement(Kind::Frame, slot);
        slotFrame_->Rename(QString());
        PlaceBelow(slotFrame_, rows_[k].frame, slot - k);
        slotRow_ = slot;
        Diagram.SlotFrameMissing = false;
        Diagram.SlotFrameShown = true;
    }
    slotFrame_->show();
    Diagram.SelectedNode = uint8_t(slot);
    if (button == Qt::RightButton) {
        Diagram.ActiveNode = uint8_t(slot);
        host_->ShowFrameContextMenu();
    }
}
