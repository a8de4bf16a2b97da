/*
 * Installs one application-wide filter that takes key presses aimed at the focused widget and
 * routes them by the native view kind stored on that widget as a property. InstallKeyEventHook
 * fills the static table from Qt keys to virtual keys and installs the filter, once. Text views go
 * through HandleTextViewKey, which turns the key into a virtual key and compares the masked
 * modifiers exactly; for tracking and outline views, PassToForm hands each key press to the
 * window.
 */
#include "ui/controls/key_event_hook.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

constexpr char kNativeViewProperty[] = "lpNativeView";
constexpr quint16 kVkA = 0x41;
constexpr quint16 kVkC = 0x43;
constexpr quint16 kVkV = 0x56;
constexpr quint16 kVkX = 0x58;
constexpr quint16 kVkF1 = 0x70;
constexpr quint16 kVkInsert = 0x2D;
// The shift state: Shift, Option (Alt), Control (Meta here) and Command (Control here).
constexpr Qt::KeyboardModifiers kShiftStateMask =
    Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCommand = Qt::ControlModifier;

QHash<int, TVirtualKeyInfo>& VirtualKeys() {
  static QHash<int, TVirtualKeyInfo> table;
  return table;
}

// The virtual keys of the keyboard's keys, as the designer's key codes number them.
void BuildVirtualKeyTable() {
  // Qt's letter codes are consecutive, as are these virtual keys; for example i = 2 maps Qt::Key_C
  // to 0x43, the kVkC that the text view tests.
  for (int i = 0; i < 26; ++i) TKeyEventHook::AddVirtualKey(Qt::Key_A + i, quint16(0x41 + i), TKeyKind::Usual);
  for (int i = 0; i < 10; ++i) TKeyEventHook::AddVirtualKey(Qt::Key_0 + i, quint16(0x30 + i), TKeyKind::Usual);
  TKeyEventHook::AddVirtualKey(Qt::Key_Space, 0x20, TKeyKind::Usual);
  for (int i = 0; i < 24; ++i) TKeyEventHook::AddVirtualKey(Qt::Key_F1 + i, quint16(kVkF1 + i), TKeyKind::Functional);
  const struct {
    int key;
    quint16 vk;
  } functional[] = {
      {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},    {Qt::Key_Backtab, 0x09},  {Qt::Key_Return, 0x0D},
      {Qt::Key_Enter, 0x0D},     {Qt::Key_Escape, 0x1B}, {Qt::Key_PageUp, 0x21},   {Qt::Key_PageDown, 0x22},
      {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},   {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
      {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},   {Qt::Key_Insert, 0x2D},   {Qt::Key_Delete, 0x2E},
      {Qt::Key_Help, 0x2F},
  };
  // Tab and Backtab share one virtual key, as do Return and Enter; no Qt key appears twice in the
  // table, so every entry is added.
  for (const auto& f : functional) TKeyEventHook::AddVirtualKey(f.key, f.vk, TKeyKind::Functional);
}

// Hands a key press to the window's own key handling, without a character.
void PassToForm(QWidget* view, const QKeyEvent& key) {
  QWidget* form = view->window();
  // The new event carries only the key and modifiers, with no text, and is sent at once; the
  // window is not the focused view, so the filter lets this press through.
  QKeyEvent press(QEvent::KeyPress, key.key(), key.modifiers());
  QCoreApplication::sendEvent(form, &press);
}

template <class TTextView>
bool HandleTextViewKey(TTextView* view, const QKeyEvent& key) {
  TKeyKind kind;
  const quint16 vk = TKeyEventHook::LookupVirtualKey(key.key(), kind);
  // Other flags, such as the keypad one, are masked off; the tests below need an exact match, so
  // Control+Shift+V does not paste.
  const Qt::KeyboardModifiers shift = key.modifiers() & kShiftStateMask;
  const bool readOnly = TKeyEventHook::TextViewsReadOnly || view->isReadOnly();
  if (shift == kCommand && vk == kVkV) {
    if (!readOnly)
      if (const QClipboard* clipboard = QGuiApplication::clipboard()) view->insertPlainText(clipboard->text());
    return true;
  }
  // Control+Insert is this desktop's other copy key; the read-only log must allow it too.
  if (shift == kCommand && (vk == kVkC || vk == kVkInsert)) {
    view->copy();
    return true;
  }
  if (shift == kCommand && vk == kVkX) {
    // In a read-only view the press is consumed and nothing is cut.
    if (!readOnly) view->cut();
    return true;
  }
  if (shift == kCommand && vk == kVkA) {
    view->selectAll();
    return true;
  }
  // Only an unmodified F1 goes to the window; the view never receives it.
  if (shift == Qt::NoModifier && vk == kVkF1) {
    PassToForm(view, key);
    return true;
  }
  // Focus must not be trapped in the log: Tab and Shift+Tab move on.
  const bool tab = (key.key() == Qt::Key_Tab && shift == Qt::NoModifier) ||
                   (key.key() == Qt::Key_Backtab && (shift == Qt::NoModifier || shift == Qt::ShiftModifier)) ||
                   (key.key() == Qt::Key_Tab && shift == Qt::ShiftModifier);
  // Tab presses are returned unconsumed, so the view and Qt's focus handling get them as usual.
  if (tab) return false;
  // Every other key is swallowed while TextViewsReadOnly is set and reaches the view otherwise; an
  // unknown key has virtual key 0 and always ends here.
  return TKeyEventHook::TextViewsReadOnly;
}

bool IsModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
         key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

class TKeyEventFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    QWidget* focus = QApplication::focusWidget();
    // Key presses reach the focused view first; presses this filter sends to the window pass.
    if (!focus || watched != focus) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    // A modifier alone is a change of the shift state, not a key press.
    if (IsModifierKey(key.key())) return false;
    switch (TKeyEventHook::NativeViewKind(focus)) {
      case TNativeViewKind::TextView:
        if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return HandleTextViewKey(plain, key);
        if (auto* rich = qobject_cast<QTextEdit*>(focus)) return HandleTextViewKey(rich, key);
        return false;
      case TNativeViewKind::TrackingView:
      case TNativeViewKind::OutlineView:
        // A tracking or outline view never receives a non-modifier key press; each one goes to its
        // window instead.
        PassToForm(focus, key);
        return true;
      case TNativeViewKind::None:
        return false;
    }
    return false;
  }
};

