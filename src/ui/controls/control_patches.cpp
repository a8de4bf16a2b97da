/*
 * Adds behaviour to standard Qt controls through one shared event filter, without subclassing
 * them. Each Patch function records its patch as a bit in a dynamic property and installs the
 * filter once. The filter sorts events by type and acts only when the watched control, or its
 * parent, has the matching bit. The file also keeps a 64-bit "Tag" property used as a flag set,
 * steps number boxes, toggles expanders, and subscribes once to the message bus for modal forms.
 */
#include "ui/controls/control_patches.h"

#include "ui/appearance/message_bus.h"
#include "ui/controls/button_patched.h"
#include "ui/controls/expander.h"
#include "ui/controls/key_event_hook.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

namespace {

constexpr char kTagProperty[] = "Tag";
constexpr char kPatchesProperty[] = "lpPatches";
// Bit values OR'd together into the patches property, so one control can hold several patches.
enum TPatch : int { kButton = 1, kNumberBox = 2, kSpinButtons = 4, kTreeView = 8, kSpinBoxWheel = 16 };
// Tag flag: a patched tree view ignores the wheel unless it has focus.
constexpr qint32 kTreeWheelOnlyFocused = 2;
// A held spin arrow first repeats after 400 ms, then every 80 ms.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 80;

// A control without the property reads 0 and so has no patches.
bool HasPatch(const QObject* control, TPatch patch) { return (control->property(kPatchesProperty).toInt() & patch) != 0; }

// Marks the patch; false when the control already had it.
bool MarkPatch(QObject* control, TPatch patch) {
  if (HasPatch(control, patch)) return false;
  control->setProperty(kPatchesProperty, control->property(kPatchesProperty).toInt() | patch);
  return true;
}

// Builds a style option matching the box so the style's hit test agrees with where the arrows are
// painted. Returns +1 for the up arrow, -1 for the down arrow and 0 elsewhere.
int SpinArrowAt(const QAbstractSpinBox* box, const QPoint& pos) {
  QStyleOptionSpinBox option;
  option.initFrom(box);
  option.rect = box->rect();
  option.subControls = QStyle::SC_All;
  option.buttonSymbols = box->buttonSymbols();
  option.frame = box->hasFrame();
  switch (box->style()->hitTestComplexControl(QStyle::CC_SpinBox, &option, pos, box)) {
    case QStyle::SC_SpinBoxUp:
      return 1;
    case QStyle::SC_SpinBoxDown:
      return -1;
    default:
      return 0;
  }
}

// One filter serves every patched control; what it does depends on the patches a control has.
class TPatchFilter : public QObject {
 public:
  static TPatchFilter& Instance() {
    // Lives for the process, like the patches.
    static auto* filter = new TPatchFilter;
    return *filter;
  }

