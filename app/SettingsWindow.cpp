/*
 * Builds the settings dialog's widgets in code and moves values between its editors and the
 * canvas's core and AppSettings. setupUi makes three tab pages of group boxes with form rows,
 * taking each numeric editor's range and step from ov::settingRanges, then sets every text through
 * retranslateUi. fillWidgets copies values into the editors, clamped to their ranges. storeEditors
 * copies them back, and applySettings then writes the file, keeping the failure text in
 * saveProblem_ for reportSaveFailure. Ok and Apply go through applyFromDialog; Cancel and the
 * close button run fillWidgets again, so edits not applied are replaced by the values in effect.
 */
#include "SettingsWindow.h"

#include "QGLWindow.h"
#include "SettingsFile.h"
#include "orvane.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Constructing the layout with a widget makes it that widget's layout. Spacing 6 and margins 11
// are given here once, so every layout in the dialog gets the same values.
template <class Layout>
Layout* newLayout(QWidget* owner, const char* name) {
  auto* layout = new Layout(owner);
  layout->setSpacing(6);
  layout->setContentsMargins(11, 11, 11, 11);
  layout->setObjectName(QString::fromUtf8(name));
  return layout;
}

template <class Widget>
Widget* newWidget(QWidget* parent, const char* name) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

// Creates the group on the page, gives the group a form layout through the reference argument so
// the caller's member is set, and appends the group to the page's layout. Groups therefore stack
// top to bottom in call order.
QGroupBox* newGroup(QWidget* page, QVBoxLayout* pageLayout, const char* name, QFormLayout*& form,
                    const char* formName) {
  auto* group = newWidget<QGroupBox>(page, name);
  form = newLayout<QFormLayout>(group, formName);
  pageLayout->addWidget(group);
  return group;
}

// Editors keep the toolkit's defaults (two decimals, no prefix) besides their range and step.
QDoubleSpinBox* newDoubleEditor(QGroupBox* group, const char* name, const ov::SettingRange& range) {
  auto* editor = newWidget<QDoubleSpinBox>(group, name);
  // A spin box clamps any value set later to this range, so the range must be set before
  // fillWidgets gives the editor its value.
  editor->setRange(range.low, range.high);
  editor->setSingleStep(range.step);
  return editor;
}

QSpinBox* newIntegerEditor(QGroupBox* group, const char* name, const ov::SettingRange& range) {
  auto* editor = newWidget<QSpinBox>(group, name);
  // The bounds and step convert toward zero. For example, a range of 1.9 to 10.7 becomes 1 to 10,
  // and a step of 0.5 becomes 0.
  editor->setRange(static_cast<int>(range.low), static_cast<int>(range.high));
  editor->setSingleStep(static_cast<int>(range.step));
  return editor;
}

// A new label in the label column beside the editor in the field column of the form's row.
QLabel* newRow(QFormLayout* form, int row, const char* labelName, QWidget* editor) {
  // The label takes the editor's parent, the group box, so the editor must already be created in
  // its group. The form then places the label and the editor side by side in the same row.
  auto* label = newWidget<QLabel>(editor->parentWidget(), labelName);
  form->setWidget(row, QFormLayout::LabelRole, label);
  form->setWidget(row, QFormLayout::FieldRole, editor);
  return label;
}

// The core keeps its sample frequencies and bend angle as doubles; their editors show whole
// numbers, truncated toward zero once within range (a cast of a far-off double is undefined).
int wholeNumber(double value, const ov::SettingRange& range) {
  // For example, a value of 12.9 shows as 12, and -3.7 shows as -3.
  return static_cast<int>(std::trunc(range.clamp(value)));
}

// Uses the context "SettingsWindow", so the translations for these texts must be stored under that
// context.
QString translated(const char* text) { return QCoreApplication::translate("SettingsWindow", text); }

}  // namespace

