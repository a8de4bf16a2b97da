/*
 * Shows a spinner in the centre of the active form's view while the program is busy.
 * TPleaseWaitRegistration adds one TMacPleaseWait for IPleaseWaitService and removes it again.
 * StartWait makes a TBusySpinner as a child of the view, placed by PleaseWaitFrame, and starts its
 * timer; each tick advances the step and repaints. StopWait stops and deletes it.
 */
#include "ui/desktop/please_wait.h"

#include "platform/platform_services.h"
#include "ui/appearance/toolkit_bridge.h"

#include <QPainter>
#include <QTimerEvent>

#include <memory>

namespace {

constexpr int kSpinnerSize = 30;
constexpr int kSpokes = 12;
constexpr int kStepMs = 80;

}  // namespace

QRectF PleaseWaitFrame(const QSizeF& viewSize)
{
    const float x = static_cast<float>(viewSize.width()) / 2.0f - 15.0f;
    const float y = static_cast<float>(viewSize.height()) / 2.0f - 15.0f;
    return {x, y, kSpinnerSize, kSpinnerSize};
}

TBusySpinner::TBusySpinner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(kSpinnerSize, kSpinnerSize);
}

void TBusySpinner::StartAnimation()
{
    // A running timer is kept, so repeated starts never stack timers that would speed up the spin.
    if (FTimer == 0) FTimer = startTimer(kStepMs);
}

void TBusySpinner::StopAnimation()
{
    if (FTimer != 0) killTimer(FTimer);
    FTimer = 0;
}

void TBusySpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FTimer) return QWidget::timerEvent(event);
    FStep = (FStep + 1) % kSpokes;
    update();
}

void TBusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = base;
        // The spoke at FStep is faintest (0.15) and the one just before it brightest (1.0); with
        // FStep 3, spoke 3 gets 0.15 and spoke 2 gets 1.0.
        c.setAlphaF(0.15 + 0.85 * ((i + kSpokes - FStep) % kSpokes) / double(kSpokes - 1));
        p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(360.0 * i / kSpokes);
        p.drawLine(QPointF(0, -7), QPointF(0, -13));
        p.restore();
    }
}

void TMacPleaseWait::StartWait()
{
    QWidget* view = GetActiveFormView();
    if (view == nullptr) return;
    if (FView) StopWait();
    auto* spinner = new TBusySpinner(view);
    spinner->setGeometry(PleaseWaitFrame(view->size()).toRect());
    spinner->show();
    spinner->raise();
    FView = spinner;
    spinner->StartAnimation();
}

void TMacPleaseWait::StopWait()
{
    if (!FView) return;
    FView->StopAnimation();
    // FView is a QPointer, so it is already null when the view deleted the spinner with itself,
    // and the early return above avoids a second delete.
    delete FView.data();
    FView = nullptr;
}

TPleaseWaitRegistration::TPleaseWaitRegistration()
{
    TPlatformServices::Current().AddPlatformService<IPleaseWaitService>(std::make_shared<TMacPleaseWait>());
}

TPleaseWaitRegistration::~TPleaseWaitRegistration()
{
    TPlatformServices::Current().RemovePlatformService<IPleaseWaitService>();
}
