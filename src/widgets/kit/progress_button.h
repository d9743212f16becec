#pragma once
// The export progress button of the menu bar: "done/total" over a dark bar
// for the done share, highlighted in the accent colour while tasks remain,
// red once a task failed; its tooltip says how many were done and failed.

#include <QPushButton>
#include <QString>

namespace atelier {

class ProgressButton : public QPushButton {
  Q_OBJECT

 public:
  // Note the order: total first.
  ProgressButton(int total, int done, QWidget* parent = nullptr);

  // `stopped` tasks ended without being done (cancelled or failed), of
  // which `failed` failed.
  void SetProgress(int done, int total, int stopped = 0, int failed = 0);
  // Highlights at once and rests again 500 ms later, whatever the counts.
  void Flash();

  int done() const { return done_; }
  int total() const { return total_; }
  int failed() const { return failed_; }
  static QString restingStyleSheet();
  static QString highlightStyleSheet();
  static QString failureStyleSheet();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int width_ = 64;
  int done_ = 0;
  int total_ = 0;
  int stopped_ = 0;
  int failed_ = 0;
};

}  // namespace atelier
