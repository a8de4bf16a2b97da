#pragma once

// The server's persisted window settings and their stored form: one compact JSON object,
// members in field order, e.g. {"port":27100,"rb4":true,"rb6":false}.

#include <QString>
#include <QtGlobal>

// Range of the port box; a stored port outside it is held within it, as the box would.
inline constexpr qint32 kServerPortMin = 1;
inline constexpr qint32 kServerPortMax = 65500;
inline constexpr qint32 kServerDefaultPort = 27100;

struct TServerProgSettings {
  qint32 FPort = kServerDefaultPort;
  bool Frb4 = true;
  bool Frb6 = false;
};

// Starts from the defaults; each member of a JSON object overwrites its field when it has the
// field's kind ("port" a whole number within 32 bits, then clamped to the port box range;
// "rb4", "rb6" Booleans). Text that is not a JSON object gives the defaults.
TServerProgSettings ServerSettingsFromJson(const QString& text);

// Compact JSON text of the settings, members in field order.
QString ServerSettingsToJson(const TServerProgSettings& settings);