bool& InstalledFlag() {
  static bool installed = false;
  return installed;
}

}  // namespace

bool TKeyEventHook::TextViewsReadOnly = false;

void TKeyEventHook::InstallKeyEventHook() {
  // Without an application nothing is installed and the flag stays false, so a later call can
  // still install the hook.
  if (InstalledFlag() || !qApp) return;
  BuildVirtualKeyTable();
  // Lives as long as the application.
  qApp->installEventFilter(new TKeyEventFilter(qApp));
  InstalledFlag() = true;
}

bool TKeyEventHook::Installed() { return InstalledFlag(); }

bool TKeyEventHook::AddVirtualKey(int platformKey, quint16 virtualKey, TKeyKind keyKind) {
  if (VirtualKeys().contains(platformKey)) return false;
  VirtualKeys().insert(platformKey, {virtualKey, keyKind});
  return true;
}

quint16 TKeyEventHook::LookupVirtualKey(int platformKey, TKeyKind& keyKind) {
  const auto it = VirtualKeys().constFind(platformKey);
  if (it == VirtualKeys().constEnd()) {
    keyKind = TKeyKind::Unknown;
    return 0;
  }
  keyKind = it->KeyKind;
  return it->VirtualKey;
}

void TKeyEventHook::SetNativeViewKind(QWidget* view, TNativeViewKind kind) {
  if (view) view->setProperty(kNativeViewProperty, static_cast<int>(kind));
}

TNativeViewKind TKeyEventHook::NativeViewKind(const QWidget* view) {
  // A widget that was never marked has no property, so toInt gives 0, which is None, the first
  // enumerator.
  return view ? static_cast<TNativeViewKind>(view->property(kNativeViewProperty).toInt()) : TNativeViewKind::None;
}
