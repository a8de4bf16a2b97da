#pragma once

// The key hook: one application-wide event filter that makes the native views of a window behave
// as the window expects while they have the keyboard focus. In a text view (the read-only log) it
// performs copy, cut, select all and plain-text paste itself, hands a plain F1 to the window's
// own key handling, and, while TextViewsReadOnly is set, swallows every other key except Tab and
// Shift+Tab, which move the focus on. The two other native view kinds hand every key press to the
// window. Modifiers must match exactly; Control here stands for the original's Command key.
// Main thread only; installed once for the process.

#include <QtGlobal>

class QWidget;

enum class TKeyKind { Usual, Functional, Unknown };

struct TVirtualKeyInfo {
  quint16 VirtualKey = 0;
  TKeyKind KeyKind = TKeyKind::Unknown;
};

// The native view kinds the hook serves; a widget is one of them only when marked so.
enum class TNativeViewKind { None, TextView, TrackingView, OutlineView };

class TKeyEventHook {
 public:
  // Keys that reach a text view and are not handled otherwise are swallowed while true.
  static bool TextViewsReadOnly;

  // Builds the virtual key table and installs the filter on the application (once).
  static void InstallKeyEventHook();
  static bool Installed();

  // Maps a platform key (a Qt key code) to a virtual key; the first entry for a key stays.
  static bool AddVirtualKey(int platformKey, quint16 virtualKey, TKeyKind keyKind);
  // 0 and Unknown for a key without an entry.
  static quint16 LookupVirtualKey(int platformKey, TKeyKind& keyKind);

  static void SetNativeViewKind(QWidget* view, TNativeViewKind kind);
  static TNativeViewKind NativeViewKind(const QWidget* view);
};
