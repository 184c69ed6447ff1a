#include "platform/widgets/QtPrompt.h"

#include "platform/HandlerStack.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace {

// The prompts open now, each with the window it speaks for.
QHash<const QWidget *, QPointer<QObject>> &OpenPrompts() {
    static QHash<const QWidget *, QPointer<QObject>> open;
    return open;
}

QObject *FrontWindow() {
    QWidget *w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    if (!w) return nullptr;
    // A prompt in front stands for the window that asked it.
    const auto it = OpenPrompts().constFind(w);
    return it != OpenPrompts().constEnd() ? it->data() : w;
}

// The top-level window a prompt of owner sits on: never a pop-up menu, which
// is gone by the time the prompt shows, and never a hidden window.
QWidget *DialogParent(QObject *owner) {
    auto *w = qobject_cast<QWidget *>(owner);
    if (w) w = w->window();
    while (w && w->windowType() == Qt::Popup && w->parentWidget())
        w = w->parentWidget()->window();
    if (w && w->isVisible()) return w;
    return QApplication::activeWindow();
}

// Runs dlg modally as a prompt of the window that asks for it. The dialog is
// the caller's, on the heap: a window closing meanwhile ends it as
// cancelled, and a dialog destroyed with its parent only ends the loop.
// True when the user answered it; the caller reads the answer from it then.
template <class Dialog> bool RunPrompt(Dialog *dlg, QObject *owner, int *code = nullptr) {
    QPointer<Dialog> guard(dlg);
    HandlerStack::Level level;
    bool cancelled = false;
    level.SetCancel([guard, &cancelled] {
        cancelled = true;
        if (guard) guard->reject();
    });
    OpenPrompts().insert(dlg, owner);
    // A parent kept disabled by an open dialog must not disable the prompt.
    dlg->setEnabled(true);
    const int r = dlg->exec();
    OpenPrompts().remove(dlg);
    if (code) *code = r;
    return guard && !cancelled;
}

} // namespace

QtPrompt::QtPrompt() {
    HandlerStack::SetFrontWindowFinder(FrontWindow);
}

QtPrompt::~QtPrompt() {
    HandlerStack::SetFrontWindowFinder(nullptr);
}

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
    QObject *owner = HandlerStack::CurrentWindow();
    QPointer<QMessageBox> box = new QMessageBox(DialogParent(owner));
    box->setWindowTitle(title);
    box->setText(text);
    switch (icon) {
    case MsgIcon::None:
        box->setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box->setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    if (buttons == MsgButtons::YesNo)
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box->setStandardButtons(QMessageBox::Ok);
    const bool answered = RunPrompt(box.data(), owner);
    const bool yes = answered && box && box->clickedButton() &&
                     box->clickedButton() == box->button(QMessageBox::Yes);
    delete box;
    if (buttons == MsgButtons::YesNo) return yes ? MsgResult::Yes : MsgResult::No;
    return MsgResult::Ok;
}

std::optional<QString> QtPrompt::InputBox(const QString &text, const QString &title,
                                          const QString &defaultText) {
    QObject *owner = HandlerStack::CurrentWindow();
    QPointer<QInputDialog> dlg = new QInputDialog(DialogParent(owner));
    dlg->setWindowTitle(title);
    dlg->setLabelText(text);
    dlg->setInputMode(QInputDialog::TextInput);
    dlg->setTextValue(defaultText);
    int code = QDialog::Rejected;
    std::optional<QString> answer;
    if (RunPrompt(dlg.data(), owner, &code) && dlg && code == QDialog::Accepted)
        answer = dlg->textValue();
    delete dlg;
    return answer;
}

static QString StartPath(const FileDialogRequest &req) {
    return req.DefaultName.isEmpty() ? req.InitialDir
                                     : QDir(req.InitialDir).filePath(req.DefaultName);
}

static QString RunFileDialog(const FileDialogRequest &req, QFileDialog::AcceptMode mode) {
    QObject *owner = HandlerStack::CurrentWindow();
    QPointer<QFileDialog> dlg =
        new QFileDialog(DialogParent(owner), req.Title, StartPath(req), QtFileFilter(req.Filter));
    // A desktop's native dialog would need GLib's event loop, which the
    // program does not run.
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) {
        dlg->setFileMode(QFileDialog::ExistingFile);
    } else {
        dlg->setFileMode(QFileDialog::AnyFile);
        dlg->setOption(QFileDialog::DontConfirmOverwrite);
    }
    int code = QDialog::Rejected;
    QString path;
    if (RunPrompt(dlg.data(), owner, &code) && dlg && code == QDialog::Accepted)
        path = dlg->selectedFiles().value(0);
    delete dlg;
    return path;
}

QString QtPrompt::OpenFile(const FileDialogRequest &req) {
    return RunFileDialog(req, QFileDialog::AcceptOpen);
}

QString QtPrompt::SaveFile(const FileDialogRequest &req) {
    return RunFileDialog(req, QFileDialog::AcceptSave);
}

std::optional<uint32_t> QtPrompt::ChooseColour(uint32_t initial, const QRect &centreOn) {
    QObject *owner = HandlerStack::CurrentWindow();
    QPointer<QColorDialog> dlg = new QColorDialog(QColor::fromRgb(initial), DialogParent(owner));
    dlg->setOption(QColorDialog::DontUseNativeDialog);
    if (centreOn.isValid()) {
        // Placed before it is shown, so it appears there at once; an
        // explicit position also keeps Qt from centring it on its parent.
        dlg->adjustSize();
        QRect r(QPoint(), dlg->size());
        r.moveCenter(centreOn.center());
        dlg->move(r.topLeft());
    }
    int code = QDialog::Rejected;
    std::optional<uint32_t> colour;
    if (RunPrompt(dlg.data(), owner, &code) && dlg && code == QDialog::Accepted) {
        const QColor c = dlg->selectedColor();
        if (c.isValid()) colour = c.rgb() & 0xFFFFFFu;
    }
    delete dlg;
    return colour;
}

void QtPrompt::Beep() {
    QApplication::beep();
}

void QtPrompt::Notice(const QString &text, const QString &title) {
    // Not modal and not waited for: what runs below keeps running.
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok,
                                DialogParent(HandlerStack::CurrentWindow()));
    box->setObjectName("Notice");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
}
