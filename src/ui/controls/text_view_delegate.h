#pragma once

// TNSTextViewDelegate2: the log view's delegate. It allows every change of the text and gives the
// view no context menu: right clicks on the view or its viewport are consumed and never reach a
// menu, the view's own or a parent's. Lives as long as its owner (the window that made it).

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QMenu;

class TNSTextViewDelegate2 : public QObject {
  Q_OBJECT

 public:
  explicit TNSTextViewDelegate2(QObject* owner = nullptr) : QObject(owner) {}

  // Makes this the view's delegate.
  void AttachTo(QAbstractScrollArea* view);

  // Every change of the text is allowed.
  bool ShouldChangeText() const { return true; }
  // The view shows no context menu.
  QMenu* MenuForEvent() const { return nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QAbstractScrollArea> FView;
};
