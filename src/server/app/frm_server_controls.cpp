// The server window's native controls: the log as a native text view with the key hook and no
// context menu, the empty native menu, the window-tabbing and modal-focus listeners that hear each
// show of the window, the first restyle pass (which patches the controls) and a
// restyle-only pass at every change of the appearance or accent colour.
#include "server/app/frm_server.h"

#include "ui/appearance/message_bus.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/control_patches.h"
#include "ui/controls/form_restyler.h"
#include "ui/controls/key_event_hook.h"
#include "ui/controls/native_popup_menu.h"
#include "ui/controls/text_view_delegate.h"
#include "ui/desktop/form_show_notice.h"

namespace {

constexpr int kFontSizeDelta = 1;

}  // namespace

void TfrmServer::CreateNativeControls() {
  TKeyEventHook::SetNativeViewKind(ui.memLog, TNativeViewKind::TextView);
  memEmpty = new TNativePopupMenu(this);
  memEmpty->setObjectName(QStringLiteral("memEmpty"));

  RestyleFormControls(this, kFontSizeDelta, false);
  TControlPatches::FixOSXShowModal();
  TUIHelper::DisableAutotabbing();
  // The listeners above see every show of this window.
  AnnounceFormShows(this);
  TKeyEventHook::InstallKeyEventHook();
  TKeyEventHook::TextViewsReadOnly = true;
  FTextViewDelegate = new TNSTextViewDelegate2(this);
  FTextViewDelegate->AttachTo(ui.memLog);

  connect(&TUIMessageBus::Instance(), &TUIMessageBus::styleChanged, this, [this](const TStyleChangeMessage& m) {
    if (m.AccentChanged || m.LightDarkChanged) RestyleFormControls(this, kFontSizeDelta, true);
  });
}
