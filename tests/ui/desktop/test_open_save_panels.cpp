// Save and open dialogs with a synchronous Execute: filter parsing and the default extension as
// tables, then real dialogs on an offscreen window answered from a timer while Execute waits.
#include "support/file_dialog_answer.h"
#include "support/spontaneous_input.h"
#include "support/wait_until.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/toolkit_bridge.h"
#include "ui/controls/modal_event_filter.h"
#include "ui/desktop/open_save_panels.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// One row of the filter table: the filter string, whether any extensions are found, and which
// ones.
struct FilterCase {
  const char* name;
  const char* filter;
  bool found;
  QStringList types;
};

// Prints the row name so a failing row is named in the output.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterTypes : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTypes, PatternHalvesGiveTheExtensions) {
  // The list starts non-empty so the test can see that a failing parse leaves it untouched rather
  // than cleared.
  QStringList types{QStringLiteral("untouched")};
  EXPECT_EQ(FilterToFileTypes(QString::fromLatin1(GetParam().filter), types), GetParam().found);
  EXPECT_EQ(types, GetParam().found ? GetParam().types : QStringList{QStringLiteral("untouched")});
}

// The filter alternates description and pattern halves split by "|". A pattern half splits at ";"
// with blanks trimmed, and each "*.ext" piece gives "ext". A half that is exactly "*.*" is
// skipped, but "*.*" among other pieces gives "*". With no "*." piece there is no result.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTypes,
    ::testing::Values(FilterCase{"ImagesAndAll", "Images|*.png;*.jpg|All|*.*", true, {"png", "jpg"}},
                      FilterCase{"OnePattern", "PNG|*.png", true, {"png"}},
                      FilterCase{"DescriptionOnly", "Images", false, {}},
                      FilterCase{"OnlyExactStarDotStarIsSkipped", "Any|*.*;*.txt", true, {"*", "txt"}},
                      FilterCase{"PatternWithoutStarDot", "Text|readme.txt", false, {}},
                      FilterCase{"BlanksAroundPieces", "Docs|*.txt; *.md ", true, {"txt", "md"}},
                      FilterCase{"Empty", "", false, {}}),
    [](const ::testing::TestParamInfo<FilterCase>& p) { return std::string(p.param.name); });

struct ExtCase {
  const char* name;
  const char* path;
  const char* ext;
  const char* result;
};

void PrintTo(const ExtCase& c, std::ostream* os) { *os << c.name; }

class DefaultExt : public ::testing::TestWithParam<ExtCase> {};

// Only the last part of the path counts: "/tmp/a.b/chart" gains ".png", while "chart.jpg" and
// "chart." already hold a dot and stay as they are. A leading dot on the extension is not doubled,
// and an empty extension adds nothing.
TEST_P(DefaultExt, IsAddedOnlyToANameWithoutDot) {
  EXPECT_EQ(AddDefaultExt(QString::fromLatin1(GetParam().path), QString::fromLatin1(GetParam().ext)),
            QString::fromLatin1(GetParam().result));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DefaultExt,
    ::testing::Values(ExtCase{"PlainName", "/tmp/chart", "png", "/tmp/chart.png"},
                      ExtCase{"LeadingDotExt", "/tmp/chart", ".png", "/tmp/chart.png"},
                      ExtCase{"OtherExtensionKept", "/tmp/chart.jpg", "png", "/tmp/chart.jpg"},
                      ExtCase{"TrailingDotKept", "/tmp/chart.", "png", "/tmp/chart."},
                      ExtCase{"DotInFolderOnly", "/tmp/a.b/chart", "png", "/tmp/a.b/chart.png"},
                      ExtCase{"NoDefaultExt", "/tmp/chart", "", "/tmp/chart"}),
    [](const ::testing::TestParamInfo<ExtCase>& p) { return std::string(p.param.name); });

// --- real dialogs ----------------------------------------------------------------------------------

