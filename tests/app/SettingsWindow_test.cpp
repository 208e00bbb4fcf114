/*
 * Drives the settings dialog against a canvas and its core inside a temporary working directory.
 * It checks the form's editors, how values loaded from settings.xml reach the editors, and how Ok,
 * Apply, Cancel and closing move editor values into the core, the canvas settings and the file.
 * The fixture builds the canvas first and then the dialog on it. Settings files go in through
 * load, which runs loadSettings with standard error captured. Message boxes are recorded as
 * "title|text" and answered with Ok, so a test checks boxes after its clicks.
 */
#include "SettingsWindow.h"

#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "TemporaryWorkingDirectory.h"
#include "orvane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

// A custom settings file; each test changes what it needs with a text replacement.
const std::string kCustomFile =
    "<Settings>\n"
    "<Modeling><Straight><IR>0.3</IR><ORB>2.5</ORB><ORO>3.25</ORO><SF>8</SF></Straight>"
    "<Bend><OR>3</OR><SF>12</SF><MBA>60</MBA></Bend></Modeling>\n"
    "<Texture><General><TE>false</TE><TL>9</TL></General></Texture>\n"
    "<Edge><SnapPen><Threshold>40</Threshold><ACB>false</ACB></SnapPen><COB><IP>edges.example.org:8080</IP></COB>"
    "</Edge>\n"
    "<Meta><AA>false</AA></Meta>\n"
    "</Settings>\n";

// Only the first occurrence of from is replaced. A missing pattern is reported as a test failure
// and leaves the text unchanged, so a mistyped replacement cannot pass unnoticed. For "<SF>8</SF>"
// the first occurrence is the straight sample frequency, since the bend one holds 12.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text of the element in a file; empty when it is not there.
std::string elementText(const std::string& file, const std::string& name) {
  // Matching the whole "<name>" tag keeps "OR" from matching "<ORB>" or "<ORO>". The first match
  // wins, so "SF", which appears under both Straight and Bend, gives the straight value.
  const std::string open = "<" + name + ">";
  const size_t start = file.find(open);
  if (start == std::string::npos) return "";
  const size_t end = file.find("</" + name + ">", start);
  // The text begins after the open tag. For "<IR>0.25</IR>" at index 0, the close tag starts at 8
  // and the open tag is 4 characters long, so the length is 8 - 0 - 4 = 4, giving "0.25".
  return file.substr(start + open.size(), end - start - open.size());
}

// The dialog on a canvas that is never shown: the dialog needs no GL context.
class SettingsWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The dialog is given the canvas's address, so the canvas must exist first. core is read from
    // the canvas afterwards, and tests read and reset its values directly.
    canvas = std::make_unique<QGLWindow>();
    window = std::make_unique<SettingsWindow>(canvas.get(), nullptr);
    core = canvas->core;
  }

  // Message boxes get Ok; the settings window, modal itself while shown, is left to the test.
  void answer(QWidget* modal) {
    // Only message boxes are answered. Any other modal widget, the shown dialog included, is left
    // open.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // Joining title and text with "|" lets a test compare both in one string, such as
      // "Settings|The server address must be...".
      boxes << box->windowTitle() + "|" + box->text();
      // Clicking Ok closes the box so the code that opened it returns and the test can go on.
      box->button(QMessageBox::Ok)->click();
    }
  }

  void click(QDialogButtonBox::StandardButton which) {
    // The click goes through the real button, so the dialog's own handling of the button box runs,
    // as it would for a user.
    window->ui.buttonBox->button(which)->click();
    // Five short waits process pending events for about 25 ms, so work that the click queued runs
    // before the test checks its results.
    for (int i = 0; i < 5; ++i) QTest::qWait(5);
  }

  // Each call rewrites settings.xml in the temporary directory, so one test can load several files
  // in turn. The result is whatever loadSettings wrote to standard error: empty when the file was
  // read without complaint.
  std::string load(const std::string& file) {
    directory.write("settings.xml", file);
    testing::internal::CaptureStderr();
    window->loadSettings();
    return testing::internal::GetCapturedStderr();
  }

  // Members are built in declaration order and destroyed in reverse. The working directory exists
  // before anything touches settings.xml and outlives everything else. The dialog, declared after
  // the canvas, is destroyed before the canvas it points to.
  TemporaryWorkingDirectory directory;
  // The answerer's callback forwards each modal widget to answer, so every test inherits the
  // Ok-clicking of boxes.
  ModalAnswerer answerer{[this](QWidget* modal) { answer(modal); }};
  QStringList boxes;
  std::unique_ptr<QGLWindow> canvas;
  std::unique_ptr<SettingsWindow> window;
  ov::Orvane* core = nullptr;
};

