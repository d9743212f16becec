/*
 * Keeps two text fields at a fixed ratio. SetConstraint turns the mode and ratio into minimum and
 * maximum sizes; a textChanged signal then goes through OnWidthEdited or OnHeightEdited to
 * ApplyEdit, which caps the pair, writes it back with signals blocked and emits ValueChanged.
 * Validate applies the lower bound and the divisibility rules on request. SetConstraint has to run
 * before the user types: until then the maxima are 0 and any positive entry is over the limit.
 */
#include "widgets/dialogs/resolution_editor.h"

#include <QSignalBlocker>
#include <algorithm>

#include "app/holder/main_window_base.h"
#include "app/holder/main_window_holder.h"
#include "widgets/dialogs/resolution_editor_form.h"
#include "widgets/kit/custom_message_box.h"

namespace {

// The longer side's cap of modes 0, 1 and 3; the shorter side's of mode 2.
constexpr int kLongSideLimit = 10000;
constexpr int kImageLongSideLimit = 2560;
constexpr int kShortSideLimit = 1088;
// Mode 2 resets an oversized entry to a 1080 shorter side (1088 is only the
// cap: 1080 is the size the encoder is known to take).
constexpr int kShortSideReset = 1080;
constexpr int kMinimumSide = 100;

}  // namespace

ResolutionEditor::ResolutionEditor(QWidget* parent) : QFrame(parent), ui(new Ui::ResolutionEditor) {
  ui->setupUi(this);
  connect(ui->line_edit_width, &QLineEdit::textChanged, this, &ResolutionEditor::OnWidthEdited);
  connect(ui->line_edit_height, &QLineEdit::textChanged, this, &ResolutionEditor::OnHeightEdited);
}

ResolutionEditor::~ResolutionEditor() { delete ui; }

void ResolutionEditor::SetConstraint(int mode, const std::pair<int, int>& ratio) {
  mode_ = mode;
  ratio_ = {std::max(1, ratio.first), std::max(1, ratio.second)};
  const int w = ratio_.first;
  const int h = ratio_.second;
  // Mode 2 fixes the shorter side's cap and derives the longer one, rounding down: 16:9 gives a
  // height of 1088 and a width of 16 * 1088 / 9 = 1934.
  if (mode == 2) {
    if (w < h) {
      max_width_ = kShortSideLimit;
      max_height_ = h * kShortSideLimit / w;
    } else {
      max_height_ = kShortSideLimit;
      max_width_ = w * kShortSideLimit / h;
    }
  } else {
    // Here the longer side gets the cap: 16:9 allows 10000 by 5625 in mode 0 and 2560 by 1440 in
    // mode 3.
    const int limit = mode == 3 ? kImageLongSideLimit : kLongSideLimit;
    if (w > h) {
      max_width_ = limit;
      max_height_ = h * limit / w;
    } else {
      max_height_ = limit;
      max_width_ = w * limit / h;
    }
  }
  if (w > h) {
    min_height_ = kMinimumSide;
    min_width_ = w * kMinimumSide / h;
  } else {
    min_width_ = kMinimumSide;
    min_height_ = h * kMinimumSide / w;
  }
}

void ResolutionEditor::SetWidth(int width) {
  const QSignalBlocker block(ui->line_edit_width);
  ui->line_edit_width->setText(QString::number(width));
}

void ResolutionEditor::SetHeight(int height) {
  const QSignalBlocker block(ui->line_edit_height);
  ui->line_edit_height->setText(QString::number(height));
}

void ResolutionEditor::Clear() {
  const QSignalBlocker block_width(ui->line_edit_width);
  const QSignalBlocker block_height(ui->line_edit_height);
  ui->line_edit_width->clear();
  ui->line_edit_height->clear();
}

int ResolutionEditor::Width() const { return ui->line_edit_width->text().toInt(); }

int ResolutionEditor::Height() const { return ui->line_edit_height->text().toInt(); }

bool ResolutionEditor::Validate() {
  const int width = Width();
  const int height = Height();
  if (width < kMinimumSide || height < kMinimumSide) {
    Warn(tr("Width or height should be higher than 100!"));
    SetWidth(min_width_);
    SetHeight(min_height_);
    return false;
  }
  // Image modes need even sides; the video modes also need a width divisible by 4, so 1366 by 768
  // passes in mode 1 but not in mode 0. On failure the typed text stays for the user to correct.
  if (mode_ == 1 || mode_ == 3) {
    if (width % 2 != 0 || height % 2 != 0) {
      Warn(tr("Width and height should be divisible by 2!"));
      return false;
    }
  } else if (width % 4 != 0 || height % 2 != 0) {
    Warn(tr("Width should be divisible by 4 and height should be divisible by 2!"));
    return false;
  }
  return true;
}

void ResolutionEditor::OnWidthEdited() {
  // Widened to long long before the multiplication, as a typed 2000000000 times 9 would overflow
  // an int.
  const long long value = Width();
  ApplyEdit(true, value, value * ratio_.second / ratio_.first, max_width_);
}

void ResolutionEditor::OnHeightEdited() {
  const long long value = Height();
  ApplyEdit(false, value, value * ratio_.first / ratio_.second, max_height_);
}

void ResolutionEditor::ApplyEdit(bool width_edited, long long value, long long other, int limit) {
  long long width = width_edited ? value : other;
  long long height = width_edited ? other : value;
  // Testing the typed side is enough: both maxima follow the ratio, so the other side then stays
  // within its own.
  if (value > limit) {
    const int w = ratio_.first;
    const int h = ratio_.second;
    if (mode_ == 2) {
      Warn(tr("The shortest side of the video resolution cannot exceed %1!")
               .arg(std::min(max_width_, max_height_)));
      width = w > h ? w * kShortSideReset / h : kShortSideReset;
      height = w > h ? kShortSideReset : h * kShortSideReset / w;
    } else {
      const int longest = std::max(max_width_, max_height_);
      Warn(mode_ == 1 || mode_ == 3 ? tr("The longest side of the image resolution cannot exceed %1!").arg(longest)
                                    : tr("The longest side of the video resolution cannot exceed %1!").arg(longest));
      width = max_width_;
      height = max_height_;
    }
  }
  WriteFields(width, height);
  emit ValueChanged();
}

// Both fields are blocked because setText would otherwise start the opposite edit handler: at 16:9
// a typed width of 1000 gives a height of 562, which would turn the width into 999.
void ResolutionEditor::WriteFields(long long width, long long height) {
  const QSignalBlocker block_width(ui->line_edit_width);
  const QSignalBlocker block_height(ui->line_edit_height);
  ui->line_edit_width->setText(QString::number(width));
  ui->line_edit_height->setText(QString::number(height));
}

void ResolutionEditor::Warn(const QString& text) {
  atelier::CustomMessageBox::warning(atelier::MainWindowHolder::Get(), text, QMessageBox::Ok);
}