class Dialogs : public ::testing::Test {
 protected:
  // The dialogs are parented to the main window, and with no window Execute throws, so each test
  // first waits until the main window is active.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    window = std::make_unique<QMainWindow>();
    window->resize(400, 300);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window.get(); }));
  }
  // Builds a path inside the temporary folder, which goes away with the fixture.
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir;
  std::unique_ptr<QMainWindow> window;
};

QString NameField(QFileDialog& dialog) {
  // Looks the name field up by its object name. The marker string keeps a missing field from
  // passing for an empty one.
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  return edit ? edit->text() : QStringLiteral("<no name field>");
}

TEST_F(Dialogs, SaveReturnsTheChosenPathAndProposesItOnlyWhenSetAgain) {
  TNewSaveDialog save;
  save.SetDefaultExt(QStringLiteral("png"));
  QWidget* parent = nullptr;
  FileDialogStep choose = ChooseAndAccept(Path("chart"));
  // The step records the dialog's parent before choosing "chart". Execute then returns true with
  // the default extension added.
  AnswerNextFileDialog([&](QFileDialog& d) {
    parent = d.parentWidget();
    return choose(d);
  });
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(parent, window.get());
  EXPECT_EQ(save.FileName(), Path("chart.png"));
  EXPECT_EQ(save.Files(), QStringList{Path("chart.png")});

  // The returned path is not proposed again ...
  QString proposed = QStringLiteral("<not asked>");
  // Cancelling returns false and clears FileName and Files. The name field was read empty when
  // this dialog opened.
  AnswerNextFileDialog([&](QFileDialog& d) {
    proposed = NameField(d);
    return Cancel()(d);
  });
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(proposed, QString());
  EXPECT_TRUE(save.FileName().isEmpty());
  EXPECT_TRUE(save.Files().isEmpty());

  // ... unless the caller sets it.
  save.SetFileName(Path("chart.png"));
  AnswerNextFileDialog([&](QFileDialog& d) {
    proposed = NameField(d);
    return Cancel()(d);
  });
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(proposed, QStringLiteral("chart.png"));
}

TEST_F(Dialogs, ASecondSaveWhileOneIsOpenReturnsFalseAtOnce) {
  TNewSaveDialog first;
  TNewSaveDialog second;
  bool secondResult = true;
  int dialogsOpen = 0;
  AnswerNextFileDialog([&](QFileDialog& d) {
    // The second Execute runs inside the first's answer, so it runs while a save dialog is open.
    // It returns false, and only one file dialog is visible.
    secondResult = second.Execute();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QFileDialog*>(w) && w->isVisible()) ++dialogsOpen;
    return Cancel()(d);
  });
  EXPECT_FALSE(first.Execute());
  EXPECT_FALSE(secondResult);
  EXPECT_EQ(dialogsOpen, 1);

  // The guard is per kind: an open dialog may run while a save dialog is open.
  TNewOpenDialog open;
  bool openRan = false;
  AnswerNextFileDialog([&](QFileDialog& outer) {
    AnswerNextFileDialog([&](QFileDialog& inner) {
      // The inner step is registered while the outer dialog is still open. Returning false for the
      // outer dialog leaves the step waiting for the open dialog.
      if (&inner == &outer) return false;
      openRan = inner.acceptMode() == QFileDialog::AcceptOpen;
      return Cancel()(inner);
    });
    open.Execute();
    return Cancel()(outer);
  });
  // Only the open dialog's run matters here: the outer save is cancelled and its result is not
  // used.
  first.Execute();
  EXPECT_TRUE(openRan);
}

TEST_F(Dialogs, ClosingTheParentEndsExecuteWithFalse) {
  TNewSaveDialog save;
  AnswerNextFileDialog([&](QFileDialog&) {
    // Closing the parent from inside the answer ends Execute with false and an empty name. It also
    // leaves no dialog among the window's children and removes the modal event filter.
    window->close();
    return true;
  });
  EXPECT_FALSE(save.Execute());
  EXPECT_TRUE(save.FileName().isEmpty());
  EXPECT_TRUE(window->findChildren<QFileDialog*>().isEmpty());
  EXPECT_FALSE(ModalEventFilterInstalled());
}