TEST_F(SettingsWindowTest, TheFormHasTheEditorsOfEverySettingWithTheirRanges) {
  const Ui_SettingsWindow& ui = window->ui;
  EXPECT_EQ(window->objectName(), "SettingsWindow");
  EXPECT_EQ(window->windowTitle(), "Settings");
  EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(window->size(), QSize(475, 589));
  EXPECT_EQ(window->font().family(), QString::fromUtf8("微软雅黑"));
  // A title bar with a close button only (the toolkit adds the system menu of the close button).
  const Qt::WindowFlags flags = window->windowFlags();
  // CustomizeWindowHint turns off the toolkit's default title-bar hints, so only the hints set
  // alongside it appear; the loop after this one checks that the others are absent.
  for (Qt::WindowType flag : {Qt::Window, Qt::WindowTitleHint, Qt::WindowCloseButtonHint, Qt::CustomizeWindowHint})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  for (Qt::WindowType flag :
       {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
    EXPECT_FALSE(flags.testFlag(flag)) << flag;
  ASSERT_EQ(ui.tabWidget->count(), 3);
  EXPECT_EQ(ui.tabWidget->tabText(0), "Modeling");
  EXPECT_EQ(ui.tabWidget->tabText(1), "Texture");
  EXPECT_EQ(ui.tabWidget->tabText(2), "Edge Detection");
  EXPECT_EQ(ui.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel);
  ASSERT_EQ(ui.texMethodCombo->count(), 1);
  EXPECT_EQ(ui.texMethodCombo->itemText(0), "Default");

  // Each row names a spin box by object name and gives the label beside it, its range, step and
  // suffix. Integer boxes keep their whole numbers in the same double fields.
  struct Editor {
    const char* name;
    const char* label;
    double low, high, step;
    const char* suffix;
  };
  const Editor editors[] = {
      {"StraiSIRSpinBox", "Inner Range", 0.05, 0.5, 0.05, ""},
      {"StraiSORBSpinBox", "Outer Range (Base)", 1, 4, 0.25, ""},
      {"StraiSOROSpinBox", "Outer Range (Other)", 1, 4, 0.25, ""},
      {"StraiSFSpinBox", "Sample Frequency", 4, 20, 1, " px"},
      {"BendSORSpin", "Outer Range", 1, 4, 0.25, ""},
      {"BendSFSpin", "Sample Frequency", 4, 20, 1, " px"},
      {"bendMBASpin", "Max Bend Angle", 10, 90, 10, " degree"},
      {"texExpLenSpin", "Extrapolation Length", 5, 15, 1, " px"},
      {"snapPenSpin", "Threshold", 10, 300, 10, ""},
  };
  for (const Editor& e : editors) {
    SCOPED_TRACE(e.name);
    auto* editor = window->findChild<QAbstractSpinBox*>(e.name);
    ASSERT_NE(editor, nullptr);
    // Double boxes also fix two decimals, which is what turns a loaded 0.123 into 0.12 in the load
    // test. Integer boxes are compared after conversion to double.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(editor)) {
      EXPECT_DOUBLE_EQ(d->minimum(), e.low);
      EXPECT_DOUBLE_EQ(d->maximum(), e.high);
      EXPECT_DOUBLE_EQ(d->singleStep(), e.step);
      EXPECT_EQ(d->decimals(), 2);
      EXPECT_EQ(d->suffix(), e.suffix);
    } else {
      auto* s = qobject_cast<QSpinBox*>(editor);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->minimum(), e.low);
      EXPECT_EQ(s->maximum(), e.high);
      EXPECT_EQ(s->singleStep(), e.step);
      EXPECT_EQ(s->suffix(), e.suffix);
    }
    // Each editor sits in the field column beside its label.
    auto* form = qobject_cast<QFormLayout*>(editor->parentWidget()->layout());
    ASSERT_NE(form, nullptr);
    // row starts at -1 and is set only when the editor is in the parent's form layout.
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(editor, &row, &role);
    EXPECT_EQ(role, QFormLayout::FieldRole);
    auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), e.label);
  }
  // The two check boxes carry no text of their own, and the texture one has only two states.
  EXPECT_FALSE(ui.teCheck->isTristate());
  EXPECT_TRUE(ui.teCheck->text().isEmpty());
  EXPECT_TRUE(ui.ACBCheck->text().isEmpty());
}

