/*
 * Fills the about window with the version, revision and build texts compiled into the program, the
 * build line being composed by a helper that works without a window.
 */
#include "widgets/dialogs/about_atelier.h"

#include <QRegularExpression>

#include "utilities/build_info.h"
#include "widgets/dialogs/about_atelier_form.h"

namespace atelier {

AboutAtelier::AboutAtelier(QWidget* parent) : QDialog(parent), ui(new Ui::aboutAtelier) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ui->versionLabel->setText(QString::fromLatin1(build_info::kVersionText));
  ui->commitLabel->setText(QString::fromLatin1(build_info::kCommitText));
  ui->buildTimeLabel->setText(BuildLine(QString::fromLatin1(build_info::kBuildTime), build_info::kBuildNumber));
}

// The form is a plain object outside Qt's parent tree, so it is deleted by hand.
AboutAtelier::~AboutAtelier() { delete ui; }

QString AboutAtelier::BuildLine(const QString& stamp, int number) {
  static const QRegularExpression kStamp(QStringLiteral("^([A-Z][a-z]{2}) ([ 0-9]?[0-9]) ([0-9]{4}) ([0-9:]{8})$"));
  QString date = stamp;
  QString time;
  const QRegularExpressionMatch match = kStamp.match(stamp);
  if (match.hasMatch()) {
    const int day = match.captured(2).trimmed().toInt();
    // The day becomes a number and is padded again to two places, so both "Jan 8 2020" and "Jan  8
    // 2020" give "Jan  8 2020".
    date = QStringLiteral("%1 %2 %3").arg(match.captured(1)).arg(day, 2, 10, QLatin1Char(' ')).arg(match.captured(3));
    time = match.captured(4);
  }
  return QStringLiteral("Build at: %1 %2(Build %3)").arg(date, time).arg(number);
}

}  // namespace atelier
