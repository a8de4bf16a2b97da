#pragma once

// The busy indicator service: a small spinner in the middle of the active window while the
// program is busy. Registered in the platform services registry at start-up; nothing in the
// two programs calls it yet. Main thread only.

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class IPleaseWaitService {
public:
    static constexpr const char* IID = "{86D7671B-A5A0-4ADB-A4F9-E609A8246DC1}";
    virtual ~IPleaseWaitService() = default;
    // Shows the spinner on the active window (replacing one shown before); nothing without one.
    virtual void StartWait() = 0;
    // Stops and removes the spinner; nothing when none is shown.
    virtual void StopWait() = 0;
};

// The spinner's frame in a view of the given size: a 30 × 30 square at half the size minus 15,
// computed in single precision (400 × 300 → 185, 135).
QRectF PleaseWaitFrame(const QSizeF& viewSize);

// An indeterminate spinning indicator.
class TBusySpinner : public QWidget {
public:
    explicit TBusySpinner(QWidget* parent);
    void StartAnimation();
    void StopAnimation();
    bool IsAnimating() const { return FTimer != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int FTimer = 0;
    int FStep = 0;
};

class TMacPleaseWait : public IPleaseWaitService {
public:
    ~TMacPleaseWait() override { StopWait(); }
    void StartWait() override;
    void StopWait() override;
    // The spinner shown now, if any (the window may have deleted it with itself).
    TBusySpinner* View() const { return FView; }

private:
    QPointer<TBusySpinner> FView;
};

// Registers one TMacPleaseWait for IPleaseWaitService; the destructor removes it again.
class TPleaseWaitRegistration {
public:
    TPleaseWaitRegistration();
    ~TPleaseWaitRegistration();
    TPleaseWaitRegistration(const TPleaseWaitRegistration&) = delete;
    TPleaseWaitRegistration& operator=(const TPleaseWaitRegistration&) = delete;
};
