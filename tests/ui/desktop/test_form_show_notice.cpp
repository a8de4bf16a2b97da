// "Form before shown": sent at each show of an announced form, after its native window exists and
// before that window is on the screen, so that the modal-focus fix acts on real shows.
#include "ui/desktop/form_show_notice.h"

#include "support/wait_until.h"
#include "ui/appearance/message_bus.h"
#include "ui/controls/control_patches.h"
#include "ui/controls/key_event_hook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace {

struct Heard {
  QWidget* form;
  bool hadWindow;
  bool windowVisible;
};

TEST(FormShowNotice, EachShowIsAnnouncedOnceBeforeTheWindowAppears) {
  QWidget form;
  QWidget silent;
  AnnounceFormShows(&form);
  AnnounceFormShows(&form);
  std::vector<Heard> heard;
  QObject context;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::formBeforeShown, &context, [&](QWidget* shown) {
    QWindow* window = shown->windowHandle();
    heard.push_back({shown, window != nullptr, window && window->isVisible()});
  });
  form.show();
  silent.show();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].form, &form);
  EXPECT_TRUE(heard[0].hadWindow);
  EXPECT_FALSE(heard[0].windowVisible);
  form.hide();
  form.show();
  EXPECT_EQ(heard.size(), 2u);
}

struct ModalityCase {
  const char* name;
  Qt::WindowModality modality;
  bool viewKeepsFocus;
};

void PrintTo(const ModalityCase& c, std::ostream* os) { *os << c.name; }

class ModalFocusTest : public ::testing::TestWithParam<ModalityCase> {
 protected:
  void SetUp() override {
    TControlPatches::FixOSXShowModal();
    auto* layout = new QVBoxLayout(&window);
    log = new QPlainTextEdit(&window);
    layout->addWidget(log);
    TKeyEventHook::SetNativeViewKind(log, TNativeViewKind::TextView);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    log->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return log->hasFocus(); }));
  }

  QWidget window;
  QPlainTextEdit* log = nullptr;
};

// A form shown over a window whose native text view has the focus: before a modal form appears
// the view gives the focus up, so the window does not hand it back to the view afterwards; other
// forms leave it alone.
TEST_P(ModalFocusTest, OnlyAModalFormTakesTheFocusFromANativeView) {
  QDialog dialog(&window);
  AnnounceFormShows(&dialog);
  dialog.setWindowModality(GetParam().modality);
  dialog.show();
  EXPECT_EQ(window.focusWidget() == log, GetParam().viewKeepsFocus);
}

INSTANTIATE_TEST_SUITE_P(Modality, ModalFocusTest,
                         ::testing::Values(ModalityCase{"ApplicationModal", Qt::ApplicationModal, false},
                                           ModalityCase{"WindowModal", Qt::WindowModal, false},
                                           ModalityCase{"Modeless", Qt::NonModal, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