TEST_F(SettingsWindowTest, WithoutAFileTheDefaultsAreShownAndTheFirstApplyWritesThemAll) {
  testing::internal::CaptureStderr();
  window->loadSettings();
  // With no settings.xml, the load prints exactly this line to standard error and the editors keep
  // the defaults checked below.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Settings XML Load Error: Code = 3\n");
  const Ui_SettingsWindow& ui = window->ui;
  EXPECT_DOUBLE_EQ(ui.StraiSIRSpinBox->value(), 0.1);
  EXPECT_EQ(ui.StraiSFSpinBox->value(), 5);
  EXPECT_DOUBLE_EQ(ui.BendSORSpin->value(), 2.0);
  EXPECT_EQ(ui.bendMBASpin->value(), 30);
  EXPECT_TRUE(ui.teCheck->isChecked());
  EXPECT_EQ(ui.texExpLenSpin->value(), 5);
  EXPECT_DOUBLE_EQ(ui.snapPenSpin->value(), 20);
  EXPECT_TRUE(ui.ACBCheck->isChecked());
  EXPECT_EQ(ui.cobIpEdit->text(), "127.0.0.1:2938");
  // Loading alone must not create the file; otherwise the write checked after Apply would not be
  // the one under test.
  ASSERT_FALSE(directory.exists("settings.xml"));

  click(QDialogButtonBox::Apply);
  const std::string file = directory.read("settings.xml");
  // Each pair is an element name and its exact written text. The default 0.1 of IR is written as
  // 0.10000000000000001, while ORB and ORO, not shown in editors above, come out as 1.2 and 1.7.
  // "SF" is left out because elementText sees only the first of its two elements.
  const char* written[][2] = {{"IR", "0.10000000000000001"},
                              {"ORB", "1.2"},
                              {"ORO", "1.7"},
                              {"OR", "2"},
                              {"MBA", "30"},
                              {"TE", "true"},
                              {"TL", "5"},
                              {"Threshold", "20"},
                              {"ACB", "true"},
                              {"IP", "127.0.0.1:2938"},
                              {"AA", "false"}};
  for (const auto& w : written) EXPECT_EQ(elementText(file, w[0]), w[1]) << w[0] << " in\n" << file;
  // A successful Apply opens no box.
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(SettingsWindowTest, EditorsShowTheLoadedValuesAsTheyRoundAndApplyStoresWhatTheyShow) {
  // Three values lie off the editors' grid: 0.123 has three decimals, 500 is above the threshold's
  // maximum of 300, and 7.9 is not whole for the integer sample-frequency box.
  std::string file = replaced(kCustomFile, "<IR>0.3</IR>", "<IR>0.123</IR>");
  file = replaced(file, "<Threshold>40</Threshold>", "<Threshold>500</Threshold>");
  file = replaced(file, "<SF>8</SF>", "<SF>7.9</SF>");
  EXPECT_EQ(load(file), "");
  // The core keeps the file's values exactly; only the editors round.
  EXPECT_DOUBLE_EQ(core->innerRange, 0.123);
  EXPECT_DOUBLE_EQ(core->sampleFrequency, 7.9);
  const Ui_SettingsWindow& ui = window->ui;
  // 0.123 shown with two decimals is 0.12, and 500 is clamped to the maximum of 300.
  EXPECT_DOUBLE_EQ(ui.StraiSIRSpinBox->value(), 0.12);
  EXPECT_DOUBLE_EQ(ui.StraiSORBSpinBox->value(), 2.5);
  EXPECT_DOUBLE_EQ(ui.StraiSOROSpinBox->value(), 3.25);
  EXPECT_DOUBLE_EQ(ui.BendSORSpin->value(), 3);
  EXPECT_DOUBLE_EQ(ui.snapPenSpin->value(), 300);
  EXPECT_EQ(ui.StraiSFSpinBox->value(), 7);  // truncated toward zero
  EXPECT_EQ(ui.BendSFSpin->value(), 12);
  EXPECT_EQ(ui.bendMBASpin->value(), 60);
  EXPECT_FALSE(ui.teCheck->isChecked());
  EXPECT_EQ(ui.texExpLenSpin->value(), 9);
  EXPECT_FALSE(ui.ACBCheck->isChecked());
  EXPECT_EQ(ui.cobIpEdit->text(), "edges.example.org:8080");

  // Apply copies the editors, not the loaded values, into the core and the file. innerRange
  // becomes 0.12 and sampleFrequency 7, so the unseen 0.123 and 7.9 are replaced by what was
  // shown.
  click(QDialogButtonBox::Apply);
  EXPECT_DOUBLE_EQ(core->innerRange, 0.12);
  EXPECT_DOUBLE_EQ(core->sampleFrequency, 7);
  EXPECT_DOUBLE_EQ(canvas->settings.snapPenThreshold, 300);
  const std::string saved = directory.read("settings.xml");
  EXPECT_EQ(elementText(saved, "IR"), "0.12");
  EXPECT_EQ(elementText(saved, "Threshold"), "300");
  EXPECT_EQ(elementText(saved, "ORO"), "3.25");
  EXPECT_EQ(elementText(saved, "TE"), "false");
  EXPECT_EQ(elementText(saved, "IP"), "edges.example.org:8080");
}

TEST_F(SettingsWindowTest, ApplyStoresEveryEditorIntoItsValueAndTheFile) {
  load(kCustomFile);
  Ui_SettingsWindow& ui = window->ui;
  ui.StraiSIRSpinBox->setValue(0.25);
  ui.StraiSORBSpinBox->setValue(1.5);
  ui.StraiSOROSpinBox->setValue(2.75);
  ui.StraiSFSpinBox->setValue(11);
  ui.BendSORSpin->setValue(3.5);
  ui.BendSFSpin->setValue(13);
  ui.bendMBASpin->setValue(50);
  ui.teCheck->setChecked(true);
  ui.texExpLenSpin->setValue(14);
  ui.snapPenSpin->setValue(120);
  ui.ACBCheck->setChecked(true);
  // A bracketed IPv6 literal with a port is accepted as host and port.
  ui.cobIpEdit->setText("[2001:db8::1]:99");
  click(QDialogButtonBox::Apply);

  EXPECT_DOUBLE_EQ(core->innerRange, 0.25);
  EXPECT_DOUBLE_EQ(core->outerRangeBase, 1.5);
  EXPECT_DOUBLE_EQ(core->outerRangeOther, 2.75);
  EXPECT_DOUBLE_EQ(core->sampleFrequency, 11);
  EXPECT_DOUBLE_EQ(core->bendOuterRange, 3.5);
  EXPECT_DOUBLE_EQ(core->bendSampleFrequency, 13);
  EXPECT_DOUBLE_EQ(core->maxBendAngle, 50);
  EXPECT_TRUE(core->textureExtrapolation);
  EXPECT_EQ(core->extrapolationLength, 14);
  EXPECT_DOUBLE_EQ(canvas->settings.snapPenThreshold, 120);
  EXPECT_TRUE(canvas->settings.autoConfirmBorder);
  EXPECT_EQ(canvas->settings.cobServer, "[2001:db8::1]:99");
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  // The whole file is compared: a fixed element order, four spaces per level and a trailing
  // newline. AA stays false as loaded, since the canvas's anti-aliasing request is not set here.
  EXPECT_EQ(directory.read("settings.xml"),
            "<Settings>\n"
            "    <Modeling>\n"
            "        <Straight>\n"
            "            <IR>0.25</IR>\n"
            "            <ORB>1.5</ORB>\n"
            "            <ORO>2.75</ORO>\n"
            "            <SF>11</SF>\n"
            "        </Straight>\n"
            "        <Bend>\n"
            "            <OR>3.5</OR>\n"
            "            <SF>13</SF>\n"
            "            <MBA>50</MBA>\n"
            "        </Bend>\n"
            "    </Modeling>\n"
            "    <Texture>\n"
            "        <General>\n"
            "            <TE>true</TE>\n"
            "            <TL>14</TL>\n"
            "        </General>\n"
            "    </Texture>\n"
            "    <Edge>\n"
            "        <SnapPen>\n"
            "            <Threshold>120</Threshold>\n"
            "            <ACB>true</ACB>\n"
            "        </SnapPen>\n"
            "        <COB>\n"
            "            <IP>[2001:db8::1]:99</IP>\n"
            "        </COB>\n"
            "    </Edge>\n"
            "    <Meta>\n"
            "        <AA>false</AA>\n"
            "    </Meta>\n"
            "</Settings>\n");
}

TEST_F(SettingsWindowTest, OkAppliesAndHidesApplyKeepsTheWindowOpen) {
  load(kCustomFile);
  window->show();
  window->ui.StraiSFSpinBox->setValue(15);
  click(QDialogButtonBox::Apply);
  // Apply leaves the dialog shown. Ok further down applies in the same way and then hides it.
  EXPECT_TRUE(window->isVisible());
  EXPECT_DOUBLE_EQ(core->sampleFrequency, 15);
  EXPECT_EQ(elementText(directory.read("settings.xml"), "SF"), "15");

  window->ui.bendMBASpin->setValue(80);
  window->ui.ACBCheck->setChecked(true);
  // Both changes made since the last Apply must arrive through Ok alone.
  click(QDialogButtonBox::Ok);
  EXPECT_FALSE(window->isVisible());
  EXPECT_DOUBLE_EQ(core->maxBendAngle, 80);
  EXPECT_TRUE(canvas->settings.autoConfirmBorder);
  EXPECT_EQ(elementText(directory.read("settings.xml"), "MBA"), "80");
}

// Cancel and the close button leave the values and the file alone, and drop the edits: the
// anti-aliasing switch saves from the editors later, and must not save what was cancelled.
TEST_F(SettingsWindowTest, CancelAndCloseLeaveValuesAndFileAlone) {
  // Each way of leaving runs against a freshly loaded file, so the edits of the first round do not
  // carry into the second.
  const struct {
    const char* name;
    std::function<void()> leave;
  } ways[] = {{"Cancel", [this] { click(QDialogButtonBox::Cancel); }}, {"close button", [this] { window->close(); }}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    load(kCustomFile);
    window->show();
    window->ui.StraiSIRSpinBox->setValue(0.45);
    window->ui.teCheck->setChecked(true);
    window->ui.cobIpEdit->setText("other.example:1");
    // Moving to the last tab lets the check further down show that reopening returns to the first
    // tab.
    window->ui.tabWidget->setCurrentIndex(2);
    way.leave();
    EXPECT_FALSE(window->isVisible());
    EXPECT_DOUBLE_EQ(core->innerRange, 0.3);
    EXPECT_FALSE(core->textureExtrapolation);
    EXPECT_EQ(canvas->settings.cobServer, "edges.example.org:8080");
    // kCustomFile has no indentation, while any save writes the indented layout. A byte-for-byte
    // match therefore shows that nothing rewrote the file.
    EXPECT_EQ(directory.read("settings.xml"), kCustomFile);

    // What the anti-aliasing switch saves next.
    canvas->antiAliasRequested = true;
    // applySettings is called as the anti-aliasing switch calls it. It saves the values in effect,
    // so IR is the loaded 0.3, written as 0.29999999999999999, not the dropped 0.45.
    ASSERT_TRUE(window->applySettings());
    const std::string saved = directory.read("settings.xml");
    EXPECT_EQ(elementText(saved, "IR"), "0.29999999999999999");
    EXPECT_EQ(elementText(saved, "TE"), "false");
    EXPECT_EQ(elementText(saved, "IP"), "edges.example.org:8080");
    EXPECT_EQ(elementText(saved, "AA"), "true");
    canvas->antiAliasRequested = false;

    // Reopened, the dialog shows the values in effect on its first tab.
    window->fillWidgets();
    EXPECT_EQ(window->ui.tabWidget->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(window->ui.StraiSIRSpinBox->value(), 0.3);
  }
}

TEST_F(SettingsWindowTest, TheAntiAliasingSwitchBeforeTheDialogWasOpenedSavesTheLoadedValues) {
  // The canvas's plsChanged is joined by hand to the dialog's saveRequested. Switching then saves
  // without the dialog ever having been shown.
  QObject::connect(canvas.get(), &QGLWindow::plsChanged, window.get(), &SettingsWindow::saveRequested);
  load(kCustomFile);
  // The switch raises the box recorded below and saves. Every element holds the loaded values,
  // with AA now true.
  canvas->onSwitchOrthographic(true);
  EXPECT_EQ(boxes, QStringList{"Enable / Disable Anti-aliasing|Your changes will take effect until you restart the "
                               "application."});
  const std::string saved = directory.read("settings.xml");
  const char* written[][2] = {{"IR", "0.29999999999999999"}, {"ORB", "2.5"}, {"ORO", "3.25"}, {"OR", "3"},
                              {"MBA", "60"},  {"TE", "false"}, {"TL", "9"},     {"Threshold", "40"},
                              {"ACB", "false"}, {"IP", "edges.example.org:8080"}, {"AA", "true"}};
  for (const auto& w : written) EXPECT_EQ(elementText(saved, w[0]), w[1]) << w[0] << " in\n" << saved;
}

TEST_F(SettingsWindowTest, AnAddressThatIsNotHostAndPortIsRefusedWithABox) {
  load(kCustomFile);
  // Three refused forms: an empty text, a host without a port, and a URL with a scheme and a path.
  for (const char* address : {"", "edges.example.org", "http://edges.example.org:8080/x"}) {
    SCOPED_TRACE(address);
    boxes.clear();
    window->ui.cobIpEdit->setText(address);
    // Another editor changes each round, to show that the rest of Apply still goes through after
    // the refusal.
    window->ui.StraiSFSpinBox->setValue(10);
    click(QDialogButtonBox::Apply);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Settings|The server address must be")) << boxes[0].toStdString();
    EXPECT_EQ(canvas->settings.cobServer, "edges.example.org:8080");
    // The edit is set back to the address in effect.
    EXPECT_EQ(window->ui.cobIpEdit->text(), "edges.example.org:8080");
    // The other values are applied and saved.
    EXPECT_DOUBLE_EQ(core->sampleFrequency, 10);
    const std::string saved = directory.read("settings.xml");
    EXPECT_EQ(elementText(saved, "IP"), "edges.example.org:8080");
    // Resetting to the loaded 8 makes the next round's check of 10 prove that Apply ran again,
    // instead of passing on the previous round's value.
    core->sampleFrequency = 8;
  }
}

TEST_F(SettingsWindowTest, AFailedSaveFromOkOrApplyIsShownInABox) {
  load(kCustomFile);
  // A directory named settings.xml makes writing the file fail, while the loaded values stay in
  // the core.
  std::filesystem::remove("settings.xml");
  std::filesystem::create_directory("settings.xml");
  for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Apply, QDialogButtonBox::Ok}) {
    boxes.clear();
    // The dialog is shown each round so that both buttons act on a visible dialog.
    window->show();
    window->ui.texExpLenSpin->setValue(12);
    testing::internal::CaptureStdout();
    click(which);
    // The writer's message goes to standard output, while the box gives the file system's reason
    // after the newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write File Error: 4\n");
    EXPECT_EQ(boxes, QStringList{"Settings|The settings could not be saved to \"settings.xml\" in the working folder. "
                                 "They are in effect until the program ends; the file keeps the settings saved "
                                 "before.\nsettings.xml: Is a directory"});
    EXPECT_EQ(core->extrapolationLength, 12);
    // The reset makes the second round's check of 12 prove that the value was applied again.
    core->extrapolationLength = 9;
  }
}

}  // namespace
