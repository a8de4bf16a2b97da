// The client window's native controls: its context menus, the log as a native text view with the
// key hook and no context menu, the window-tabbing and modal-focus listeners that hear each show
// of the window, the first restyle pass (which patches the controls) and a
// restyle-only pass at every change of the appearance or accent colour.
#include "client/app/client_form.h"

#include "ui/appearance/message_bus.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/control_patches.h"
#include "ui/controls/form_restyler.h"
#include "ui/controls/key_event_hook.h"
#include "ui/controls/native_popup_menu.h"
#include "ui/controls/text_view_delegate.h"
#include "ui/desktop/form_show_notice.h"
#include "ui_TfrmClient.h"

namespace {

constexpr int kFontSizeDelta = 1;

TNativePopupMenu* MakePopupMenu(QWidget* form, const char* name, const QList<QAction*>& items) {
  auto* menu = new TNativePopupMenu(form);
  menu->setObjectName(QLatin1String(name));
  for (QAction* item : items) menu->AddItem(item);
  return menu;
}

}  // namespace

void TfrmClient::CreateNativeControls() {
  TKeyEventHook::SetNativeViewKind(ui->memLog, TNativeViewKind::TextView);
  PopupMenu1 = MakePopupMenu(this, "PopupMenu1", {ui->CopyResults1});
  PopupMenu1->AttachTo(ui->memLatest);
  PopupMenu2 = MakePopupMenu(this, "PopupMenu2", {ui->N3D1, ui->ClearData1, ui->Copytoclipbloard1, ui->Saveas1});
  PopupMenu2->AttachTo(ui->Chart1);

  RestyleFormControls(this, kFontSizeDelta, false);
  TControlPatches::FixOSXShowModal();
  TUIHelper::DisableAutotabbing();
  // The listeners above see every show of this window.
  AnnounceFormShows(this);
  TKeyEventHook::InstallKeyEventHook();
  TKeyEventHook::TextViewsReadOnly = true;
  FTextViewDelegate = new TNSTextViewDelegate2(this);
  FTextViewDelegate->AttachTo(ui->memLog);

  // Only a window on the screen follows the appearance.
  if (FStartup.ConsoleMode) return;
  connect(&TUIMessageBus::Instance(), &TUIMessageBus::styleChanged, this, [this](const TStyleChangeMessage& m) {
    if (m.AccentChanged || m.LightDarkChanged) RestyleFormControls(this, kFontSizeDelta, true);
  });
}
