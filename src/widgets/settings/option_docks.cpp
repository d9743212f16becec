/*
 * Fills a caller's layout with three groups of choices and converts between widget state and ids
 * or rates. Radio buttons carry fixed ids in a button group, and the setters, getters and outgoing
 * signals use those ids; the play rates sit in a vector that matches the combo box index for
 * index. The setters here emit none of the docks' signals, so loading a project's values does not
 * look like a user's choice. The rate list has to be filled before a rate can be selected.
 */
#include "widgets/settings/option_docks.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "models/capture_options.h"
#include "widgets/kit/combo_box.h"

namespace {

// The id is what button(id), checkedId() and the click signal use later, so it must be unique
// within its button group. The group box owns the radio; the button group only tracks it.
QRadioButton* AddRadio(QGroupBox* group, QVBoxLayout* box, QButtonGroup* buttons, const QString& text, int id) {
  auto* radio = new QRadioButton(text, group);
  buttons->addButton(radio, id);
  box->addWidget(radio);
  return radio;
}

}  // namespace

// ---- accessory ------------------------------------------------------------

CameraAccessoryDock::CameraAccessoryDock(QLayout* layout) : QObject(layout) {
  // Created without a parent; layout->addWidget below hands it to the widget the layout manages.
  group_ = new QGroupBox(tr("Stitching"));
  auto* box = new QVBoxLayout(group_);
  box->setContentsMargins(10, 15, 10, 5);
  box->setSpacing(8);
  buttons_ = new QButtonGroup(group_);
  buttons_->setExclusive(true);
  AddRadio(group_, box, buttons_, tr("Normal"), 0)->setChecked(true);
  AddRadio(group_, box, buttons_, tr("Waterproof Case"), 1);
  AddRadio(group_, box, buttons_, tr("Diving Shell(Above water)"), 2);
  AddRadio(group_, box, buttons_, tr("Diving Shell(Under water)"), 3);
  layout->addWidget(group_);
  // QOverload picks the form of buttonClicked that carries the id, not the button pointer.
  connect(buttons_, QOverload<int>::of(&QButtonGroup::buttonClicked), this,
          &CameraAccessoryDock::currentButtonChanged);
}

QRadioButton* CameraAccessoryDock::button(int id) const {
  // Null when no button has the id; SetOptions relies on that.
  return qobject_cast<QRadioButton*>(buttons_->button(id));
}

int CameraAccessoryDock::checkedId() const { return buttons_->checkedId(); }

void CameraAccessoryDock::SetVisible(bool visible) { group_->setVisible(visible); }

void CameraAccessoryDock::SetOptions(const std::vector<std::shared_ptr<CameraAccessory>>& options) {
  // Clearing first keeps a button from staying enabled through an earlier list. Options with
  // values 0 and 2 leave 1 and 3 disabled. The checked button is not moved here.
  for (QAbstractButton* b : buttons_->buttons()) b->setEnabled(false);
  for (const auto& option : options) {
    if (!option) continue;
    if (QRadioButton* radio = button(option->value())) {
      radio->setEnabled(true);
      radio->setText(option->label());
    }
  }
}

void CameraAccessoryDock::SetEnabled(bool enabled) {
  for (QAbstractButton* b : buttons_->buttons()) b->setEnabled(enabled);
  // Checking id 0 unchecks the others in the exclusive group. The earlier choice is lost even when
  // enabling, so a caller that wants it back calls SetCurrent afterwards.
  button(0)->setChecked(true);
}

void CameraAccessoryDock::SetCurrent(int shellType) {
  // 0 is refused too: the way back to the first button is SetEnabled.
  if (shellType < 1 || shellType > 3) return;
  button(shellType)->setChecked(true);
}

// ---- dewarp type ----------------------------------------------------------

