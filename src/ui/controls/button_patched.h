#pragma once

// TButtonPatched: a push button that announces every change of its enabled state on the UI
// message bus (the Touch Bar's buttons follow it), whether or not anybody listens.

#include <QPushButton>

class TButtonPatched : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void changeEvent(QEvent* event) override;
};