TEST_F(Dialogs, WithoutAWindowExecuteSaysSoAndCanRunAgain) {
  window->hide();
  // With the window hidden and no active window, Execute throws a runtime_error with this exact
  // message instead of showing a dialog.
  QApplication::setActiveWindow(nullptr);
  ASSERT_TRUE(WaitUntil([] { return QApplication::activeWindow() == nullptr; }));
  TNewSaveDialog save;
  try {
    save.Execute();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot find parent window for a dialog");
  }
  EXPECT_FALSE(ModalEventFilterInstalled()) << "input is held no longer than the dialog";
  window->show();
  AnswerNextFileDialog(Cancel());
  // With the window shown again, the next Execute runs through to its cancel, so the guard set by
  // the failed call did not stay set.
  EXPECT_FALSE(save.Execute()) << "the guard was cleared on the way out";
}

// "chart" is saved as "chart.png": whether to replace an existing "chart.png" is asked before
// the dialog ends, and only Yes lets it end with that path.
struct ReplaceCase {
  // One row: the answer given to the replace question, and whether the save ends with the existing
  // path.
  const char* name;
  QMessageBox::StandardButton answer;
  bool replaced;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceExisting : public Dialogs, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceExisting, IsAskedAboutTheFileThatWillBeWritten) {
  // An empty "chart.png" is made first, so that "chart" plus the default extension names an
  // existing file.
  QFile existing(Path("chart.png"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  TNewSaveDialog save;
  save.SetDefaultExt(QStringLiteral("png"));
  QString question;
  bool stayedOpen = false;
  FileDialogStep choose = ChooseAndAccept(Path("chart"));
  // The question box is answered with this row's button, and its text is kept in question.
  AnswerNext<QMessageBox>(Press(GetParam().answer, &question));
  AnswerNextFileDialog([&](QFileDialog& d) {
    // choose reports true only after the question was answered. The dialog is then still visible
    // only after a No, and it is rejected so that Execute can end.
    if (!choose(d)) return false;  // returns once the question was answered
    stayedOpen = d.isVisible();
    if (stayedOpen) d.reject();
    return true;
  });
  // Yes ends the save with "chart.png". No keeps the dialog open until the reject, so Execute
  // returns false and FileName stays empty.
  EXPECT_EQ(save.Execute(), GetParam().replaced);
  EXPECT_TRUE(question.startsWith(QStringLiteral("chart.png already exists"))) << question.toStdString();
  EXPECT_EQ(stayedOpen, !GetParam().replaced);
  EXPECT_EQ(save.FileName(), GetParam().replaced ? Path("chart.png") : QString());
}

INSTANTIATE_TEST_SUITE_P(Answers, ReplaceExisting,
                         ::testing::Values(ReplaceCase{"No", QMessageBox::No, false},
                                           ReplaceCase{"Yes", QMessageBox::Yes, true}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& p) { return std::string(p.param.name); });

// Another window, behind the dialog but not its parent (so window modality alone does not hold
// it), with a button that counts its presses; dropped presses count their beeps.
class WindowBehind : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    // Dropped input calls this hook instead of beeping, so beeps can be counted. TearDown puts
    // QApplication::beep back for later tests.
    SetModalEventFilterBeep([this] { ++beeps; });
    other.resize(200, 100);
    button.setGeometry(10, 10, 80, 30);
    QObject::connect(&button, &QPushButton::pressed, [this] { ++presses; });
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // The dialog goes on the active window: the main window, not this one.
    window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window.get(); }));
  }
  void TearDown() override { SetModalEventFilterBeep([] { QApplication::beep(); }); }
  // A click as the window system delivers it.
  void ClickButton() { SpontaneousClick(&button, button.rect().center()); }

  QWidget other;
  // button is declared after other, so it is built with other as its parent and destroyed before
  // other is.
  QPushButton button{&other};
  int beeps = 0;
  int presses = 0;
};