 protected:
  // Returns true only where the event is consumed; every other event goes on to the control
  // unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::EnabledChange:
        // A TButtonPatched reports its own changes, so it is skipped here to avoid sending twice.
        if (HasPatch(watched, kButton) && !qobject_cast<TButtonPatched*>(watched)) {
          auto* button = static_cast<QWidget*>(watched);
          TUIMessageBus::Instance().SendControlEnabled(button, button->isEnabled());
        }
        return false;
      case QEvent::Wheel:
        return Wheel(watched, static_cast<QWheelEvent*>(event));
      case QEvent::MouseButtonDblClick:
        return DoubleClick(watched, static_cast<QMouseEvent*>(event));
      case QEvent::MouseButtonPress:
        return SpinPress(watched, static_cast<QMouseEvent*>(event));
      case QEvent::MouseButtonRelease:
        // An expander's release is handled here and not passed on. Other releases fall through to
        // the Hide case, so either releasing the mouse or hiding the box stops a running arrow
        // repeat.
        if (auto* expander = qobject_cast<TExpander*>(watched)) {
          const auto* mouse = static_cast<QMouseEvent*>(event);
          TControlPatches::ExpanderMouseUp(expander, mouse->button(), mouse->position().y());
          return false;
        }
        [[fallthrough]];
      case QEvent::Hide:
        if (HasPatch(watched, kSpinButtons)) StopRepeat(watched);
        return false;
      case QEvent::KeyPress:
        return TreeKey(watched, static_cast<QKeyEvent*>(event));
      default:
        return false;
    }
  }

 private:
  bool Wheel(QObject* watched, QWheelEvent* wheel) {
    if (HasPatch(watched, kNumberBox)) {
      auto* box = static_cast<QAbstractSpinBox*>(watched);
      if (!box->hasFocus()) {
        wheel->ignore();  // on to the parent, which may scroll
        return true;
      }
      // One step per event, whatever the amount: a delta of -120 gives +1 and +240 gives -1.
      const int step = TControlPatches::NumberBoxWheelStep(wheel->angleDelta().y());
      if (step != 0) box->stepBy(step);
      wheel->accept();
      return true;
    }
    if (HasPatch(watched, kSpinBoxWheel) && !static_cast<QWidget*>(watched)->hasFocus()) {
      wheel->ignore();
      return true;
    }
    // Wheel events reach a tree view through its viewport.
    if (auto* view = qobject_cast<QTreeView*>(watched->parent()); view && HasPatch(view, kTreeView)) {
      if (!view->hasFocus() && TControlPatches::TagHasFlags(view, kTreeWheelOnlyFocused)) {
        wheel->ignore();
        return true;
      }
    }
    return false;
  }

  bool DoubleClick(QObject* watched, QMouseEvent* mouse) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    auto* box = edit ? qobject_cast<QAbstractSpinBox*>(edit->parent()) : nullptr;
    // The filter sits on the number box's inner line edit. A left double-click there selects the
    // whole text rather than one word, unless the box is read-only.
    if (!box || !HasPatch(box, kNumberBox) || mouse->button() != Qt::LeftButton || box->isReadOnly()) return false;
    edit->selectAll();
    return true;
  }

  bool SpinPress(QObject* watched, QMouseEvent* mouse) {
    if (!HasPatch(watched, kSpinButtons) || mouse->button() != Qt::LeftButton) return false;
    auto* box = static_cast<QAbstractSpinBox*>(watched);
    // Only presses on an arrow count; presses on the text fall through to the box.
    const int delta = SpinArrowAt(box, mouse->position().toPoint());
    if (delta == 0 || !box->isEnabled() || box->isReadOnly()) return false;
    // The first step happens on the press itself; the timer only adds repeats.
    TControlPatches::StepNumberBox(box, delta);
    // Each box reuses one child timer found by name, so repeated presses never pile up timers.
    auto* repeat = box->findChild<QTimer*>(QStringLiteral("lpSpinRepeat"), Qt::FindDirectChildrenOnly);
    if (!repeat) {
      repeat = new QTimer(box);
      repeat->setObjectName(QStringLiteral("lpSpinRepeat"));
    }
    // Dropping the old connection leaves only this press's direction active.
    repeat->disconnect();
    QObject::connect(repeat, &QTimer::timeout, box, [box, repeat, delta] {
      // The timer starts with the 400 ms delay, and the first timeout shortens it to the repeat
      // interval.
      repeat->setInterval(kRepeatIntervalMs);
      TControlPatches::StepNumberBox(box, delta);
    });
    repeat->start(kRepeatDelayMs);
    return true;
  }

  static void StopRepeat(QObject* box) {
    if (auto* repeat = box->findChild<QTimer*>(QStringLiteral("lpSpinRepeat"), Qt::FindDirectChildrenOnly))
      repeat->stop();
  }

  bool TreeKey(QObject* watched, QKeyEvent* key) {
    auto* view = qobject_cast<QTreeView*>(watched);
    if (!view || !HasPatch(view, kTreeView) || key->key() != Qt::Key_Escape) return false;
    // An Esc that ends an in-place edit goes to the editor and is used up there, so the view never
    // needs the original's "ended an edit" mark; an Esc that reaches the view passes on to the window.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, key->modifiers());
    // A fresh Esc press with the same modifiers is sent to the window, and the view's own copy is
    // consumed.
    QCoreApplication::sendEvent(view->window(), &press);
    return true;
  }
};

}  // namespace

// A control without a tag reads 0.
qint64 TControlPatches::Tag(const QObject* component) { return component->property(kTagProperty).toLongLong(); }

void TControlPatches::SetTag(QObject* component, qint64 tag) { component->setProperty(kTagProperty, tag); }

// True only when every bit of the mask is set; an empty mask is always true.
bool TControlPatches::TagHasFlags(const QObject* component, qint32 mask) {
  const qint64 wide = mask;  // widened with its sign
  return (Tag(component) & wide) == wide;
}

void TControlPatches::SetTagFlags(QObject* component, qint32 mask, bool value) {
  const qint64 wide = mask;
  // Sets or clears just the mask's bits and leaves the other tag bits as they were.
  SetTag(component, value ? (Tag(component) | wide) : (Tag(component) & ~wide));
}

