#pragma once

// The touch bar controller: bar buttons registered per window class; the bar shows the buttons
// of the class of the key window. Pressing a bar button clicks the control it stands for, and
// the bar buttons follow their controls' enabled state (TUIMessageBus::controlEnabledChanged).
// Runs over the stand-in bar host (touch_bar_host.h). Main thread only.
//
//   GetTouchBar().AddButtonForForm(TfrmClient::staticMetaObject, "btnConnect", "Connect", {}, {},
//                                  true, false, 0xFF4277A3);

#include "ui/appearance/alpha_color.h"
#include "ui/desktop/touch_bar_host.h"

#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class QWidget;

// The maker's reverse-domain prefix of every item identifier.
inline constexpr char kAppIdentifierPrefix[] = "com.Velkor.";

// A widget that stands for a frame of its own: its name is part of the paths of the controls
// inside it (a dynamic property set to true).
inline constexpr char kCompositeProperty[] = "lpComposite";

struct TTouchBarButton {
    QString ControlName;   // the control's path below its window, or a spacer identifier
    QString Caption;
    std::shared_ptr<const TNSImage> Image;
    QString TemplateImage;  // a named system picture, used when Image is null
    TAlphaColor Color = 0;  // bezel colour; 0: the system's
    int ID = -1;
    bool Enabled = true;
    bool ReplaceEscape = false;
};

class TVelkTouchBar;

class TNSTouchBarDelegate : public ITouchBarDelegate {
public:
    std::unique_ptr<TTouchBarItem> MakeItemForIdentifier(TTouchBar& bar, const QString& identifier) override;
    TVelkTouchBar* FOwner = nullptr;  // not owned; the shared controller is what it asks
};

class TVelkTouchBar : public QObject {
public:
    TVelkTouchBar();
    ~TVelkTouchBar() override;

    bool Supported() const { return FTouchBarSupported; }
    QString IDPrefix() const { return FIDPrefix; }
    QString ItemIdentifier(int id) const { return FIDPrefix + QString::number(id); }
    TTouchBar* Bar() const { return FBar.get(); }
    int IDCounter() const { return FIDCounter; }
    // The buttons of a window class in registration order (empty when it has none).
    QVector<TTouchBarButton> ButtonsForForm(const QString& className) const { return FButtonSets.value(className); }

    // Registers a button for the window class; false when unsupported or when the class has a
    // button of that name already (nothing registered, no ID used). A null Img means no picture.
    bool AddButtonForForm(const QMetaObject& aClass, const QString& aName, const QString& aCaption, const QImage& Img,
                          const QString& TemplateImg, bool Enabled, bool ReplacesEsc, TAlphaColor Color);
    void ClearButtonsForForm(const QMetaObject& aClass);
    // Enables or disables the shown bar button of that name; a non-empty NewCaption retitles it.
    void ChangeButtonStateManually(const QMetaObject& aClass, const QString& aName, bool DoEnable,
                                   const QString& NewCaption);

    // The path of a control below its window: its name, after the names of the composite
    // widgets it sits in. Empty for null.
    static QString GetComponentPath(const QObject* ASource);
    // The object that a path names below ASource; null when a part is not found.
    static QObject* FindComponentByPath(QObject* ASource, const QString& APath);

    // The answer to the application's "make bar": the bar for the key window's class, or null.
    TTouchBar* MakeTouchBar();
    void UpdateBarForForm(const QString& formClassName);
    TTouchBarButton FindButtonByID(int id) const;
    TBarButton* GetNSButtonByID(int id) const;
    void Action(TBarButton& sender);
    void ControlEnabledListener(QWidget* control, bool enabled);

private:
    bool FTouchBarSupported = false;
    std::unique_ptr<TTouchBar> FBar;
    std::unique_ptr<TNSTouchBarDelegate> FDelegate;
    QMetaObject::Connection FObserver1;
    void* FObserver2 = nullptr;
    QHash<QString, QVector<TTouchBarButton>> FButtonSets;
    QString FIDPrefix;
    int FIDCounter = 0;
};

// The shared controller, made at the first call.
TVelkTouchBar& GetTouchBar();
// The shared controller if it exists, else null.
TVelkTouchBar* CurrentTouchBar();
// Ends the shared controller (program end; tests start afresh with it).
void FreeTouchBar();
// Drops the application's bar; it is made again when next needed.
void InvalidateAppTouchBar();
// ASCII letters lowered; everything else unchanged.
QString AsciiLowerCase(const QString& s);
// The picture as a button image: PNG-encoded and decoded again. Throws std::runtime_error when
// the picture cannot be encoded.
std::shared_ptr<const TNSImage> BitmapToNSImage(const QImage& bitmap);