DewarpTypeDock::DewarpTypeDock(QLayout* layout) : QObject(layout) {
  group_ = new QGroupBox(tr("Dewarp type"));
  auto* box = new QVBoxLayout(group_);
  buttons_ = new QButtonGroup(layout);
  buttons_->setExclusive(true);
  // Named in the generic context: the export pages show the same names.
  AddRadio(group_, box, buttons_, QObject::tr("Ultra Wide"), 0);
  AddRadio(group_, box, buttons_, QObject::tr("Wide"), 1);
  AddRadio(group_, box, buttons_, QObject::tr("Linear"), 2);
  AddRadio(group_, box, buttons_, QObject::tr("Narrow"), 3);
  layout->addWidget(group_);
  connect(buttons_, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &DewarpTypeDock::dewarpTypeChanged);
}

QRadioButton* DewarpTypeDock::button(int id) const { return qobject_cast<QRadioButton*>(buttons_->button(id)); }

int DewarpTypeDock::checkedId() const { return buttons_->checkedId(); }

void DewarpTypeDock::SetVisible(bool visible) { group_->setVisible(visible); }

void DewarpTypeDock::SetAvailableTypes(const std::set<int>& ids) {
  // Hiding does not uncheck, so checkedId() can still return the id of a hidden button.
  for (int id = 0; id < 4; ++id) button(id)->setVisible(ids.count(id) > 0);
}

void DewarpTypeDock::SetCurrent(int id) {
  if (id < 0 || id > 3) return;
  button(id)->setChecked(true);  // buttonClicked comes from clicks only
}

// ---- play rate ------------------------------------------------------------

PlayRateDock::PlayRateDock(QLayout* layout) : QObject(layout) {
  group_ = new QGroupBox(tr("Play rate"));
  auto* box = new QVBoxLayout(group_);
  list_ = new ComboBox(group_);
  box->addWidget(list_);
  note_ = new QLabel(tr("Due to the difference of computer performance, the play rate may not reach the rate set. "
                        "It will take effect after exporting."),
                     group_);
  note_->setWordWrap(true);
  box->addWidget(note_);
  layout->addWidget(group_);
  // This signal also fires when code changes the index, unlike buttonClicked, hence the blockers
  // in FillRates and SelectRate.
  connect(list_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PlayRateDock::OnPlayRateChanged);
}

void PlayRateDock::SetVisible(bool visible) { group_->setVisible(visible); }

void PlayRateDock::FillRates(bool withoutSlowRates) {
  struct Entry {
    const char* label;
    double rate;
  };
  static const Entry kEntries[] = {{"1/4", 0.25}, {"1/2", 0.5}, {"NONE", 1},  {"2x", 2},   {"4x", 4},
                                   {"6x", 6},     {"8x", 8},    {"16x", 16},  {"32x", 32}, {"64x", 64}};
  // Clearing the list and adding its first entry both move the current index, which would
  // otherwise emit rates nobody chose.
  const QSignalBlocker blocker(list_);
  list_->clear();
  rates_.clear();
  for (const Entry& entry : kEntries) {
    // Index 0 is rate 0.25 in the full list but rate 1 without the slow ones, so an index means
    // nothing without rates_.
    if (withoutSlowRates && entry.rate < 1) continue;
    const bool none = entry.rate == 1;
    list_->addItem(none ? tr("NONE") : QString::fromLatin1(entry.label));
    rates_.push_back(entry.rate);
  }
}

void PlayRateDock::SelectRate(double rate) {
  const QSignalBlocker blocker(list_);
  for (size_t i = 0; i < rates_.size(); ++i) {
    // Exact comparison works because the table's rates are all exact in binary; 1.5, for instance,
    // matches nothing and clears the selection.
    if (rates_[i] == rate) {
      list_->setCurrentIndex(static_cast<int>(i));
      return;
    }
  }
  list_->setCurrentIndex(-1);
}

void PlayRateDock::OnPlayRateChanged(int index) {
  // An index of -1 means no current entry, and nothing is emitted for it.
  if (index < 0 || index >= static_cast<int>(rates_.size())) return;
  emit playRateChanged(rates_[index]);
}
