#pragma once

// The client's persisted window settings, their stored form and the address-history rule.
// Stored form: one compact JSON object, members in field order, e.g.
//   {"port":27100,"qoSIndex":0,"lastIP":"","recentIPs":[],"rb1":true,"rb2":false,"rb3":false,
//    "tCPOnly":false,"chart3D":true}
// Characters outside printable ASCII in strings are written as \u escapes.

#include <QString>
#include <QStringList>

// Where the window keeps the value in the settings store.
inline constexpr char kClientSettingsSection[] = "vlp_cli_main";
inline constexpr char kClientSettingsKey[] = "gui";

// AddRecentIP trims the history at this index (the ninth entry), one entry per call: a history
// that never held more keeps at most eight, newest first; a longer stored one shrinks slowly.
inline constexpr int kRecentIPsTrimIndex = 8;

struct TClientProgSettings {
  int FPort = 27100;
  int FQoSIndex = 0;
  QString FLastIP;
  QStringList FRecentIPs;
  bool Frb1 = true;   // chart mode Throughput
  bool Frb2 = false;  // chart mode Loss
  bool Frb3 = false;  // chart mode RTT
  bool FTCPOnly = false;
  bool FChart3D = true;

  bool operator==(const TClientProgSettings&) const = default;
};

// Starts from the defaults and overwrites every field whose member is present. Text that is
// empty, not JSON, not an object, or has a member of the wrong kind (a port or QoS index that is
// not a whole 32-bit number, a history entry that is not a string, ...) gives the defaults only.
// Ranges are not checked here: the controls hold their own. The history is taken whole, however
// long: AddRecentIP trims it.
TClientProgSettings ClientSettingsFromJson(const QString& text);

// Compact JSON text of the settings, members in field order.
QString ClientSettingsToJson(const TClientProgSettings& settings);

// Puts address (unchanged) at the head of the history unless an entry equal to it, letter case
// ignored, is already there (that entry keeps its place); then, when nine or more entries are
// left, removes the one at index 8 (the ninth). One entry per call, whether or not one was added.
void AddRecentIP(QStringList& history, const QString& address);
