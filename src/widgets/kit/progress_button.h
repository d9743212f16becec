#pragma once
// The export progress button of the menu bar: "done/total" over a dark bar
// for the done share, highlighted in the accent colour while tasks remain.

#include <QPushButton>
#include <QString>

namespace atelier {

class ProgressButton : public QPushButton {
  Q_OBJECT

 public:
  // Note the order: total first.
  ProgressButton(int total, int done, QWidget* parent = nullptr);

  void SetProgress(int done, int total);
  // Highlights at once and rests again 500 ms later, whatever the counts.
  void Flash();

  int done() const { return done_; }
  int total() const { return total_; }
  static QString restingStyleSheet();
  static QString highlightStyleSheet();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int width_ = 64;
  int done_ = 0;
  int total_ = 0;
};

}  // namespace atelier
