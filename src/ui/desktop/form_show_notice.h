#pragma once

// Sends "form before shown" (TUIMessageBus::formBeforeShown) each time the form is about to be
// shown: its native window exists then, but is not on the screen yet, so the window-tabbing and
// modal-focus listeners act before the user sees it. A window coming back from the minimized
// state is not shown again. Attaching twice is attaching once. Main thread only.

class QWidget;

void AnnounceFormShows(QWidget* form);
