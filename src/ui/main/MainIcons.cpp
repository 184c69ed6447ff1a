#include "ui/main/MainIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QSet>
#include <algorithm>
#include <functional>
#include <utility>

namespace {

// An icon whose pictures are made when a size of them is first asked for:
// made up front, every size of every picture took a third of the start-up's
// instructions, for the few the toolbar shows. It answers as the icon holding all its sizes
// would, picture for picture: for each request it first makes the size that
// icon would have chosen (the smallest at least as large, else the largest)
// and then lets an icon of the pictures made so far answer.
class DeferredIconEngine : public QIconEngine {
public:
    // Adds to into the picture of size x size pixels, in the Normal form or
    // the Disabled (greyed) one.
    using Maker = std::function<void(QIcon &into, int size, QIcon::Mode form)>;

    // sizes: of the square pictures; greyed: there is a Disabled form
    // besides the Normal one.
    DeferredIconEngine(QList<int> sizes, bool greyed, Maker make)
        : sizes(std::move(sizes)), greyed(greyed), make(std::move(make)) {
        std::sort(this->sizes.begin(), this->sizes.end());
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        // The pixels painted may be the rectangle's or the screen's multiple.
        Prepare(rect.size(), mode);
        if (const QPaintDevice *device = painter->device())
            Prepare(rect.size() * device->devicePixelRatio(), mode);
        Prepare(rect.size() * qApp->devicePixelRatio(), mode);
        made.paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        Prepare(size, mode);
        return made.pixmap(size, 1.0, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        if (complete) return made.actualSize(size, mode, state);
        QSize actual(Choose(size), Choose(size));
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (complete) return made.availableSizes(mode, state);
        QList<QSize> list;
        if (state == QIcon::Off && (mode == QIcon::Normal || (mode == QIcon::Disabled && greyed)))
            for (int n : sizes)
                list << QSize(n, n);
        return list;
    }

    // Pictures added from outside join all of ours.
    void addPixmap(const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state) override {
        Complete();
        made.addPixmap(pixmap, mode, state);
    }
    void addFile(const QString &fileName, const QSize &size, QIcon::Mode mode,
                 QIcon::State state) override {
        Complete();
        made.addFile(fileName, size, mode, state);
    }

    bool isNull() override { return sizes.isEmpty() && made.isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    // The size an icon holding every size would use for a request.
    int Choose(const QSize &size) const {
        const qint64 area = qint64(size.width()) * size.height();
        for (int n : sizes)
            if (qint64(n) * n >= area) return n;
        return sizes.isEmpty() ? 0 : sizes.last();
    }

    void Prepare(const QSize &size, QIcon::Mode mode) {
        if (complete || sizes.isEmpty()) return;
        // Every mode but Disabled shows the Normal pictures, whatever the state.
        Make(Choose(size), mode == QIcon::Disabled && greyed ? QIcon::Disabled : QIcon::Normal);
    }

    void Make(int size, QIcon::Mode form) {
        if (madeSizes.contains({size, int(form)})) return;
        madeSizes.insert({size, int(form)});
        make(made, size, form);
    }

    void Complete() {
        if (complete) return;
        for (int n : sizes) {
            Make(n, QIcon::Normal);
            if (greyed) Make(n, QIcon::Disabled);
        }
        complete = true;
    }

    QList<int> sizes;
    bool greyed;
    Maker make;
    QIcon made;
    QSet<std::pair<int, int>> madeSizes;
    bool complete = false;
};

} // namespace

QIcon ProgramIcon() {
    // The resources live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(ProgramIcon);
    // The window manager asks for every size when the window is created; an
    // offscreen or not yet shown window asks for none.
    return QIcon(new DeferredIconEngine(
        {16, 24, 32, 48, 64, 128, 256}, false, [](QIcon &into, int size, QIcon::Mode) {
            into.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
        }));
}

QIcon ToolbarButtonIcon(const QIcon &normal, const QIcon &greyed) {
    QList<int> sizes;
    for (const QSize &s : normal.availableSizes())
        sizes << s.width();
    return QIcon(new DeferredIconEngine(
        sizes, !greyed.isNull(), [normal, greyed](QIcon &into, int size, QIcon::Mode form) {
            const QIcon &from = form == QIcon::Disabled ? greyed : normal;
            into.addPixmap(from.pixmap(QSize(size, size)), form);
        }));
}

void ImageList::Add(const QString &key, const QIcon &image) {
    items.append({key, image});
}

bool ImageList::Contains(const QString &key) const {
    for (const auto &item : items)
        if (item.first == key) return true;
    return false;
}

QIcon ImageList::Image(const QString &key) const {
    for (const auto &item : items)
        if (item.first == key) return item.second;
    return {};
}

QStringList ImageList::Keys() const {
    QStringList keys;
    for (const auto &item : items)
        keys << item.first;
    return keys;
}

namespace {

// All pictures are drawn on a 24 x 24 grid; one-unit outlines sit on half
// units so they land on whole pixels at 24 and 48 px.

QLinearGradient Vertical(qreal top, qreal bottom, const QColor &from, const QColor &to) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

void Cable(QPainter &p, qreal from, qreal to) {
    p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 3, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(from, 12), QPointF(to, 12));
}

void Plug(QPainter &p, qreal left) {
    // Body with two pins pointing right; the cable leaves to the left.
    Cable(p, 0, left);
    p.setPen(QPen(QColor(0x26, 0x32, 0x38), 1));
    p.setBrush(Vertical(5.5, 18.5, QColor(0x90, 0xa4, 0xae), QColor(0x45, 0x5a, 0x64)));
    p.drawRoundedRect(QRectF(left, 5.5, 7, 13), 2, 2);
    p.setPen(QPen(QColor(0x6e, 0x7c, 0x86), 1));
    p.setBrush(QColor(0xe3, 0xe8, 0xec));
    p.drawRect(QRectF(left + 7, 8.5, 3.5, 2));
    p.drawRect(QRectF(left + 7, 13.5, 3.5, 2));
}

void Socket(QPainter &p, qreal left, const QColor &light, const QColor &dark, const QColor &edge) {
    Cable(p, left + 7, 24);
    p.setPen(QPen(edge, 1));
    p.setBrush(Vertical(4.5, 19.5, light, dark));
    p.drawRoundedRect(QRectF(left, 4.5, 7, 15), 2, 2);
    // Highlight along the top edge.
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.drawLine(QPointF(left + 2, 6.5), QPointF(left + 5, 6.5));
}

void PaintConnect(QPainter &p) {
    // Plug seated in its socket: the connection is made.
    Plug(p, 3.5);
    Socket(p, 13.5, QColor(0x66, 0xd0, 0x78), QColor(0x2a, 0x8a, 0x42), QColor(0x1b, 0x62, 0x2f));
}

void PaintDisconnect(QPainter &p) {
    // Plug pulled out of its socket, sparks in the gap.
    Plug(p, 0.5);
    Socket(p, 16.5, QColor(0xf2, 0x74, 0x64), QColor(0xc0, 0x39, 0x2b), QColor(0x8a, 0x22, 0x18));
    p.setPen(QPen(QColor(0xd3, 0x2f, 0x2f), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13, 3), QPointF(14.5, 6.5));
    p.drawLine(QPointF(13, 21), QPointF(14.5, 17.5));
}

void PaintSave(QPainter &p) {
    QPainterPath body;
    body.moveTo(3.5, 4.5);
    body.quadTo(3.5, 3.5, 4.5, 3.5);
    body.lineTo(17.5, 3.5);
    body.lineTo(20.5, 6.5);
    body.lineTo(20.5, 19.5);
    body.quadTo(20.5, 20.5, 19.5, 20.5);
    body.lineTo(4.5, 20.5);
    body.quadTo(3.5, 20.5, 3.5, 19.5);
    body.closeSubpath();
    p.setPen(QPen(QColor(0x1a, 0x47, 0x7e), 1));
    p.setBrush(Vertical(3.5, 20.5, QColor(0x4a, 0x8b, 0xdb), QColor(0x25, 0x5c, 0xa6)));
    p.drawPath(body);
    // Metal shutter with its window.
    p.setPen(Qt::NoPen);
    p.setBrush(Vertical(4, 10, QColor(0xf2, 0xf5, 0xf8), QColor(0xc9, 0xd3, 0xdd)));
    p.drawRect(QRectF(7, 4, 9.5, 6));
    p.setBrush(QColor(0x25, 0x5c, 0xa6));
    p.drawRect(QRectF(13, 5, 2, 4));
    // Label.
    p.setPen(QPen(QColor(0xb8, 0xc6, 0xd6), 1));
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawRect(QRectF(6.5, 12.5, 11, 8));
    p.setPen(QPen(QColor(0x8f, 0xa3, 0xba), 1));
    p.drawLine(QPointF(8.5, 15.5), QPointF(15.5, 15.5));
    p.drawLine(QPointF(8.5, 17.5), QPointF(15.5, 17.5));
}

void PaintLoad(QPainter &p) {
    // Folder back with its tab.
    QPainterPath back;
    back.moveTo(2.5, 19.5);
    back.lineTo(2.5, 5.5);
    back.lineTo(8.5, 5.5);
    back.lineTo(10.5, 7.5);
    back.lineTo(19.5, 7.5);
    back.lineTo(19.5, 19.5);
    back.closeSubpath();
    p.setPen(QPen(QColor(0xa0, 0x68, 0x10), 1));
    p.setBrush(Vertical(5.5, 19.5, QColor(0xe8, 0xa8, 0x3a), QColor(0xc9, 0x86, 0x1c)));
    p.drawPath(back);
    // A sheet sticking out of the folder.
    p.setPen(QPen(QColor(0xb0, 0xb8, 0xc0), 1));
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawRect(QRectF(5.5, 9.5, 11, 8));
    // Open front flap.
    QPainterPath front;
    front.moveTo(2.5, 19.5);
    front.lineTo(6.5, 11.5);
    front.lineTo(22.5, 11.5);
    front.lineTo(18.5, 19.5);
    front.closeSubpath();
    p.setPen(QPen(QColor(0xad, 0x74, 0x14), 1));
    p.setBrush(Vertical(11.5, 19.5, QColor(0xff, 0xd9, 0x75), QColor(0xf2, 0xb1, 0x38)));
    p.drawPath(front);
}

void PaintAbout(QPainter &p) {
    QRadialGradient g(QPointF(9, 7), 16);
    g.setColorAt(0, QColor(0x6c, 0xac, 0xf0));
    g.setColorAt(1, QColor(0x1c, 0x5a, 0xaa));
    p.setPen(QPen(QColor(0x16, 0x48, 0x8a), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawEllipse(QPointF(12, 7.5), 1.7, 1.7);
    p.drawRoundedRect(QRectF(10.5, 10.5, 3, 8), 0.8, 0.8);
}

// Grey, lighter and with less contrast, like a disabled toolbar picture.
QImage Greyed(QImage img) {
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = line[x];
            const int a = qAlpha(px);
            if (a == 0) continue;
            // Premultiplied: undo, grey, redo.
            const int r = qRed(px) * 255 / a, gr = qGreen(px) * 255 / a, b = qBlue(px) * 255 / a;
            const int grey = 140 + (r * 11 + gr * 16 + b * 5) / 32 * 95 / 255;
            const int v = grey * a / 255;
            line[x] = qRgba(v, v, v, a);
        }
    }
    return img;
}

const QStringList &EnabledKeys() {
    static const QStringList keys = {"ImgEnbConnect", "ImgEnbDisconnect", "ImgEnbSave",
                                     "ImgEnbLoad", "ImgAbout"};
    return keys;
}

QIcon MakeIcon(const QString &key, bool greyed) {
    return QIcon(new DeferredIconEngine(
        {16, 20, 24, 32, 40, 48, 64}, false, [key, greyed](QIcon &into, int size, QIcon::Mode) {
            into.addPixmap(QPixmap::fromImage(PaintToolbarImage(key, size, greyed)));
        }));
}

} // namespace

QImage PaintToolbarImage(const QString &key, int size, bool greyed) {
    void (*paint)(QPainter &) = nullptr;
    if (key == "ImgEnbConnect")
        paint = PaintConnect;
    else if (key == "ImgEnbDisconnect")
        paint = PaintDisconnect;
    else if (key == "ImgEnbSave")
        paint = PaintSave;
    else if (key == "ImgEnbLoad")
        paint = PaintLoad;
    else if (key == "ImgAbout")
        paint = PaintAbout;
    if (!paint || size <= 0) return {};

    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        paint(p);
    }
    return greyed ? Greyed(img) : img;
}

ImageList CreateImageList1() {
    ImageList list;
    for (const QString &key : EnabledKeys())
        list.Add(key, MakeIcon(key, false));
    return list;
}

ImageList CreateImageList2() {
    ImageList list;
    for (const QString &key : EnabledKeys().mid(0, 4))
        list.Add(QString(key).replace("ImgEnb", "ImgDsb"), MakeIcon(key, true));
    return list;
}
