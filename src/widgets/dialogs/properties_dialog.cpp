#include "widgets/dialogs/properties_dialog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "utilities/helpers.h"
#include "widgets/dialogs/properties_dialog_form.h"

namespace atelier {

PropertiesDialog::PropertiesDialog(const QString& file_path, QWidget* parent)
    : QDialog(parent), ui(new Ui::propertiesDialog) {
  ui->setupUi(this);
  // A plain window whose title bar has the system menu and the close button only.
  setWindowFlags((windowFlags() & ~(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)) |
                 Qt::Window | Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedHeight(230);
  setMinimumWidth(340);
  Fill(file_path);
  // Every value whole: each field at least as wide as its text, the window
  // as wide as its fields then need.
  for (QLineEdit* field : findChildren<QLineEdit*>()) {
    QStyleOptionFrame option;
    option.initFrom(field);
    const int text = field->fontMetrics().horizontalAdvance(field->text()) + 8;  // the field's own margins
    field->setMinimumWidth(
        field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, 0), field).width());
  }
  resize(size().expandedTo(minimumSizeHint()));
}

PropertiesDialog::~PropertiesDialog() { delete ui; }

QString PropertiesDialog::SizeText(float mib) {
  if (mib > 1024) return QString::asprintf("%.2fGB", mib / 1024);
  if (mib < 1) return QString::asprintf("%.2fKB", mib * 1024);
  return QString::asprintf("%.2fMB", mib);
}

void PropertiesDialog::Fill(const QString& file_path) {
  const QFileInfo info(file_path);
  if (info.isFile()) {
    ui->fileName->setText(info.fileName());
    ui->fileSize->setText(SizeText(static_cast<float>(info.size() / 1024.0 / 1024.0)));
    ui->creationTime->setText(info.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
  }

  // A file that does not parse has no metadata: its camera fields read
  // "Unknown" and its frame size stays empty.
  const std::shared_ptr<KorvaMetadata> meta = MetadataCache::Instance().TryGet(file_path);
  std::shared_ptr<Resolution> size = meta ? meta->GetResolution() : nullptr;
  if (size && (size->width <= 0 || size->height <= 0)) size = nullptr;
  const QString size_text = size ? QStringLiteral("%1x%2").arg(size->width).arg(size->height) : QString();
  if (meta && meta->IsVideo()) {
    if (auto video = meta->AsVideoMetaData()) ui->frameRate->setText(QString::number(video->GetFrameRate(), 'g', 6));
    const double mbps = util::Helpers::GetVideoBitrate(file_path) / 1000.0 / 1000.0;
    ui->bitrate->setText(QStringLiteral("%1Mbps").arg(QString::asprintf("%.2f", mbps)));
    ui->fileResolution->setText(meta->IsBulletTime() ? QStringLiteral("1920x1080") : size_text);
  } else if (size && meta->IsDng() && size->width < size->height) {
    ui->fileResolution->setText(QStringLiteral("%1x%2").arg(size->height).arg(size->width));
  } else {
    ui->fileResolution->setText(size_text);
  }

  auto or_unknown = [this](const std::string& text) {
    return text.empty() ? tr("Unknown") : QString::fromStdString(text);
  };
  // The Kestra7 is sold as the Kestra Q: its files show the sales name.
  const bool kestra_q = meta && meta->camera_model_ == zetrender::kCameraModelKestra7;
  ui->cameraModel->setText(kestra_q ? QStringLiteral("Korvani Kestra Q")
                                    : or_unknown(meta ? meta->GetCameraType() : std::string()));
  ui->serialNumber->setText(or_unknown(meta ? meta->GetSerialNumber() : std::string()));
  ui->firmware->setText(or_unknown(meta ? meta->GetFirmwareVersion() : std::string()));
}

}  // namespace atelier
