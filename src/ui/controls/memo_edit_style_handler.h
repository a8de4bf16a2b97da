#pragma once

// Gives edits and memos the selection colour of the appearance each time a style is applied to
// them (first polish, every style sheet and application palette change): the selection fill is
// SelectionFillColor, half-transparent over the text background, and selected text keeps its
// colour. Edits also get a left text margin of 5. Main thread only.

class QObject;
class QWidget;

class TMemoEditStyleHandler {
 public:
  // Memos (plain or rich text edits): the selection colour. Line edits: the selection colour and
  // the left margin. Other senders are ignored.
  static void ApplyStyleLookup(QObject* sender);
  // Runs ApplyStyleLookup now and at every later style application; binding twice is binding once.
  static void Bind(QWidget* control);
};
