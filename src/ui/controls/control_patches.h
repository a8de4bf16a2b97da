#pragma once

// Patches that make live controls act like native ones without recreating them: each patch is an
// event filter (or a signal hook) put on the control once; patching twice changes nothing and a
// patch is never undone. A control's Tag is its "Tag" property (64-bit); for tree views bit 2
// means "the wheel scrolls only while focused" (set by the form's author). Main thread only.

#include <QtGlobal>
#include <Qt>

class QAbstractSpinBox;
class QObject;
class QPushButton;
class QTreeView;
class TExpander;
class QWidget;

class TControlPatches {
 public:
  static qint64 Tag(const QObject* component);
  static void SetTag(QObject* component, qint64 tag);
  // True when every bit of mask (widened with its sign) is set in the Tag.
  static bool TagHasFlags(const QObject* component, qint32 mask);
  static void SetTagFlags(QObject* component, qint32 mask, bool value);

  // The patches; each does nothing when restyleOnly is true or the control is null.
  // Buttons: every enabled change is announced on the UI message bus (TButtonPatched does it
  // itself and is left alone).
  static void PatchButton(QPushButton* button, bool restyleOnly);
  // Number boxes: a left double click selects the whole text of an editable box; the wheel works
  // only while the box has the focus (downwards increments), and never gives it the focus.
  static void PatchNumberBox(QAbstractSpinBox* box, bool restyleOnly);
  // The control takes the focus from a click or Tab as before, but no longer from the wheel: the
  // platform hands the focus to a wheel-focus control before any filter sees the wheel event.
  static void NoWheelFocus(QWidget* control);
  // Other spin boxes: the wheel takes no focus and passes over an unfocused box to its parent; a
  // focused box steps as the toolkit's own does.
  static void PatchSpinBoxWheel(QAbstractSpinBox* box, bool restyleOnly);
  // Spin buttons: each press of an arrow steps the value by exactly +1 or -1, repeated while held.
  static void PatchSpinButtons(QAbstractSpinBox* box, bool restyleOnly);
  // Tree views: the wheel is ignored while unfocused when Tag bit 2 is set; an Esc that did not
  // end an edit goes on to the window's own key handling.
  static void PatchTreeView(QTreeView* view, bool restyleOnly);
  static bool IsPatched(const QWidget* control);
  // Expanders: a left mouse-up on the header strip (0 < y < 20) opens or closes the expander.
  // Hooked on every pass, like the original's event handler; hooking twice changes nothing.
  static void HookExpander(TExpander* expander);
  static void ExpanderMouseUp(TExpander* expander, Qt::MouseButton button, double y);

  // Adds delta to the number box's value as its text reads now, in double precision; the box's
  // own range and decimals then apply.
  static void StepNumberBox(QAbstractSpinBox* box, int delta);
  // The step for a wheel turn: a negative delta (towards the user) increments, a positive one
  // decrements, zero changes nothing.
  static int NumberBoxWheelStep(int wheelDelta);

  // Before a modal form is shown, a native view of the active window gives up the keyboard focus.
  // Subscribes once for the process.
  static void FixOSXShowModal();
};
