#include "ui/desktop/open_save_panels.h"

#include "platform/code_blocks.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/toolkit_bridge.h"
#include "ui/controls/modal_event_filter.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <memory>
#include <stdexcept>

namespace {

// One Execute per dialog kind at a time.
bool SaveDialogActive = false;
bool OpenDialogActive = false;

// The dialog itself; a refused name keeps it open with an error on top.
class TPanelDialog : public QFileDialog {
public:
    explicit TPanelDialog(QWidget* parent) : QFileDialog(parent) { setWindowModality(Qt::WindowModal); }
    // A system dialog would choose without asking accept(): a callback needs Qt's own dialog.
    void SetValidation(TValidationProc proc)
    {
        FValidation = std::move(proc);
        if (FValidation) setOption(QFileDialog::DontUseNativeDialog, true);
    }
    // The extension goes on before the dialog checks the name, so that the question whether to
    // replace an existing file is about the file that will be written. A system dialog asks
    // about the name as typed: a default extension needs Qt's own dialog.
    void SetDefaultExt(const QString& ext)
    {
        setDefaultSuffix(ext);  // a leading "." is dropped
        if (!ext.isEmpty()) setOption(QFileDialog::DontUseNativeDialog, true);
    }

protected:
    void accept() override
    {
        const QString path = selectedFiles().value(0);
        if (FValidation && !path.isEmpty() && !QFileInfo(path).isDir()) {
            QString title;
            QString message;
            if (!FValidation(path, title, message)) {
                if (title.isEmpty()) title = QString::fromLatin1(kRefusedTitle);
                if (message.isEmpty()) message = QString::fromLatin1(kRefusedMessage) + path;
                auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
                box->setInformativeText(message);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::WindowModal);
                box->open();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    TValidationProc FValidation;
};

// What the completion block of one Execute fills in.
struct TSheetFrame {
    int Response = -1;  // -1 while the dialog is open, then 1 OK or 0 Cancel
    QStringList Paths;
    QPointer<QEventLoop> Loop;
};

// Runs a dialog as a sheet of its parent: the dialog's end, however it comes (OK, Cancel, the
// parent closing, the dialog being deleted), calls the completion block once with the response.
class TSheet : public QObject {
public:
    TSheet(QFileDialog* dialog, QWidget* parent, void* block, std::function<void(int)> direct)
        : FDialog(dialog), FParent(parent), FBlock(block ? BlockCopy(block) : nullptr), FDirect(std::move(direct))
    {
        connect(dialog, &QDialog::finished, this, [this](int r) { End(r == QDialog::Accepted ? 1 : 0); });
        connect(dialog, &QObject::destroyed, this, [this] { End(0); });
        parent->installEventFilter(this);
        TUIMessageBus::Instance().SendFormBeforeShown(dialog);
        dialog->open();
    }
    ~TSheet() override
    {
        if (FParent) FParent->removeEventFilter(this);
        End(0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FParent && event->type() == QEvent::Close && FDialog) FDialog->reject();
        return false;
    }

private:
    void End(int response)
    {
        if (FEnded) return;
        FEnded = true;
        if (FBlock != nullptr) {
            BlockCall<void, std::int32_t>(FBlock, response);
            BlockRelease(FBlock);
            FBlock = nullptr;
        } else if (FDirect) {
            FDirect(response);
        }
    }

    QPointer<QFileDialog> FDialog;
    QPointer<QWidget> FParent;
    void* FBlock;
    std::function<void(int)> FDirect;
    bool FEnded = false;
};

// Shows the dialog on parent and waits for its end; the dialog is deleted on the way out.
std::shared_ptr<TSheetFrame> RunSheet(TPanelDialog* dialog, QWidget* parent)
{
    auto frame = std::make_shared<TSheetFrame>();
    QPointer<TPanelDialog> panel(dialog);
    auto complete = [frame, panel](std::int32_t response) {
        if (panel) frame->Paths = panel->selectedFiles();
        frame->Response = response;
        if (frame->Loop) frame->Loop->quit();
    };
    void* block = TObjCBlock::CreateBlockWithProcedure(TProc6(complete));
    {
        TSheet sheet(dialog, parent, block, complete);
        QEventLoop loop;
        frame->Loop = &loop;
        // Ends with the dialog, or when the application quits under it.
        if (frame->Response < 0) loop.exec();
        delete panel.data();
    }
    return frame;
}

// The name filter of a dialog: the filter's file types as patterns.
void ApplyFilter(QFileDialog& dialog, const QString& filter)
{
    QStringList types;
    if (filter.isEmpty() || !FilterToFileTypes(filter, types)) return;
    QStringList patterns;
    for (const QString& t : types) patterns.append(QStringLiteral("*.") + t);
    dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
}

}  // namespace

bool FilterToFileTypes(const QString& filter, QStringList& types)
{
    static const QRegularExpression bar(QStringLiteral("\\|"));
    static const QRegularExpression star(QStringLiteral("\\*\\."));
    QStringList found;
    const QStringList parts = filter.split(bar);
    for (int i = 1; i < parts.size(); i += 2) {
        const QString& part = parts[i];
        if (part == QLatin1String("*.*") || !part.startsWith(QLatin1String("*."))) continue;
        for (QString piece : part.split(star)) {
            piece = piece.trimmed();
            if (piece.isEmpty()) continue;
            if (piece.endsWith(QLatin1Char(';'))) piece.chop(1);
            found.append(piece);
        }
    }
    if (found.isEmpty()) return false;
    types = found;
    return true;
}

QWidget* FindDialogParentWindow()
{
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow*>(w) != nullptr) return w;
    throw std::runtime_error("Cannot find parent window for a dialog");
}

QString AddDefaultExt(const QString& APath, const QString& ADefaultExt)
{
    if (ADefaultExt.isEmpty() || APath.isEmpty()) return APath;
    const QString name = APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.contains(QLatin1Char('.'))) return APath;
    return APath + (ADefaultExt.startsWith(QLatin1Char('.')) ? ADefaultExt : QStringLiteral(".") + ADefaultExt);
}

