#pragma once

// The modal event filter: one application event filter, installed while any panel that asked
// for it is open. Main thread only.

#include <functional>

// Keeps mouse, key and wheel input away from every window that is neither a sheet nor a modal
// window, nor a popup that belongs to one (opened by one of its widgets, or without an opener,
// such as a completer's list, while one was up); a mouse press there beeps. Enables nest: the
// filter stays until every enable has been matched by a disable (an inner panel ending must not
// free the windows behind an outer one).
void SetModalEventFilter(bool enable);
bool ModalEventFilterInstalled();
// The beep of a dropped mouse press; QApplication::beep unless a test sets another.
void SetModalEventFilterBeep(std::function<void()> beep);
