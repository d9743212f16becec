#pragma once
// The engine view of the player: the OpenGL widget the previewers draw
// into, with a switch that keeps the user's gestures away from the view
// (bullet-time, wide-angle and tracked-clip previews are not steered).
//
//   atelier::RenderingWidget view;
//   view.SetInputEnabled(false);   // presses, moves, keys and wheel stop here
#include "Core/private/qt/oryolWidget.h"

namespace atelier {

class RenderingWidget : public Oryol::OryolWidget {
  Q_OBJECT

 public:
  explicit RenderingWidget(QWidget* parent = nullptr);

  void SetInputEnabled(bool enabled) { inputEnabled_ = enabled; }
  bool IsInputEnabled() const { return inputEnabled_; }

 protected:
  // While input is off, presses, moves, key presses and releases and wheel
  // turns are accepted here; releases and double clicks still reach the
  // view, so a gesture under way always ends.
  bool event(QEvent* event) override;

 private:
  bool inputEnabled_ = true;
};

}  // namespace atelier