// --- save ----------------------------------------------------------------------------------------

TNewSaveDialog::TNewSaveDialog(QObject*) {}

void TNewSaveDialog::SetFileName(const QString& v)
{
    FFileName = v;
    FLastFileName.clear();
}

QStringList TNewSaveDialog::Files() const { return FFileName.isEmpty() ? QStringList() : QStringList{FFileName}; }

bool TNewSaveDialog::Execute()
{
    if (SaveDialogActive) return false;
    SaveDialogActive = true;
    // Input stays with the dialog until it has ended, however Execute is left.
    SetModalEventFilter(true);
    const auto done = qScopeGuard([] {
        SetModalEventFilter(false);
        SaveDialogActive = false;
    });
    // A path that the last Execute returned is not proposed again unless set since.
    if (FFileName == FLastFileName) FFileName.clear();
    QWidget* parent = FindDialogParentWindow();

    auto* dialog = new TPanelDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!FInitialDir.isEmpty()) dialog->setDirectory(FInitialDir);
    dialog->selectFile(FFileName);
    dialog->SetDefaultExt(FDefaultExt);
    ApplyFilter(*dialog, FFilter);
    dialog->SetValidation(FValidationCallback);

    const std::shared_ptr<TSheetFrame> frame = RunSheet(dialog, parent);
    if (frame->Response == 1 && !frame->Paths.value(0).isEmpty()) {
        FFileName = AddDefaultExt(frame->Paths.value(0), FDefaultExt);
        FLastFileName = FFileName;
        return true;
    }
    FFileName.clear();
    return false;
}

// --- open ----------------------------------------------------------------------------------------

TNewOpenDialog::TNewOpenDialog(QObject*) {}

bool TNewOpenDialog::Execute()
{
    if (OpenDialogActive) return false;
    OpenDialogActive = true;
    SetModalEventFilter(true);
    const auto done = qScopeGuard([] {
        SetModalEventFilter(false);
        OpenDialogActive = false;
    });
    QWidget* parent = FindDialogParentWindow();

    auto* dialog = new TPanelDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!FWillAcceptFiles && !FWillAcceptFolders) FWillAcceptFiles = true;
    if (FWillAcceptFolders && !FWillAcceptFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(FMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!FInitialDir.isEmpty()) dialog->setDirectory(FInitialDir);
    ApplyFilter(*dialog, FFilter);

    const std::shared_ptr<TSheetFrame> frame = RunSheet(dialog, parent);
    if (frame->Response == 1 && !frame->Paths.isEmpty()) {
        FFileNames = frame->Paths;
        return true;
    }
    FFileNames.clear();
    return false;
}
