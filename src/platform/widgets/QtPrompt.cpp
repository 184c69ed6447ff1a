#include "platform/widgets/QtPrompt.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {
QWidget *DialogParent() {
    return QApplication::activeWindow();
}
} // namespace

QString QtFileFilter(const QString &filter) {
    // Pairs of "description|pattern"; Qt wants "description" with the pattern
    // in parentheses, which our descriptions already carry.
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        if (!desc.contains('(')) desc += " (" + parts[i + 1] + ")";
        out << desc;
    }
    return out.join(";;");
}

MsgResult QtPrompt::MsgBox(const QString &text, const QString &title, MsgIcon icon,
                           MsgButtons buttons) {
    QMessageBox box(DialogParent());
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (buttons == MsgButtons::YesNo)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    const int r = box.exec();
    if (buttons == MsgButtons::YesNo) return r == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
    return MsgResult::Ok;
}

std::optional<QString> QtPrompt::InputBox(const QString &text, const QString &title,
                                          const QString &defaultText) {
    bool ok = false;
    QString s =
        QInputDialog::getText(DialogParent(), title, text, QLineEdit::Normal, defaultText, &ok);
    if (!ok) return std::nullopt;
    return s;
}

static QString StartPath(const FileDialogRequest &req) {
    return req.DefaultName.isEmpty() ? req.InitialDir
                                     : QDir(req.InitialDir).filePath(req.DefaultName);
}

QString QtPrompt::OpenFile(const FileDialogRequest &req) {
    return QFileDialog::getOpenFileName(DialogParent(), req.Title, StartPath(req),
                                        QtFileFilter(req.Filter));
}

QString QtPrompt::SaveFile(const FileDialogRequest &req) {
    return QFileDialog::getSaveFileName(DialogParent(), req.Title, StartPath(req),
                                        QtFileFilter(req.Filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

std::optional<uint32_t> QtPrompt::ChooseColour(uint32_t initial, const QRect &centreOn) {
    QColorDialog dlg(QColor::fromRgb(initial), DialogParent());
    if (centreOn.isValid()) {
        // Placed before it is shown, so it appears there at once; an
        // explicit position also keeps Qt from centring it on its parent.
        dlg.adjustSize();
        QRect r(QPoint(), dlg.size());
        r.moveCenter(centreOn.center());
        dlg.move(r.topLeft());
    }
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const QColor c = dlg.selectedColor();
    if (!c.isValid()) return std::nullopt;
    return c.rgb() & 0xFFFFFFu;
}

void QtPrompt::Beep() {
    QApplication::beep();
}
