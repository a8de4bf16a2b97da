// What a right click opens: the menu left open afterwards, and any plain QMenu that ran a
// blocking loop of its own meanwhile (Qt's built-in context menus do), which the probe records
// and closes so that the click returns. Needs Qt6::GuiPrivate and Qt6::Test.
#pragma once

#include "support/spontaneous_input.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>

// An entry's text; a separator shows as "-".
inline QStringList MenuTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

struct TOpenedMenus {
  QMenu* Open = nullptr;         // the popup open after the click
  QList<QStringList> Blocking;   // texts of each blocking menu that opened during it
};

// Right-clicks target at a point, as the window system delivers it. Menus of kind TOwnMenu are
// the ones the test expects; any other menu is recorded and closed as it opens.
template <class TOwnMenu>
TOpenedMenus RightClickMenus(QWidget* target, const QPoint& at) {
  TOpenedMenus result;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&result] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || qobject_cast<TOwnMenu*>(menu)) return;
    result.Blocking << MenuTexts(menu);
    menu->close();
  });
  probe.start();
  SpontaneousClick(target, at, Qt::RightButton);
  probe.stop();
  result.Open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return result;
}

// The middle of a spin box's up arrow, in the box's coordinates.
inline QPoint UpArrowOf(const QAbstractSpinBox* box) {
  QStyleOptionSpinBox option;
  option.initFrom(box);
  option.frame = box->hasFrame();
  option.buttonSymbols = box->buttonSymbols();
  option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxEditField;
  if (box->hasFrame()) option.subControls |= QStyle::SC_SpinBoxFrame;
  option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  return box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, box).center();
}
