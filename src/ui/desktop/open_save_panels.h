#pragma once

// Save and open dialogs shown window-modal (as a sheet) on the active window, with a
// synchronous Execute: it returns when the user has closed the dialog, True for OK with the
// chosen path(s) in the dialog object. The dialog's end reaches Execute through a completion
// block (platform/code_blocks.h); Execute waits in a local event loop. One Execute per dialog
// kind at a time: a second one while the first is open returns False at once. Main thread only.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QObject;
class QWidget;

// Checks a chosen path before the dialog accepts it. Title and message are empty on entry; a
// refusal may fill them for the error shown to the user.
using TValidationProc = std::function<bool(const QString& path, QString& title, QString& message)>;

// The extensions of the pattern halves of a filter "Description|*.png;*.jpg|All|*.*": png, jpg.
// A pattern half that is exactly "*.*", or does not start with "*.", adds nothing. False when no
// type was found (types untouched).
bool FilterToFileTypes(const QString& filter, QStringList& types);

// The window that carries a dialog: the active window, else the first visible main window.
// Throws std::runtime_error("Cannot find parent window for a dialog") when there is none.
QWidget* FindDialogParentWindow();

// APath with ADefaultExt ("png" or ".png") added when its name part has no "." at all.
QString AddDefaultExt(const QString& APath, const QString& ADefaultExt);

// Texts of a refused name when the validation callback left them empty.
inline constexpr char kRefusedTitle[] = "Invalid File Name or Extension";
inline constexpr char kRefusedMessage[] = "The selected file name or extension is not supported: ";

class TNewSaveDialog {
public:
    // The owner is not used; the creator deletes the dialog.
    explicit TNewSaveDialog(QObject* AOwner = nullptr);
    virtual ~TNewSaveDialog() = default;

    QString Filter() const { return FFilter; }
    void SetFilter(const QString& v) { FFilter = v; }
    QString InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString& v) { FInitialDir = v; }
    QString DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const QString& v) { FDefaultExt = v; }
    // The name proposed before Execute; the chosen path after a successful one. Setting it
    // proposes it again even when the last Execute returned it.
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& v);
    // FileName as a list: empty when FileName is empty.
    QStringList Files() const;
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t v) { FTag = v; }
    bool HideExtension() const { return FHideExtension; }
    void SetHideExtension(bool v) { FHideExtension = v; }
    TValidationProc ValidationCallback() const { return FValidationCallback; }
    void SetValidationCallback(TValidationProc v) { FValidationCallback = std::move(v); }

    // Shows the dialog on FindDialogParentWindow() and waits for its end. True for OK with a
    // path (DefaultExt added when the name has none). Throws std::runtime_error when no window
    // can carry the dialog. A dialog closed with or by its parent window ends with False.
    bool Execute();

private:
    QString FFilter;
    QString FInitialDir;
    QString FDefaultExt;
    QString FFileName;
    QString FLastFileName;
    std::intptr_t FTag = 0;
    bool FHideExtension = false;
    TValidationProc FValidationCallback;
};

class TNewOpenDialog {
public:
    explicit TNewOpenDialog(QObject* AOwner = nullptr);
    virtual ~TNewOpenDialog() = default;

    QString Filter() const { return FFilter; }
    void SetFilter(const QString& v) { FFilter = v; }
    QString InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString& v) { FInitialDir = v; }
    bool WillAcceptFiles() const { return FWillAcceptFiles; }
    void SetWillAcceptFiles(bool v) { FWillAcceptFiles = v; }
    bool WillAcceptFolders() const { return FWillAcceptFolders; }
    void SetWillAcceptFolders(bool v) { FWillAcceptFolders = v; }
    QStringList Files() const { return FFileNames; }
    void SetFiles(const QStringList& v) { FFileNames = v; }
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool v) { FMultiSelect = v; }
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t v) { FTag = v; }

    // True for OK with at least one path in Files. With neither files nor folders accepted,
    // files are (and WillAcceptFiles stays True).
    bool Execute();

private:
    QString FFilter;
    QString FInitialDir;
    bool FWillAcceptFolders = false;
    bool FWillAcceptFiles = true;
    QStringList FFileNames;
    bool FMultiSelect = false;
    std::intptr_t FTag = 0;
};

// The names the programs' forms use.
class TSaveDialog : public TNewSaveDialog {
public:
    using TNewSaveDialog::TNewSaveDialog;
};
class TOpenDialog : public TNewOpenDialog {
public:
    using TNewOpenDialog::TNewOpenDialog;
};