// The object name is set only when the caller left it empty. With application modality, the other
// windows take no input while the dialog is shown.
void Ui_SettingsWindow::setupUi(QWidget* SettingsWindow) {
  if (SettingsWindow->objectName().isEmpty()) SettingsWindow->setObjectName(QString::fromUtf8("SettingsWindow"));
  SettingsWindow->setWindowModality(Qt::ApplicationModal);
  SettingsWindow->resize(475, 589);
  // The family is not installed on most systems; Qt then falls back to a default family.
  QFont font;
  font.setFamily(QString::fromUtf8("微软雅黑"));
  SettingsWindow->setFont(font);
  SettingsWindow->setWindowIcon(QIcon(QString::fromUtf8(":/MainWindow/icons/settings.png")));
  verticalLayout = newLayout<QVBoxLayout>(SettingsWindow, "verticalLayout");
  tabWidget = newWidget<QTabWidget>(SettingsWindow, "tabWidget");

  const ov::SettingRangeTable& r = ov::settingRanges;
  // The pages are created without a parent; addTab later makes the tab widget their parent.
  tab = newWidget<QWidget>(nullptr, "tab");
  verticalLayout_2 = newLayout<QVBoxLayout>(tab, "verticalLayout_2");
  groupBox = newGroup(tab, verticalLayout_2, "groupBox", formLayout, "formLayout");
  // Rows are numbered from 0 within each form, in the order the editors appear.
  StraiSIRSpinBox = newDoubleEditor(groupBox, "StraiSIRSpinBox", r.innerRange);
  label = newRow(formLayout, 0, "label", StraiSIRSpinBox);
  StraiSORBSpinBox = newDoubleEditor(groupBox, "StraiSORBSpinBox", r.outerRangeBase);
  label_2 = newRow(formLayout, 1, "label_2", StraiSORBSpinBox);
  StraiSOROSpinBox = newDoubleEditor(groupBox, "StraiSOROSpinBox", r.outerRangeOther);
  label_3 = newRow(formLayout, 2, "label_3", StraiSOROSpinBox);
  StraiSFSpinBox = newIntegerEditor(groupBox, "StraiSFSpinBox", r.sampleFrequency);
  label_4 = newRow(formLayout, 3, "label_4", StraiSFSpinBox);

  groupBox_2 = newGroup(tab, verticalLayout_2, "groupBox_2", formLayout_2, "formLayout_2");
  BendSORSpin = newDoubleEditor(groupBox_2, "BendSORSpin", r.bendOuterRange);
  Outer = newRow(formLayout_2, 0, "Outer", BendSORSpin);
  BendSFSpin = newIntegerEditor(groupBox_2, "BendSFSpin", r.bendSampleFrequency);
  label_5 = newRow(formLayout_2, 1, "label_5", BendSFSpin);
  bendMBASpin = newIntegerEditor(groupBox_2, "bendMBASpin", r.maxBendAngle);
  label_6 = newRow(formLayout_2, 2, "label_6", bendMBASpin);
  // The tab text starts empty; retranslateUi sets it, finding the page by indexOf.
  tabWidget->addTab(tab, QString());

  tab_2 = newWidget<QWidget>(nullptr, "tab_2");
  verticalLayout_3 = newLayout<QVBoxLayout>(tab_2, "verticalLayout_3");
  groupBox_3 = newGroup(tab_2, verticalLayout_3, "groupBox_3", formLayout_3, "formLayout_3");
  texMethodCombo = newWidget<QComboBox>(groupBox_3, "texMethodCombo");
  label_7 = newRow(formLayout_3, 0, "label_7", texMethodCombo);
  teCheck = newWidget<QCheckBox>(groupBox_3, "teCheck");
  // With two states only, isChecked maps straight onto the bool that storeEditors writes.
  teCheck->setTristate(false);
  label_8 = newRow(formLayout_3, 1, "label_8", teCheck);
  texExpLenSpin = newIntegerEditor(groupBox_3, "texExpLenSpin", r.extrapolationLength);
  label_13 = newRow(formLayout_3, 2, "label_13", texExpLenSpin);
  tabWidget->addTab(tab_2, QString());

  EdgeD = newWidget<QWidget>(nullptr, "EdgeD");
  verticalLayout_4 = newLayout<QVBoxLayout>(EdgeD, "verticalLayout_4");
  groupBox_4 = newGroup(EdgeD, verticalLayout_4, "groupBox_4", formLayout_4, "formLayout_4");
  snapPenSpin = newDoubleEditor(groupBox_4, "snapPenSpin", r.snapPenThreshold);
  label_9 = newRow(formLayout_4, 0, "label_9", snapPenSpin);
  ACBCheck = newWidget<QCheckBox>(groupBox_4, "ACBCheck");
  label_12 = newRow(formLayout_4, 1, "label_12", ACBCheck);
  groupBox_5 = newGroup(EdgeD, verticalLayout_4, "groupBox_5", formLayout_5, "formLayout_5");
  // The line edit has no validator; storeEditors and applyFromDialog check its text with
  // isServiceAddress.
  cobIpEdit = newWidget<QLineEdit>(groupBox_5, "cobIpEdit");
  label_10 = newRow(formLayout_5, 0, "label_10", cobIpEdit);
  tabWidget->addTab(EdgeD, QString());
  verticalLayout->addWidget(tabWidget);

  buttonBox = newWidget<QDialogButtonBox>(SettingsWindow, "buttonBox");
  buttonBox->setStandardButtons(QDialogButtonBox::Apply | QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
  verticalLayout->addWidget(buttonBox);

  // Runs last because it dereferences every member created above.
  retranslateUi(SettingsWindow);
}

// Tab titles are set through indexOf, so each title follows its page even if the page moves.
// Suffixes such as " px" carry their leading space inside the translated text.
void Ui_SettingsWindow::retranslateUi(QWidget* SettingsWindow) {
  SettingsWindow->setWindowTitle(translated("Settings"));
  groupBox->setTitle(translated("Straight Mesh"));
  label->setText(translated("Inner Range"));
  label_2->setText(translated("Outer Range (Base)"));
  label_3->setText(translated("Outer Range (Other)"));
  label_4->setText(translated("Sample Frequency"));
  StraiSFSpinBox->setSuffix(translated(" px"));
  groupBox_2->setTitle(translated("Bending Mesh"));
  Outer->setText(translated("Outer Range"));
  label_5->setText(translated("Sample Frequency"));
  BendSFSpin->setSuffix(translated(" px"));
  label_6->setText(translated("Max Bend Angle"));
  bendMBASpin->setSuffix(translated(" degree"));
  tabWidget->setTabText(tabWidget->indexOf(tab), translated("Modeling"));
  groupBox_3->setTitle(translated("General"));
  label_7->setText(translated("Method"));
  label_8->setText(translated("Texture Extrapolation"));
  // The check boxes have empty texts because the label column beside them carries the caption.
  teCheck->setText(QString());
  label_13->setText(translated("Extrapolation Length"));
  texExpLenSpin->setSuffix(translated(" px"));
  tabWidget->setTabText(tabWidget->indexOf(tab_2), translated("Texture"));
  groupBox_4->setTitle(translated("Snapping Pen Tool"));
  label_9->setText(translated("Threshold"));
  label_12->setText(translated("Automatic Confirm Border"));
  ACBCheck->setText(QString());
  groupBox_5->setTitle(translated("COB/Update Server"));
  label_10->setText(translated("IP Address"));
  tabWidget->setTabText(tabWidget->indexOf(EdgeD), translated("Edge Detection"));
}

// CustomizeWindowHint turns off the default decorations, so only the title bar and close button
// given here are shown. The canvas and its core must exist before the constructor runs, because
// fillWidgets dereferences them.
SettingsWindow::SettingsWindow(QGLWindow* canvas, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      canvas(canvas) {
  ui.setupUi(this);
  connect(ui.buttonBox, &QDialogButtonBox::clicked, this, &SettingsWindow::onButtonBoxClicked);
  // The combo box gets its one item after setupUi. retranslateUi does not set it, and storeEditors
  // does not read it.
  ui.texMethodCombo->addItem(tr("Default"));
  fillWidgets();
}

// Every call returns the dialog to the first tab. Double values are clamped before setValue; the
// integer editors go through wholeNumber, so a far-off double is never cast.
void SettingsWindow::fillWidgets() {
  const ov::Orvane& core = *canvas->core;
  const AppSettings& settings = canvas->settings;
  const ov::SettingRangeTable& r = ov::settingRanges;
  ui.tabWidget->setCurrentIndex(0);
  ui.StraiSIRSpinBox->setValue(r.innerRange.clamp(core.innerRange));
  ui.StraiSORBSpinBox->setValue(r.outerRangeBase.clamp(core.outerRangeBase));
  ui.StraiSOROSpinBox->setValue(r.outerRangeOther.clamp(core.outerRangeOther));
  ui.StraiSFSpinBox->setValue(wholeNumber(core.sampleFrequency, r.sampleFrequency));
  ui.BendSORSpin->setValue(r.bendOuterRange.clamp(core.bendOuterRange));
  ui.BendSFSpin->setValue(wholeNumber(core.bendSampleFrequency, r.bendSampleFrequency));
  ui.bendMBASpin->setValue(wholeNumber(core.maxBendAngle, r.maxBendAngle));
  ui.teCheck->setChecked(core.textureExtrapolation);
  ui.texExpLenSpin->setValue(core.extrapolationLength);
  ui.snapPenSpin->setValue(r.snapPenThreshold.clamp(settings.snapPenThreshold));
  ui.ACBCheck->setChecked(settings.autoConfirmBorder);
  ui.cobIpEdit->setText(QString::fromStdString(settings.cobServer));
}

// Reads the file first, so that the editors then show the values just loaded.
void SettingsWindow::loadSettings() {
  readSettings(*canvas->core, canvas->settings);
  fillWidgets();
}

// Integer editors store whole numbers into doubles in the core; for example, 12 becomes 12.0. A
// rejected address leaves settings.cobServer unchanged, while the editor still shows the rejected
// text.
void SettingsWindow::storeEditors() {
  ov::Orvane& core = *canvas->core;
  AppSettings& settings = canvas->settings;
  core.innerRange = ui.StraiSIRSpinBox->value();
  core.outerRangeBase = ui.StraiSORBSpinBox->value();
  core.outerRangeOther = ui.StraiSOROSpinBox->value();
  core.sampleFrequency = ui.StraiSFSpinBox->value();
  core.bendOuterRange = ui.BendSORSpin->value();
  core.bendSampleFrequency = ui.BendSFSpin->value();
  core.maxBendAngle = ui.bendMBASpin->value();
  core.textureExtrapolation = ui.teCheck->isChecked();
  core.extrapolationLength = ui.texExpLenSpin->value();
  settings.snapPenThreshold = ui.snapPenSpin->value();
  settings.autoConfirmBorder = ui.ACBCheck->isChecked();
  // Pictures are uploaded to this address: only host:port replaces the one in effect.
  const std::string address = ui.cobIpEdit->text().toUtf8().toStdString();
  if (isServiceAddress(address)) settings.cobServer = address;
}

// saveProblem_ is cleared before each write, so a reason left from an earlier failure is not kept
// in it.
bool SettingsWindow::applySettings() {
  storeEditors();
  saveProblem_.clear();
  return writeSettings(*canvas->core, canvas->settings, canvas->antiAliasRequested, &saveProblem_);
}

// The address is checked before applySettings, because storeEditors drops a rejected address
// without a word. The warning then names the address kept, and the editor is reset to it, so the
// editor and the setting agree again. A save failure is reported after the address warning.
void SettingsWindow::applyFromDialog() {
  const bool addressAccepted = isServiceAddress(ui.cobIpEdit->text().toUtf8().toStdString());
  const bool saved = applySettings();
  if (!addressAccepted) {
    QMessageBox::warning(this, tr("Settings"),
                         tr("The server address must be a host name or an IP address, a colon and a port from 1 to "
                            "65535, such as 127.0.0.1:2938. The address %1 is kept.")
                             .arg(QString::fromStdString(canvas->settings.cobServer)));
    ui.cobIpEdit->setText(QString::fromStdString(canvas->settings.cobServer));
  }
  if (!saved) reportSaveFailure();
}

void SettingsWindow::saveRequested() {
  // Asked for from the canvas's first paint too, where a box would paint again inside the paint.
  if (!applySettings()) QTimer::singleShot(0, this, &SettingsWindow::reportSaveFailure);
}

void SettingsWindow::reportSaveFailure() {
  // When the dialog is hidden, as with saveRequested from the canvas, the box is parented to the
  // dialog's parent widget instead. The reason goes on a line of its own under the message.
  QMessageBox::critical(isVisible() ? this : parentWidget(), tr("Settings"),
                        tr("The settings could not be saved to \"settings.xml\" in the working folder. They are in "
                           "effect until the program ends; the file keeps the settings saved before.") +
                            "\n" + QString::fromStdString(saveProblem_));
}

// Ok applies and then hides even when the save failed, because applyFromDialog has already shown
// its boxes. Cancel refills the editors before hiding, so the edits are dropped. Buttons not set
// in setupUi fall to the default case and are ignored.
void SettingsWindow::onButtonBoxClicked(QAbstractButton* button) {
  switch (ui.buttonBox->standardButton(button)) {
    case QDialogButtonBox::Ok:
      applyFromDialog();
      hide();
      break;
    case QDialogButtonBox::Apply:
      applyFromDialog();
      break;
    case QDialogButtonBox::Cancel:
      fillWidgets();
      hide();
      break;
    default:
      break;
  }
}

// Drops the edits in the same way as Cancel, then accepts the event so the window closes.
void SettingsWindow::closeEvent(QCloseEvent* event) {
  fillWidgets();
  event->accept();
}
