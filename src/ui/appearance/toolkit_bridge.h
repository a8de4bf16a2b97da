#pragma once

// Small bridges between the programs' own types and the widget toolkit: ARGB colours, key/value
// maps, named toolkit constants, method and class-name queries. Main thread only.

#include "ui/appearance/alpha_color.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

class QObject;
class QWidget;
struct QMetaObject;

// A colour component 0..1 as a byte: × 255, halves to the even neighbour, low 8 bits kept.
// A component that is not a finite number gives 0.
std::uint8_t ColorComponentToByte(double component);

// $AARRGGBB → an RGB colour; each byte exactly.
QColor AlphaColorToNSColor(TAlphaColor color);
// An RGB colour → $AARRGGBB; transparent and invalid colours give 0.
TAlphaColor NSColorToAlphaColor(const QColor& color);

// The i-th key maps to the i-th object. Throws std::invalid_argument with
// "Invalid arguments for MakeDictionaryWithObjectsAndKeys" when the lengths differ.
QVariantMap MakeDictionaryWithObjectsAndKeys(const QVariantList& objects, const QStringList& keys);

// The value of a named toolkit string constant (bar item identifiers, window notifications);
// a null string for a name the table does not know.
QString AppKitStringConstant(const QString& name);

// Whether the object's class (or, for the meta-object overload, that class) has an invokable
// method of that name: a bare name ("setDelay") or a full signature ("setDelay(double)").
bool ObjectRespondsToSelector(const QObject* obj, const QString& selectorName);
bool ObjectRespondsToSelector(const QMetaObject* cls, const QString& selectorName);

// The object's class name; "Null object" for a null pointer.
QString GetObjCClassName(const QObject* obj);

// The window that hosts the active form's content: the active top-level window, not the control
// in it that has the focus; null when no window of the program is active.
QWidget* GetActiveFormView();

// Colours of the desktop by meaning, read from the application palette.
enum class TSystemColor { WindowBackground, TextBackground, SelectedTextBackground, SelectedText, ControlText };
TAlphaColor SystemColor(TSystemColor which);
// Sets the application palette of one of the programs' own styles.
void SetOwnApplicationPalette(const QPalette& palette);
// The palette that the desktop gives the application now: the application palette while none of
// the programs' own is in force, else the platform theme's, read by lifting ours for a moment.
QPalette DesktopPalette();
