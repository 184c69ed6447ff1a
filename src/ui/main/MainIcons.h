#pragma once
// The toolbar's pictures. They are painted in code at every size a toolbar
// may ask for, so they stay sharp on any screen without image files.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QStringList>

// Pictures by key, in the order they were added.
class ImageList {
public:
    void Add(const QString &key, const QIcon &image);
    bool Contains(const QString &key) const;
    // A null icon for an unknown key.
    QIcon Image(const QString &key) const;
    QStringList Keys() const;

private:
    QList<QPair<QString, QIcon>> items;
};

// "ImgEnbConnect", "ImgEnbDisconnect", "ImgEnbSave", "ImgEnbLoad", "ImgAbout".
ImageList CreateImageList1();
// The greyed forms of the first four: "ImgDsbConnect", "ImgDsbDisconnect",
// "ImgDsbSave", "ImgDsbLoad".
ImageList CreateImageList2();

// One picture of ImageList1 at size x size pixels; greyed gives the form of
// ImageList2. A null image for an unknown key.
QImage PaintToolbarImage(const QString &key, int size, bool greyed);

// A toolbar button's icon: normal's pictures, and greyed's for the disabled
// button (none: Qt greys it). Same sizes as normal.
QIcon ToolbarButtonIcon(const QIcon &normal, const QIcon &greyed);

// The program's own icon (the desktop entry's), at every size it comes in.
QIcon ProgramIcon();
