#pragma once
// The about window: logo, product name, version, build time with the build
// number, and the source revision; application-modal.
//
//   atelier::AboutAtelier about(window);
//   about.exec();

#include <QDialog>
#include <QString>

namespace Ui {
class aboutAtelier;
}

namespace atelier {

class AboutAtelier : public QDialog {
  Q_OBJECT

 public:
  explicit AboutAtelier(QWidget* parent = nullptr);
  ~AboutAtelier() override;

  // "Build at: <date> <time>(Build <number>)" for a build stamp
  // "Mmm dd yyyy hh:mm:ss" (the date shown with a blank-padded day, as in
  // "Jan  8 2020"); the stamp's text as it is when it has another form.
  static QString BuildLine(const QString& stamp, int number);

 private:
  Ui::aboutAtelier* ui;
};

}  // namespace atelier
