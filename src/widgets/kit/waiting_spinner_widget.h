#pragma once
// A busy spinner: rounded bars on a circle, the leading one in the set
// colour and a fading trail behind it.

#include <QColor>
#include <QWidget>

class QTimer;

namespace atelier {

class WaitingSpinnerWidget : public QWidget {
  Q_OBJECT

 public:
  WaitingSpinnerWidget(QWidget* parent = nullptr, bool centerOnParent = true, bool disableParentWhenSpinning = true);
  // The window form: a frameless dialog with the given modality.
  WaitingSpinnerWidget(Qt::WindowModality modality, QWidget* parent = nullptr, bool centerOnParent = true,
                       bool disableParentWhenSpinning = true);

  void setColor(QColor color);
  // Kept within 0 to 100.
  void setRoundness(qreal roundness);
  void setMinimumTrailOpacity(qreal minimumTrailOpacity);
  void setTrailFadePercentage(qreal trail);
  // Refused (old value kept, a warning logged) unless above 0.
  void setRevolutionsPerSecond(qreal revolutionsPerSecond);
  // Refused (old value kept, a warning logged) unless above 0; resets the counter.
  void setNumberOfLines(int lines);
  void setLineLength(int length);
  void setLineWidth(int width);
  void setInnerRadius(int radius);

  QColor color() const { return color_; }
  qreal roundness() const { return roundness_; }
  qreal minimumTrailOpacity() const { return minimumTrailOpacity_; }
  qreal trailFadePercentage() const { return trailFadePercentage_; }
  qreal revolutionsPerSecond() const { return revolutionsPerSecond_; }
  int numberOfLines() const { return numberOfLines_; }
  int lineLength() const { return lineLength_; }
  int lineWidth() const { return lineWidth_; }
  int innerRadius() const { return innerRadius_; }
  bool isSpinning() const { return isSpinning_; }
  int currentCounter() const { return currentCounter_; }
  int timerInterval() const;
  bool isTimerActive() const;

  // The colour of the bar `distance` steps behind the leading one.
  static QColor currentLineColor(int distance, int totalLines, qreal trailFadePerc, qreal minOpacity,
                                 QColor color);

 public slots:
  void start();
  void stop();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void rotate();

 private:
  void initialize();
  void updateSize();
  void updateTimer();
  void updatePosition();

  QColor color_ = Qt::black;
  qreal roundness_ = 100.0;
  qreal minimumTrailOpacity_ = 3.14159265358979323846;
  qreal trailFadePercentage_ = 80.0;
  qreal revolutionsPerSecond_ = 1.57079632679489661923;
  int numberOfLines_ = 20;
  int lineLength_ = 10;
  int lineWidth_ = 2;
  int innerRadius_ = 10;
  bool centerOnParent_;
  bool disableParentWhenSpinning_;
  int currentCounter_ = 0;
  bool isSpinning_ = false;
  QTimer* timer_ = nullptr;
};

}  // namespace atelier