void TControlPatches::PatchButton(QPushButton* button, bool restyleOnly) {
  // With restyleOnly nothing happens. MarkPatch keeps a second call from installing the filter
  // again.
  if (restyleOnly || !button || !MarkPatch(button, kButton)) return;
  if (!qobject_cast<TButtonPatched*>(button)) button->installEventFilter(&TPatchFilter::Instance());
}

void TControlPatches::PatchNumberBox(QAbstractSpinBox* box, bool restyleOnly) {
  if (restyleOnly || !box || !MarkPatch(box, kNumberBox)) return;
  // The box no longer takes focus from the wheel, so the unfocused-wheel rule in the filter can
  // apply.
  NoWheelFocus(box);
  box->installEventFilter(&TPatchFilter::Instance());
  // The inner line edit receives the double-clicks, so it needs the filter too.
  if (auto* edit = box->findChild<QLineEdit*>()) edit->installEventFilter(&TPatchFilter::Instance());
}

void TControlPatches::NoWheelFocus(QWidget* control) {
  // WheelFocus is StrongFocus plus the wheel bit: clear only that bit.
  constexpr int kWheelBit = Qt::WheelFocus & ~Qt::StrongFocus;
  // Other focus bits stay as they are, so a box that only had click focus keeps just that.
  if (control) control->setFocusPolicy(static_cast<Qt::FocusPolicy>(control->focusPolicy() & ~kWheelBit));
}

void TControlPatches::PatchSpinBoxWheel(QAbstractSpinBox* box, bool restyleOnly) {
  if (restyleOnly || !box || !MarkPatch(box, kSpinBoxWheel)) return;
  NoWheelFocus(box);
  box->installEventFilter(&TPatchFilter::Instance());
}

void TControlPatches::PatchSpinButtons(QAbstractSpinBox* box, bool restyleOnly) {
  if (restyleOnly || !box || !MarkPatch(box, kSpinButtons)) return;
  box->installEventFilter(&TPatchFilter::Instance());
}

void TControlPatches::PatchTreeView(QTreeView* view, bool restyleOnly) {
  if (restyleOnly || !view || !MarkPatch(view, kTreeView)) return;
  view->installEventFilter(&TPatchFilter::Instance());
  // The view itself gets key presses for Esc; wheel events arrive at its viewport.
  view->viewport()->installEventFilter(&TPatchFilter::Instance());
}

bool TControlPatches::IsPatched(const QWidget* control) {
  // A TButtonPatched counts as patched even without the property.
  return control && (control->property(kPatchesProperty).toInt() != 0 || qobject_cast<const TButtonPatched*>(control));
}

void TControlPatches::HookExpander(TExpander* expander) {
  if (expander) expander->installEventFilter(&TPatchFilter::Instance());
}

void TControlPatches::ExpanderMouseUp(TExpander* expander, Qt::MouseButton button, double y) {
  // Only a left release strictly inside the header band, between 0 and kHeaderHeight, toggles the
  // expander.
  if (expander && button == Qt::LeftButton && y > 0 && y < TExpander::kHeaderHeight)
    expander->SetIsExpanded(!expander->IsExpanded());
}

void TControlPatches::StepNumberBox(QAbstractSpinBox* box, int delta) {
  if (!box) return;
  // The text as it reads now decides the value (the box's own conversion).
  box->interpretText();
  // The step adds whole units, not the box's single step. Other spin box kinds are left unchanged.
  if (auto* real = qobject_cast<QDoubleSpinBox*>(box))
    real->setValue(real->value() + delta);
  else if (auto* whole = qobject_cast<QSpinBox*>(box))
    whole->setValue(whole->value() + delta);
}

int TControlPatches::NumberBoxWheelStep(int wheelDelta) {
  if (wheelDelta < 0) return 1;
  if (wheelDelta > 0) return -1;
  return 0;
}

void TControlPatches::FixOSXShowModal() {
  // The static flag makes repeated calls connect only once.
  static bool subscribed = false;
  if (subscribed) return;
  subscribed = true;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::formBeforeShown, &TUIMessageBus::Instance(),
                   [](QWidget* form) {
                     QWidget* active = QApplication::activeWindow();
                     // Only modal forms matter, and only when some window is active.
                     if (!form || !active || form->windowModality() == Qt::NonModal) return;
                     QWidget* focus = active->focusWidget();
                     // Focus is cleared from the active window's focused widget only when that
                     // widget is of a native view kind.
                     if (focus && TKeyEventHook::NativeViewKind(focus) != TNativeViewKind::None) focus->clearFocus();
                   });
}