// While either kind of dialog is open, a click into another window is lost with a beep; the
// dialog is announced to the forms' listeners before it shows. Both end with the dialog.
class HeldInput : public WindowBehind, public ::testing::WithParamInterface<bool> {
 protected:
  // true runs a save dialog and false an open dialog, each a temporary made for one Execute.
  bool Execute() {
    if (GetParam()) return TNewSaveDialog().Execute();
    return TNewOpenDialog().Execute();
  }
};

TEST_P(HeldInput, ClicksElsewhereAreLostWhileTheDialogIsOpen) {
  QList<QWidget*> announced;
  bool visibleWhenAnnounced = true;
  QObject context;
  // The listener records every announced form and whether that form was already visible. context
  // ends the connection with the test.
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::formBeforeShown, &context, [&](QWidget* form) {
    announced << form;
    visibleWhenAnnounced = form->isVisible();
  });
  int pressesDuring = -1, beepsDuring = -1;
  QFileDialog* shown = nullptr;
  AnswerNextFileDialog([&](QFileDialog& d) {
    shown = &d;
    // A click on the other window's button while the dialog is open must neither press it nor pass
    // unnoticed: presses stay 0 and one beep is counted.
    ClickButton();
    pressesDuring = presses;
    beepsDuring = beeps;
    return Cancel()(d);
  });
  EXPECT_FALSE(Execute());
  EXPECT_EQ(pressesDuring, 0);
  EXPECT_EQ(beepsDuring, 1);
  // Exactly one form is announced, the file dialog itself, and it was not yet visible at that
  // moment.
  ASSERT_EQ(announced.size(), 1);
  EXPECT_EQ(announced.first(), shown);
  EXPECT_FALSE(visibleWhenAnnounced);

  // After Execute the filter is gone: a new click presses the button and adds no beep.
  EXPECT_FALSE(ModalEventFilterInstalled());
  ClickButton();
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(beeps, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldInput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return std::string(p.param ? "Save" : "Open"); });

// The name field's completion list is a popup without a parent widget: what is typed and clicked
// while it is open belongs to the dialog all the same. The window behind stays shut.
TEST_F(WindowBehind, TypingAndChoosingReachTheNameWhileItsCompletionListIsOpen) {
  // Three files starting with "al" are made so the completion list has entries to show and narrow
  // down.
  for (const char* name : {"alpha1.txt", "alpha2.txt", "alpine.txt"}) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  TNewSaveDialog save;
  save.SetDefaultExt(QStringLiteral("txt"));
  save.SetInitialDir(dir.path());
  bool listOpened = false, listReopened = false;
  QString typedFirst, typed = QStringLiteral("<not typed>"), chosen = QStringLiteral("<not chosen>");
  int pressesWhileListed = -1;
  AnswerNextFileDialog([&](QFileDialog& d) {
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QCompleter* completer = name ? name->completer() : nullptr;
    if (completer == nullptr) return Cancel()(d);
    // The list is drawn from the folder as the dialog has read it in the background.
    const auto* files = qobject_cast<const QFileSystemModel*>(completer->model());
    // Returning false while the dialog's model holds fewer than three rows for the folder gives
    // the step another try later.
    if (files == nullptr || files->rowCount(files->index(dir.path())) < 3) return false;
    d.activateWindow();
    name->setFocus();
    // Typed keys go to the focus, so both the name field and the dialog's window must have it.
    // Otherwise the dialog is cancelled and the expectations below fail.
    if (!WaitUntil([&] { return QApplication::focusWidget() == name && QGuiApplication::focusWindow() == d.windowHandle(); }))
      return Cancel()(d);
    QAbstractItemView* list = completer->popup();
    // The list opens with the first letter that matches; the next ones are typed into it.
    SpontaneousType(QStringLiteral("al"));
    listOpened = WaitUntil([&] { return list->isVisible(); });
    typedFirst = name->text();
    SpontaneousType(QStringLiteral("ph"));
    typed = name->text();
    // A click into the window behind while the list is open must be held like any other: presses
    // stays 0.
    ClickButton();
    pressesWhileListed = presses;
    // That click may have closed the list; one more letter shows it again.
    SpontaneousType(QStringLiteral("a"));
    listReopened = WaitUntil([&] { return list->isVisible(); });
    // Walks the reopened list's rows, clicks the one reading "alpha2.txt" and waits for the name
    // field to take it.
    for (int row = 0; listReopened && row < list->model()->rowCount(); ++row) {
      const QModelIndex entry = list->model()->index(row, 0);
      if (entry.data().toString() != QLatin1String("alpha2.txt")) continue;
      SpontaneousClick(list->viewport(), list->visualRect(entry).center());
      WaitUntil([&] { return name->text() == QLatin1String("alpha2.txt"); });
    }
    chosen = name->text();
    // The list is hidden before cancelling so it is closed when the dialog ends.
    list->hide();
    return Cancel()(d);
  });
  EXPECT_FALSE(save.Execute());
  EXPECT_TRUE(listOpened);
  EXPECT_EQ(typedFirst.toStdString(), "al");
  EXPECT_EQ(typed.toStdString(), "alph");
  EXPECT_TRUE(listReopened);
  EXPECT_EQ(chosen.toStdString(), "alpha2.txt");
  EXPECT_EQ(pressesWhileListed, 0);
  EXPECT_EQ(presses, 0);
  // Once the dialog has gone, the window behind takes clicks again.
  ClickButton();
  EXPECT_EQ(presses, 1);
}

