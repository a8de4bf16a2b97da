#pragma once

// The form restyler: gives every control of a window the system font at a common size (system
// size + delta), the text colour of the current light or dark appearance and the colours that
// only the dark appearance sets; the first pass (restyleOnly false) also gives edits and memos
// their native context menus and puts the control patches in place, later passes only restyle.
// Going back to the light appearance restores what the dark one changed. Main thread only.

class QComboBox;
class QWidget;

void RestyleFormControls(QWidget* form, int fontSizeDelta, bool restyleOnly);
// The entries of a combo box's list: system font at system size + delta, styled text colour.
void RestyleListItems(QComboBox* box, int fontSizeDelta);
