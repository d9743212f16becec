#pragma once
// The output size fields of the export dialogs: a width and a height kept
// at one aspect ratio (editing either side recomputes the other), capped
// while typing at limits that depend on a mode, and checked against the
// encoder's and image writer's size rules when the dialog confirms.
//
//   editor->SetConstraint(2, {16, 9});     // video, shorter side <= 1088
//   editor->SetWidth(1920); editor->SetHeight(1080);
//   if (!editor->Validate()) return false;  // it has told the user why
//   record.width = editor->Width();
//
// Modes: 0 video, 1 image (longer side <= 10000), 2 video whose shorter
// side is at most 1088, 3 image whose longer side is at most 2560. The
// warnings are parented to the main window, not to the dialog.

#include <QFrame>
#include <utility>

namespace Ui {
class ResolutionEditor;
}

class ResolutionEditor : public QFrame {
  Q_OBJECT

 public:
  explicit ResolutionEditor(QWidget* parent = nullptr);
  ~ResolutionEditor() override;

  // Stores the mode and the width:height ratio and derives the size limits;
  // the fields keep their text. A ratio part below 1 counts as 1.
  void SetConstraint(int mode, const std::pair<int, int>& ratio);

  // Programmatic writes: signals blocked, no ValueChanged.
  void SetWidth(int width);
  void SetHeight(int height);
  void Clear();

  // The field as an integer (0 when it is no number).
  int Width() const;
  int Height() const;

  // True when the typed size meets the rules; otherwise warns (sizes below
  // 100 are reset to the minimum size) and answers false.
  bool Validate();

  int mode() const { return mode_; }
  int minimumWidth() const { return min_width_; }
  int maximumWidth() const { return max_width_; }
  int minimumHeight() const { return min_height_; }
  int maximumHeight() const { return max_height_; }

 signals:
  // After every user edit of either field.
  void ValueChanged();

 private:
  void OnWidthEdited();
  void OnHeightEdited();
  // `value` was typed into the side whose limit is `limit`; `other` is the
  // other side at the ratio. Writes both (capped) and emits ValueChanged.
  void ApplyEdit(bool width_edited, long long value, long long other, int limit);
  void WriteFields(long long width, long long height);
  void Warn(const QString& text);

  int mode_ = 0;
  int min_width_ = 0;
  int max_width_ = 0;
  int min_height_ = 0;
  int max_height_ = 0;
  std::pair<int, int> ratio_{1, 1};
  Ui::ResolutionEditor* ui;
};