TEST_F(Dialogs, ARefusedNameKeepsTheDialogOpenWithTheDefaultTexts) {
  TNewSaveDialog save;
  QString checked;
  // Refuses every name and leaves both text arguments untouched, so the box shows the default
  // title and texts.
  save.SetValidationCallback([&](const QString& path, QString&, QString&) {
    checked = path;
    return false;
  });
  QString title, text, info;
  bool dialogStayed = false;
  FileDialogStep choose = ChooseAndAccept(Path("bad.name"));
  AnswerNextFileDialog([&](QFileDialog& d) {
    if (!choose(d)) return false;
    // The refusal shows on top of the dialog, which stays open.
    AnswerNextFileDialog([&](QFileDialog& still) {
      QMessageBox* box = still.findChild<QMessageBox*>();
      if (box == nullptr || !box->isVisible()) return false;
      title = box->windowTitle();
      text = box->text();
      info = box->informativeText();
      dialogStayed = still.isVisible();
      box->accept();
      return Cancel()(still);
    });
    return true;
  });
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(checked, Path("bad.name"));
  EXPECT_TRUE(dialogStayed);
  EXPECT_EQ(title, QStringLiteral("Invalid File Name or Extension"));
  EXPECT_EQ(text, QStringLiteral("Invalid File Name or Extension"));
  EXPECT_EQ(info, QStringLiteral("The selected file name or extension is not supported: ") + Path("bad.name"));
  // After the refusal no "bad.name" file exists.
  EXPECT_FALSE(QFile::exists(Path("bad.name")));
}

TEST_F(Dialogs, OpenAcceptsFilesWhenNothingIsAcceptedAndReturnsTheChoice) {
  QFile file(Path("data.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  TNewOpenDialog open;
  // Accepting neither files nor folders falls back to files: the dialog opens in ExistingFile mode
  // and WillAcceptFiles turns true.
  open.SetWillAcceptFiles(false);
  open.SetWillAcceptFolders(false);
  QFileDialog::FileMode mode = QFileDialog::Directory;
  FileDialogStep choose = ChooseAndAccept(Path("data.txt"));
  AnswerNextFileDialog([&](QFileDialog& d) {
    mode = d.fileMode();
    return choose(d);
  });
  ASSERT_TRUE(open.Execute());
  EXPECT_TRUE(open.WillAcceptFiles());
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(open.Files(), QStringList{Path("data.txt")});

  // Cancelling clears the earlier choice, so Files is empty again.
  AnswerNextFileDialog(Cancel());
  EXPECT_FALSE(open.Execute());
  EXPECT_TRUE(open.Files().isEmpty());
}

}  // namespace

