#include "ui/appearance/appearance_portal.h"

#include "ui/appearance/toolkit_bridge.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <cmath>
#include <memory>

QVariant UnwrapPortalValue(QVariant value) {
  // Bounded: a peer could nest variants without end.
  for (int layer = 0; layer < 8 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++layer)
    value = value.value<QDBusVariant>().variant();
  return value;
}

std::optional<TColorScheme> ColorSchemeFromPortal(const QVariant& value) {
  const QVariant inner = UnwrapPortalValue(value);
  if (inner.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
  const uint scheme = inner.toUInt();
  if (scheme > 2) return std::nullopt;
  return static_cast<TColorScheme>(scheme);
}

std::optional<TAlphaColor> AccentColorFromPortal(const QVariant& value) {
  const QVariant inner = UnwrapPortalValue(value);
  if (inner.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
  const auto arg = inner.value<QDBusArgument>();
  if (arg.currentSignature() != QLatin1String("(ddd)")) return std::nullopt;
  double rgb[3] = {0, 0, 0};
  arg.beginStructure();
  arg >> rgb[0] >> rgb[1] >> rgb[2];
  arg.endStructure();
  for (double c : rgb)
    if (!std::isfinite(c) || c < 0.0 || c > 1.0) return std::nullopt;
  return MakeAlphaColor(0xFF, ColorComponentToByte(rgb[0]), ColorComponentToByte(rgb[1]),
                        ColorComponentToByte(rgb[2]));
}

TAppearancePortal::TAppearancePortal(QDBusConnection bus, int callTimeoutMs)
    : m_bus(std::move(bus)), m_timeoutMs(callTimeoutMs) {
  qRegisterMetaType<QDBusVariant>();
}

QVariant TAppearancePortal::Read(const char* key) const {
  if (!m_bus.isConnected()) return {};
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
      QString::fromLatin1(kPortalSettingsInterface), QStringLiteral("Read"));
  call << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(key);
  // A portal that the bus starts on demand may take longer than the time-out: this read then
  // gives the fallback, and the started portal's change signals reach the observer later.
  const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().constFirst();
}

std::optional<TColorScheme> TAppearancePortal::ReadColorScheme() {
  m_colorScheme = ColorSchemeFromPortal(Read(kColorSchemeKey));
  return m_colorScheme;
}

std::optional<TAlphaColor> TAppearancePortal::ReadAccentColor() {
  m_accentColor = AccentColorFromPortal(Read(kAccentColorKey));
  return m_accentColor;
}

bool TAppearancePortal::TakeSettingChanged(const QString& aNamespace, const QString& aKey, const QVariant& aValue) {
  if (aNamespace != QLatin1String(kAppearanceNamespace)) return false;
  if (aKey == QLatin1String(kColorSchemeKey)) {
    m_colorScheme = ColorSchemeFromPortal(aValue);
    return true;
  }
  if (aKey == QLatin1String(kAccentColorKey)) {
    m_accentColor = AccentColorFromPortal(aValue);
    return true;
  }
  return false;
}

bool TAppearancePortal::ConnectSettingChanged(QObject* receiver, const char* slot) const {
  if (!m_bus.isConnected()) return false;
  QDBusConnection bus = m_bus;
  return bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                     QString::fromLatin1(kPortalSettingsInterface), QStringLiteral("SettingChanged"),
                     receiver, slot);
}

void TAppearancePortal::DisconnectSettingChanged(QObject* receiver, const char* slot) const {
  if (!m_bus.isConnected()) return;
  QDBusConnection bus = m_bus;
  bus.disconnect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                 QString::fromLatin1(kPortalSettingsInterface), QStringLiteral("SettingChanged"),
                 receiver, slot);
}

namespace {
std::unique_ptr<TAppearancePortal>& PortalSlot() {
  static std::unique_ptr<TAppearancePortal> portal;
  return portal;
}
}  // namespace

QDBusConnection AppearancePortalBus() {
  // Not QDBusConnection::sessionBus(): opened on the main thread before the event loop runs, that
  // shared connection sets aside what arrives until the loop's first pass, and then hands on the
  // messages it has not set aside yet before those it has. The last SettingChanged taken wins, so
  // a change made while the program starts could leave it on an older value. A named connection
  // delivers as it reads.
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("lp_appearance_portal"));
}

TAppearancePortal& AppearancePortal() {
  auto& portal = PortalSlot();
  if (!portal) portal = std::make_unique<TAppearancePortal>(AppearancePortalBus());
  return *portal;
}

void UseAppearancePortal(const QDBusConnection& bus) {
  PortalSlot() = std::make_unique<TAppearancePortal>(bus);
}
