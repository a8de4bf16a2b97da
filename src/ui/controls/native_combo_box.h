#pragma once

// TNativeComboBox: a combo box whose list is a native menu, built afresh from the item strings at
// every left press and opened at the box; the current entry carries a check mark and a chosen
// entry becomes the box's index as a user choice. It adds section headers (grey, bold, never
// selectable), indented entries, a font-list mode (each entry drawn in the font it names), a
// hint that can follow the selected entry, and the wheel only while the box has the focus (the
// wheel never gives it the focus).
// Main thread only.

#include <QComboBox>
#include <QList>
#include <QPoint>

class QMenu;

class TNativeComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(bool IsFontList READ IsFontList WRITE SetIsFontList)
  Q_PROPERTY(bool DropDownFromControlBotton READ DropDownFromControlBotton WRITE SetDropDownFromControlBotton)

 public:
  // Hint modes kept in Tag.
  static constexpr qint64 kAutoHint = 0x8000;
  static constexpr qint64 kFixedHint = 0x1000;

  struct TMenuPlacement {
    QPoint Origin;  // in the box's coordinates
    int MinimumWidth;
  };

  explicit TNativeComboBox(QWidget* parent = nullptr);

  bool IsFontList() const { return FIsFontList; }
  void SetIsFontList(bool value) { FIsFontList = value; }
  bool DropDownFromControlBotton() const { return FDropDownFromControlBotton; }
  void SetDropDownFromControlBotton(bool value) { FDropDownFromControlBotton = value; }
  // Both take effect at the next opening.
  void SetIndentations(const QList<int>& indexes) { FIndentations = indexes; }
  void SetSections(const QList<int>& indexes) { FSections = indexes; }

  // The font size of the list entries and the shown text.
  int FontSize() const { return FFontSize; }
  void SetFontSize(int value);

  // The box's Tag, the one the control patches read; it doubles as the hint mode.
  qint64 Tag() const;
  void SetTag(qint64 value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool value);
  // The hint is plain text; it shows as the box's tooltip while ShowHint is on.
  QString Hint() const { return FHint; }
  void SetHint(const QString& hint);
  bool IsAutoHint() const { return (Tag() & kAutoHint) != 0; }

  // The menu of the last opening (its entries live until the next one).
  QMenu* NativeMenu() const { return FNativeMenu; }
  void showPopup() override;
  void hidePopup() override;

  // Where the menu opens: below the box and at least as wide when fromBottom, else over it.
  static TMenuPlacement MenuPlacement(const QSize& box, bool fromBottom);
  // An entry's title: the designer's "&&" stands for one ampersand.
  static QString EntryTitle(const QString& item);
  // Font-list mode: the size an entry's font is shown at, so that tall fonts keep a cap height of
  // about 20; 0 when the font has no cap height (unknown font): the menu size then.
  static int FontListEntrySize(double capHeight, double menuFontSize);

 Q_SIGNALS:
  // Raised for every index change, before a section header is put back (OnChange).
  void Change(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void HandleItemIndexChange(int index);
  void UserChoice(int index);
  void UpdateMenuColors();
  void AddEntry(int index);
  void ApplyHint();
  int FirstNonSection() const;

  QMenu* FNativeMenu = nullptr;
  QList<int> FIndentations;
  QList<int> FSections;
  int FLastSelected = -1;
  int FFontSize = 0;
  int FMenuFontSize = 0;
  bool FDropDownFromControlBotton = false;
  bool FIsFontList = false;
  // While the first items arrive the platform selects one by itself; that is part of loading.
  bool FItemsArriving = false;
  bool FShowHint = false;
  QString FHint;
};
