#pragma once

// The selection of the timeline's keyframe row: the names of the selected
// points or lines (never both kinds through a click), the rows added one by
// one and the anchor of a Shift+click. The keyframe list model runs the
// selection rules over its rows and hands the names to the application.

#include <QSet>
#include <QString>

namespace atelier {

struct KeyframeSelection {
  enum Mode { kPoints = 0, kLines = 1, kNone = 2 };

  void Clear() {
    selected.clear();
    low = high = current = -1;
    mode = kNone;
  }
  bool IsEmpty() const { return selected.isEmpty(); }

  QSet<QString> selected;
  int mode = kNone;
  int low = -1;      // the lowest and highest row added one by one
  int high = -1;
  int current = -1;  // the row selected last: the anchor of a Shift+click
};

}  // namespace atelier
