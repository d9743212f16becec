#pragma once
// The progress of a footage import: how many files are done and which step
// runs. Window-modal, titled "Processing", shown only once the import has
// lasted a second; a thin bar without text.
//
//   auto* dialog = new atelier::ImportProgressDialog(tr("Loading files..."), tr("Cancel"), 0, count, window);
//   connect(loader, &FootageLoader::progressChanged, dialog, &ImportProgressDialog::OnProgressChanged);
//
// GUI thread only: the loader's signals arrive queued.

#include <QProgressDialog>
#include <QString>

class QProgressBar;

namespace atelier {

class ImportProgressDialog : public QProgressDialog {
  Q_OBJECT

 public:
  static constexpr int kMinimumDurationMs = 1000;
  static constexpr int kBarHeight = 5;

  ImportProgressDialog(const QString& labelText, const QString& cancelButtonText, int minimum, int maximum,
                       QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Empty texts, the range 0 to 0.
  explicit ImportProgressDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  QProgressBar* bar() const { return bar_; }

 public slots:
  void OnProgressChanged(int progress, const QString& text);
  void OnProgressRangeChanged(int max);

 signals:
  void resized();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QProgressBar* bar_ = nullptr;
};

}  // namespace atelier
