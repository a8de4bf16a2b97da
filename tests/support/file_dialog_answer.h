// Answers a file dialog that a synchronous Execute is waiting on: a timer looks for the next
// visible QFileDialog while the dialog's own event loop runs, and steps the answer on it until
// the answer says it is done. With several dialogs open, each is offered the step in turn.
// Message boxes (a question the dialog asks) are answered the same way.
#pragma once

#include "ui/desktop/open_save_panels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>

// One step of an answer; true when the answer is complete.
template <class TDialog>
using DialogStep = std::function<bool(TDialog&)>;
using FileDialogStep = DialogStep<QFileDialog>;

// Gives up silently after timeoutMs; the test then fails on what it expected the answer to do.
// Each answer has a timer of its own: a step that waits in a nested loop (a question the dialog
// asks) does not hold up the answer to that question.
template <class TDialog>
inline void AnswerNext(DialogStep<TDialog> step, int timeoutMs = 5000) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  const QDeadlineTimer deadline(timeoutMs);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, step] {
    const auto stop = [timer] {
      timer->stop();
      timer->deleteLater();
    };
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<TDialog*>(w);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      if (step(*dialog)) return stop();
    }
    if (deadline.hasExpired()) stop();
  });
  timer->start();
}

inline void AnswerNextFileDialog(FileDialogStep step, int timeoutMs = 5000) {
  AnswerNext<QFileDialog>(std::move(step), timeoutMs);
}

// Chooses path and presses OK once the dialog shows it as its selection (with the dialog's
// default extension added): the dialog reads its folder in the background, and until it has,
// OK would open the folder instead.
inline FileDialogStep ChooseAndAccept(const QString& path) {
  return [path, started = false](QFileDialog& dialog) mutable {
    if (!started) {
      dialog.setDirectory(QFileInfo(path).absolutePath());
      started = true;
    }
    // selectFile() leaves the name field alone while it has the focus, as a user typing would.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      name->setText(QFileInfo(path).fileName());
    else
      dialog.selectFile(QFileInfo(path).fileName());
    if (dialog.selectedFiles().value(0) != AddDefaultExt(path, dialog.defaultSuffix())) return false;
    static_cast<QDialog&>(dialog).accept();  // QFileDialog's own accept() is protected
    return true;
  };
}

inline FileDialogStep Cancel() {
  return [](QFileDialog& dialog) {
    dialog.reject();
    return true;
  };
}

// Presses the message box's button (as a click, so the box reports which one).
inline DialogStep<QMessageBox> Press(QMessageBox::StandardButton which, QString* text = nullptr) {
  return [which, text](QMessageBox& box) {
    QAbstractButton* button = box.button(which);
    if (button == nullptr) return false;
    if (text != nullptr) *text = box.text();
    button->click();
    return true;
  };
}
