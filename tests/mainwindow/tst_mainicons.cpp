// The toolbar's pictures and the program icon make each size when it is
// first asked for. Whatever is asked, in whatever order, they must answer as
// icons holding every size from the start: same pixels, sizes and modes.

#include "ui/main/MainIcons.h"

#include <QPainter>
#include <QtTest>
#include <algorithm>
#include <functional>

namespace {

// The reference toolbar icons are painted at each of these seven sizes.
const int ToolbarSizes[] = {16, 20, 24, 32, 40, 48, 64};
// Each size has a file named after it under :/icons that AllSizesProgramIcon adds.
const int ProgramSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Built as before: every size painted or read at once.
QIcon AllSizes(const QString &key, bool greyed) {
    // Each of the seven sizes is painted up front and added as a Normal, Off pixmap; greyed asks
    // PaintToolbarImage for the greyed painting of the same key.
    QIcon icon;
    for (int size : ToolbarSizes)
        icon.addPixmap(QPixmap::fromImage(PaintToolbarImage(key, size, greyed)));
    return icon;
}

QIcon AllSizesButton(const QIcon &normal, const QIcon &greyed) {
    QIcon icon;
    // For each size the normal icon reports, the greyed pixmap of that size goes in as Disabled;
    // with no greyed icon, Disabled is left for QIcon to derive from Normal.
    for (const QSize &s : normal.availableSizes()) {
        icon.addPixmap(normal.pixmap(s), QIcon::Normal);
        if (!greyed.isNull()) icon.addPixmap(greyed.pixmap(s), QIcon::Disabled);
    }
    return icon;
}

QIcon AllSizesProgramIcon() {
    // Called only so that the :/icons paths below resolve; the icon it returns is thrown away.
    ProgramIcon(); // registers the resources
    QIcon icon;
    for (int size : ProgramSizes)
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

using IconMaker = std::function<QIcon()>;

const QList<QSize> &RequestedSizes() {
    // Sizes below, between, on and above the painted ones, plus two non-square ones; for example,
    // 18x18 falls between 16 and 20 and 300x300 is above 256.
    static const QList<QSize> sizes = {{1, 1},     {10, 10},   {16, 16},   {18, 18}, {23, 23},
                                       {24, 24},   {25, 25},   {33, 33},   {64, 64}, {65, 65},
                                       {100, 100}, {256, 256}, {300, 300}, {24, 40}, {40, 24}};
    return sizes;
}

QImage Painted(const QIcon &icon, const QRect &rect, qreal dpr, QIcon::Mode mode,
               QIcon::State state) {
    // An 80x80 logical canvas at the given pixel ratio, cleared to transparent so that only the
    // icon's pixels differ between two paintings.
    QImage image(QSize(80, 80) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    icon.paint(&p, rect, Qt::AlignCenter, mode, state);
    return image;
}

} // namespace

// Lets std::function values serve as QTest data columns for QFETCH.
Q_DECLARE_METATYPE(IconMaker)

class tst_MainIcons : public QObject {
    Q_OBJECT
private slots:
    void answersAsAllSizes_data() {
        QTest::addColumn<IconMaker>("deferred");
        QTest::addColumn<IconMaker>("reference");
        QTest::newRow("ImageList1 picture")
            << IconMaker([] { return CreateImageList1().Image("ImgEnbConnect"); })
            << IconMaker([] { return AllSizes("ImgEnbConnect", false); });
        // ImageList2's ImgDsbSave is compared with the greyed painting of ImgEnbSave, not with a
        // picture of its own key.
        QTest::newRow("ImageList2 greyed picture")
            << IconMaker([] { return CreateImageList2().Image("ImgDsbSave"); })
            << IconMaker([] { return AllSizes("ImgEnbSave", true); });
        QTest::newRow("button with a greyed form") << IconMaker([] {
            return ToolbarButtonIcon(CreateImageList1().Image("ImgEnbLoad"),
                                     CreateImageList2().Image("ImgDsbLoad"));
        }) << IconMaker([] {
            return AllSizesButton(AllSizes("ImgEnbLoad", false), AllSizes("ImgEnbLoad", true));
        });
        QTest::newRow("button without one") << IconMaker([] {
            return ToolbarButtonIcon(CreateImageList1().Image("ImgAbout"), QIcon());
        }) << IconMaker([] { return AllSizesButton(AllSizes("ImgAbout", false), QIcon()); });
        QTest::newRow("program icon")
            << IconMaker([] { return ProgramIcon(); }) << IconMaker(AllSizesProgramIcon);
    }
    void answersAsAllSizes() {
        QFETCH(IconMaker, deferred);
        QFETCH(IconMaker, reference);
        const QIcon all = reference();
        const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Disabled, QIcon::Active,
                                     QIcon::Selected};
        // Fresh icons asked smallest first and largest first: what was made
        // before must not change an answer.
        for (bool ascending : {true, false}) {
            // Each pass builds a new deferred icon and asks for the sizes in one direction, so the
            // sizes made by one request cannot decide the answer to the next.
            QList<QSize> sizes = RequestedSizes();
            if (!ascending) std::reverse(sizes.begin(), sizes.end());
            const QIcon icon = deferred();
            QVERIFY(!icon.isNull());
            for (QIcon::State state : {QIcon::Off, QIcon::On})
                for (QIcon::Mode mode : modes) {
                    QCOMPARE(icon.availableSizes(mode, state), all.availableSizes(mode, state));
                    for (const QSize &s : sizes) {
                        const QByteArray where = QStringLiteral("%1x%2 mode %3 state %4")
                                                     .arg(s.width())
                                                     .arg(s.height())
                                                     .arg(mode)
                                                     .arg(state)
                                                     .toLatin1();
                        // Every mode and state is checked, including Active and Selected, which
                        // neither icon sets explicitly, and pixmaps are compared at pixel ratios
                        // of 1 and 2.
                        QVERIFY2(icon.actualSize(s, mode, state) == all.actualSize(s, mode, state),
                                 where);
                        for (qreal dpr : {1.0, 2.0})
                            QVERIFY2(icon.pixmap(s, dpr, mode, state).toImage() ==
                                         all.pixmap(s, dpr, mode, state).toImage(),
                                     where);
                    }
                    // Painting first thing, on a screen of one or two pixels a point.
                    for (qreal dpr : {1.0, 2.0})
                        for (const QRect &r : {QRect(3, 5, 24, 24), QRect(0, 0, 70, 40)})
                            QVERIFY(Painted(deferred(), r, dpr, mode, state) ==
                                    Painted(all, r, dpr, mode, state));
                }
        }
    }

    // A picture added to a copy joins every size, as it would have.
    void addedPictureJoinsAllSizes() {
        // A 30x30 red pixmap is added to copies of both icons; the sizes 29, 30 and 31 sit right
        // around it, and 16, 24 and 64 are among the painted sizes.
        const QIcon original = CreateImageList1().Image("ImgEnbSave");
        const QIcon allOriginal = AllSizes("ImgEnbSave", false);
        QIcon icon = original;
        QIcon all = allOriginal;
        QPixmap red(30, 30);
        red.fill(Qt::red);
        for (QIcon *i : {&icon, &all})
            i->addPixmap(red, QIcon::Normal);
        QCOMPARE(icon.availableSizes(), all.availableSizes());
        for (int s : {16, 24, 29, 30, 31, 64})
            QCOMPARE(icon.pixmap(s).toImage(), all.pixmap(s).toImage());
        // The icon it was copied from keeps its own pictures.
        QCOMPARE(original.pixmap(30).toImage(), allOriginal.pixmap(30).toImage());
        // Adding to the copy leaves the original's sizes and pixels as they were.
        QCOMPARE(original.availableSizes(), allOriginal.availableSizes());
    }
};

QTEST_MAIN(tst_MainIcons)
#include "tst_mainicons.moc"
