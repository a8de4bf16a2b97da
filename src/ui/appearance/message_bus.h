#pragma once

// The program's one UI message bus, shared by both programs. Deliveries are synchronous
// (direct connections) on the main thread; listeners always connect with a context object so a
// listener dies with its window.

#include <QObject>
#include <QPointer>
#include <QWidget>

// Sent when the accent colour or the light/dark appearance changed; at least one flag is true.
struct TStyleChangeMessage {
    bool AccentChanged = false;
    bool LightDarkChanged = false;
};

class TUIMessageBus : public QObject {
    Q_OBJECT
public:
    static TUIMessageBus& Instance();

    void SendStyleChange(const TStyleChangeMessage& AMessage) { Q_EMIT styleChanged(AMessage); }
    void SendControlEnabled(QWidget* AControl, bool AEnabled) { Q_EMIT controlEnabledChanged(AControl, AEnabled); }
    void SendFormBeforeShown(QWidget* AForm) { Q_EMIT formBeforeShown(AForm); }

Q_SIGNALS:
    void styleChanged(const TStyleChangeMessage& AMessage);
    // A patched button's enabled state changed (the Touch Bar follows it).
    void controlEnabledChanged(QWidget* AControl, bool AEnabled);
    // A top-level form is about to be shown (each time it is shown).
    void formBeforeShown(QWidget* AForm);

private:
    TUIMessageBus() = default;
};

Q_DECLARE_METATYPE(TStyleChangeMessage)
