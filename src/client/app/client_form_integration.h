// The client window's desktop integration, run once by FormCreate after DoFormCreate: the
// application delegate, the save dialog of the chart (both modes), the log view, and in window
// mode the remembered window frame, the touch bar buttons and the colours of the appearance,
// which follow every style change for as long as the window lives.
#pragma once

#include <QString>

class TfrmClient;

void IntegrateClientForm(TfrmClient& form);
// The chart, log and results-text colours and fonts of the current appearance.
void ApplyAppearance(TfrmClient& form);
// The file for the chart's "Save As...", chosen in the form's save dialog with "png" added to a
// name without extension; empty when the user cancelled.
QString ChooseChartFile(TfrmClient& form);

// Bezel colours of the touch bar's Connect and Disconnect buttons.
inline constexpr unsigned kConnectBezel = 0xFF4277A3u;
inline constexpr unsigned kDisconnectBezel = 0xFFAB0102u;
// The dark log background; the light one is the window's.
inline constexpr unsigned kDarkLogBackground = 0xFF262627u;
