/*
 * Checks how the settings file is read and written: the modelling, texture, edge and service
 * values, the anti-aliasing flag read apart from them, and the host:port check for the service
 * address. Each fixture test builds a file by hand with xmlOf from Entry lists, then reads it into
 * an ov::Orvane core and AppSettings. Or it sets values with setValues, saves with writeSettings
 * and parses the result back with tinyxml2 through writtenLeaves. Diagnostics on standard error
 * and standard output are captured and compared word for word, so the exact message text and the
 * number of lines are part of what is tested.
 */
#include "SettingsFile.h"

#include "FakeViewport.h"
#include "FifoInPlace.h"
#include "FileSizeLimit.h"
#include "QGLWindow.h"
#include "TemporaryWorkingDirectory.h"
#include "orvane.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One value of a settings file, as a test writes it by hand.
struct Entry {
  // group, section and name are the three element levels of one value; text is written between the
  // name's tags unchanged.
  std::string group, section, name, text;
};

// Every value away from its default, in the order of the file.
std::vector<Entry> customEntries() {
  // Twelve entries, each unlike its value in kDefaults, listed group by group and section by
  // section in the order the saved file uses, so xmlOf can nest them and kCustom mirrors them
  // field by field.
  return {{"Modeling", "Straight", "IR", "0.3"},  {"Modeling", "Straight", "ORB", "2.5"},
          {"Modeling", "Straight", "ORO", "3.25"}, {"Modeling", "Straight", "SF", "8"},
          {"Modeling", "Bend", "OR", "3"},         {"Modeling", "Bend", "SF", "12"},
          {"Modeling", "Bend", "MBA", "60"},       {"Texture", "General", "TE", "false"},
          {"Texture", "General", "TL", "9"},       {"Edge", "SnapPen", "Threshold", "40"},
          {"Edge", "SnapPen", "ACB", "false"},     {"Edge", "COB", "IP", "edges.example.org:8080"}};
}

// The entries under one root, those of a group and section nested together as the program
// writes them.
std::string xmlOf(const std::vector<Entry>& entries, const std::string& root = "Settings", const char* aa = "true") {
  // A group or section tag opens only when it differs from that of the previous entry, so the
  // entries of one section must be next to each other. For example, the IR then ORB entries give
  // <Modeling><Straight><IR>0.3</IR><ORB>2.5</ORB>, and a later Bend entry first closes
  // </Straight>.
  std::string xml = "<" + root + ">\n";
  std::string group, section;
  // Closes the open section, if any, and forgets it, so a section of the same name under the next
  // group opens again.
  auto closeSection = [&] {
    if (!section.empty()) xml += "</" + section + ">";
    section.clear();
  };
  for (const Entry& e : entries) {
    if (e.group != group) {
      closeSection();
      if (!group.empty()) xml += "</" + group + ">\n";
      group = e.group;
      xml += "<" + group + ">";
    }
    if (e.section != section) {
      closeSection();
      section = e.section;
      xml += "<" + section + ">";
    }
    xml += "<" + e.name + ">" + e.text + "</" + e.name + ">";
  }
  closeSection();
  if (!group.empty()) xml += "</" + group + ">\n";
  // A null aa leaves out the whole Meta group, which the anti-aliasing reader must then report as
  // missing.
  if (aa) xml += std::string("<Meta><AA>") + aa + "</AA></Meta>\n";
  return xml + "</" + root + ">\n";
}

// The values the file holds, gathered from the core and the canvas's settings.
struct Values {
  // The twelve values are in the file's order; the anti-aliasing flag is not among them because
  // readSettings does not touch it.
  double innerRange, outerRangeBase, outerRangeOther, sampleFrequency, bendOuterRange, bendSampleFrequency,
      maxBendAngle;
  bool textureExtrapolation;
  int extrapolationLength;
  double snapPenThreshold;
  bool autoConfirmBorder;
  std::string cobServer;

  // Exact double comparison works here because every expected value is either a constant or a
  // number parsed from the same text.
  bool operator==(const Values& o) const {
    return innerRange == o.innerRange && outerRangeBase == o.outerRangeBase && outerRangeOther == o.outerRangeOther &&
           sampleFrequency == o.sampleFrequency && bendOuterRange == o.bendOuterRange &&
           bendSampleFrequency == o.bendSampleFrequency && maxBendAngle == o.maxBendAngle &&
           textureExtrapolation == o.textureExtrapolation && extrapolationLength == o.extrapolationLength &&
           snapPenThreshold == o.snapPenThreshold && autoConfirmBorder == o.autoConfirmBorder &&
           cobServer == o.cobServer;
  }
};

// Google Test finds this overload by argument-dependent lookup and uses it to print both sides
// when a comparison of Values fails.
void PrintTo(const Values& v, std::ostream* os) {
  *os << "{IR " << v.innerRange << ", ORB " << v.outerRangeBase << ", ORO " << v.outerRangeOther << ", SF "
      << v.sampleFrequency << ", OR " << v.bendOuterRange << ", bend SF " << v.bendSampleFrequency << ", MBA "
      << v.maxBendAngle << ", TE " << v.textureExtrapolation << ", TL " << v.extrapolationLength << ", Threshold "
      << v.snapPenThreshold << ", ACB " << v.autoConfirmBorder << ", IP " << v.cobServer << "}";
}

// Fields follow the order of Values; the test without a file expects exactly these after both
// readers run.
const Values kDefaults{0.1, 1.2, 1.7, 5, 2, 10, 30, true, 5, 20, true, "127.0.0.1:2938"};
// The same twelve values as customEntries, as numbers, so a full read of that file must equal
// this.
const Values kCustom{0.3, 2.5, 3.25, 8, 3, 12, 60, false, 9, 40, false, "edges.example.org:8080"};

class SettingsFileTest : public ::testing::Test {
protected:
  // Gathers the nine values held by the core and the three held by the canvas settings into one
  // comparable record.
  Values values() const {
    return {core->innerRange,          core->outerRangeBase,      core->outerRangeOther,
            core->sampleFrequency,     core->bendOuterRange,      core->bendSampleFrequency,
            core->maxBendAngle,        core->textureExtrapolation, core->extrapolationLength,
            settings.snapPenThreshold, settings.autoConfirmBorder, settings.cobServer};
  }

  void setValues(const Values& v) {
    core->innerRange = v.innerRange;
    core->outerRangeBase = v.outerRangeBase;
    core->outerRangeOther = v.outerRangeOther;
    core->sampleFrequency = v.sampleFrequency;
    core->bendOuterRange = v.bendOuterRange;
    core->bendSampleFrequency = v.bendSampleFrequency;
    core->maxBendAngle = v.maxBendAngle;
    core->textureExtrapolation = v.textureExtrapolation;
    core->extrapolationLength = v.extrapolationLength;
    settings.snapPenThreshold = v.snapPenThreshold;
    settings.autoConfirmBorder = v.autoConfirmBorder;
    settings.cobServer = v.cobServer;
  }

  // Reads the file into the core and the settings; returns what was written on standard error.
  std::string read() {
    // Capture must start before the reader runs, or its messages go to the console and the
    // comparison sees an empty string.
    testing::internal::CaptureStderr();
    readSettings(*core, settings);
    return testing::internal::GetCapturedStderr();
  }

  // "path=text" of every element without child elements, in document order, below a root named
  // rootName.
  std::vector<std::string> writtenLeaves(std::string& rootName) {
    // Parses the saved settings.xml afresh; a load failure is recorded but the function still
    // returns what it found.
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.LoadFile("settings.xml"), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    // With no element at all, rootName is empty and no leaves are collected.
    rootName = root ? root->Name() : "";
    std::vector<std::string> leaves;
    if (root) collectLeaves(*root, "", leaves);
    return leaves;
  }

  // Depth first in document order; a path grows by "/" at each level, so
  // <Modeling><Bend><SF>10</SF> gives "Modeling/Bend/SF=10", and an element with no text gives
  // "path=".
  static void collectLeaves(const tinyxml2::XMLElement& parent, const std::string& prefix,
                            std::vector<std::string>& leaves) {
    for (const tinyxml2::XMLElement* e = parent.FirstChildElement(); e; e = e->NextSiblingElement()) {
      const std::string path = prefix + e->Name();
      if (e->FirstChildElement())
        collectLeaves(*e, path + "/", leaves);
      else
        leaves.push_back(path + "=" + (e->GetText() ? e->GetText() : ""));
    }
  }

  // Tests name settings.xml relative to the working folder and reach the same file through this
  // member.
  TemporaryWorkingDirectory directory;
  std::unique_ptr<ov::Orvane> core = std::make_unique<ov::Orvane>(new FakeViewport());
  AppSettings settings;
};

TEST_F(SettingsFileTest, WithoutAFileBothReadersSayCodeThreeAndTheDefaultsStay) {
  // Set to true first so the test shows that the reader turned it off.
  antiAliasSetting = true;
  testing::internal::CaptureStderr();
  readAntiAliasSetting();
  readSettings(*core, settings);
  // tinyxml2 reports code 3 when a file is not found; the anti-aliasing reader runs first, so its
  // line comes first.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Settings XML Meta Error: Code = 3\nSettings XML Load Error: Code = 3\n");
  EXPECT_FALSE(antiAliasSetting);
  EXPECT_EQ(values(), kDefaults);
  EXPECT_FALSE(directory.exists("settings.xml"));
}

TEST_F(SettingsFileTest, SavingTheDefaultsWritesTheThirteenValuesInOrderUnderSettings) {
  // The third argument becomes the Meta/AA leaf, false here.
  ASSERT_TRUE(writeSettings(*core, settings, false));
  std::string root;
  // Twelve values plus the flag make the thirteen leaves. 0.1 appears as 0.10000000000000001
  // because doubles are written with enough digits to read back unchanged.
  const std::vector<std::string> expected = {"Modeling/Straight/IR=0.10000000000000001",
                                             "Modeling/Straight/ORB=1.2",
                                             "Modeling/Straight/ORO=1.7",
                                             "Modeling/Straight/SF=5",
                                             "Modeling/Bend/OR=2",
                                             "Modeling/Bend/SF=10",
                                             "Modeling/Bend/MBA=30",
                                             "Texture/General/TE=true",
                                             "Texture/General/TL=5",
                                             "Edge/SnapPen/Threshold=20",
                                             "Edge/SnapPen/ACB=true",
                                             "Edge/COB/IP=127.0.0.1:2938",
                                             "Meta/AA=false"};
  EXPECT_EQ(writtenLeaves(root), expected);
  EXPECT_EQ(root, "Settings");
  // No XML declaration, and each group once.
  const std::string text = directory.read("settings.xml");
  // rfind with a start position of 0 tests only for a prefix, so anything before <Settings>, such
  // as an XML declaration, makes it fail.
  EXPECT_EQ(text.rfind("<Settings>", 0), 0u) << text;
  // The first and last positions match only when a tag occurs at most once.
  for (const char* group : {"<Modeling>", "<Texture>", "<Edge>", "<Meta>", "<Straight>", "<Bend>", "<SnapPen>"})
    EXPECT_EQ(text.find(group), text.rfind(group)) << group;
}

TEST_F(SettingsFileTest, EverySaveReplacesTheWholeFile) {
  // The old file has a foreign root, an extra element and every custom value nested a level
  // deeper.
  directory.write("settings.xml", "<Other><Extra>1</Extra>" + xmlOf(customEntries(), "Settings") + "</Other>");
  setValues(kCustom);
  ASSERT_TRUE(writeSettings(*core, settings, true));
  std::string root;
  const std::vector<std::string> leaves = writtenLeaves(root);
  EXPECT_EQ(root, "Settings");
  // Exactly thirteen leaves under a Settings root show that nothing of the old document survived
  // the save.
  ASSERT_EQ(leaves.size(), 13u);
  EXPECT_EQ(leaves.front(), "Modeling/Straight/IR=0.29999999999999999");
  EXPECT_EQ(leaves[7], "Texture/General/TE=false");
  EXPECT_EQ(leaves[8], "Texture/General/TL=9");
  EXPECT_EQ(leaves[11], "Edge/COB/IP=edges.example.org:8080");
  EXPECT_EQ(leaves.back(), "Meta/AA=true");
}

// How one file differs from the custom one, what is read and what is said about it.
struct LoadCase {
  const char* name;
  const char* key;   // "section/name" of the element to change; nullptr for none
  const char* text;  // its new text; nullptr removes the element
  void (*expect)(Values&);
  const char* errors;  // standard error
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Combines the fixture with a parameter so that each LoadCase runs against a fresh core and
// settings.
class SettingsFileLoad : public SettingsFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsFileLoad, ReadsEveryPresentValueHeldToItsRange) {
  const LoadCase& c = GetParam();
  std::vector<Entry> entries;
  // Entries are copied, so a changed text does not alter the list that customEntries returns.
  for (Entry e : customEntries()) {
    // The key is matched against "section/name", so "Straight/SF" does not touch "Bend/SF".
    if (c.key && e.section + "/" + e.name == c.key) {
      if (!c.text) continue;
      e.text = c.text;
    }
    entries.push_back(e);
  }
  directory.write("settings.xml", xmlOf(entries));
  EXPECT_EQ(read(), c.errors);
  Values expected = kCustom;
  // Expectations start from kCustom, so a case states only the values the altered element leaves
  // different.
  if (c.expect) c.expect(expected);
  EXPECT_EQ(values(), expected);
}

// Each case name becomes the test name, so names must stay alphanumeric. The cases show
// out-of-range numbers held to the nearest bound (IR 0.01 reads 0.05, ORO 9 reads 4, threshold 500
// reads 300, TL 1e12 reads 15, TL 12.9 is cut to 12), while zero, negative, non-numeric, NaN,
// empty and comma texts for SF all give 4, and blanks around a number are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileLoad,
    ::testing::Values(
        LoadCase{"EveryValue", nullptr, nullptr, nullptr, ""},
        LoadCase{"MissingElementKeepsItsValueAndTheOthersAreRead", "Straight/ORB", nullptr,
                 [](Values& v) { v.outerRangeBase = 1.2; }, "Settings XML Error: No child element: ORB\n"},
        LoadCase{"MissingAddress", "COB/IP", nullptr, [](Values& v) { v.cobServer = "127.0.0.1:2938"; },
                 "Settings XML Error: No child element: COB\n"},
        LoadCase{"InnerRangeKeepsItsThirdDecimal", "Straight/IR", "0.123", [](Values& v) { v.innerRange = 0.123; },
                 ""},
        LoadCase{"InnerRangeBelowItsRange", "Straight/IR", "0.01", [](Values& v) { v.innerRange = 0.05; }, ""},
        LoadCase{"OuterRangeAboveItsRange", "Straight/ORO", "9", [](Values& v) { v.outerRangeOther = 4; }, ""},
        LoadCase{"BendOuterRangeBelowItsRange", "Bend/OR", "0.5", [](Values& v) { v.bendOuterRange = 1; }, ""},
        LoadCase{"SampleFrequencyZero", "Straight/SF", "0", [](Values& v) { v.sampleFrequency = 4; }, ""},
        LoadCase{"SampleFrequencyNegative", "Straight/SF", "-5", [](Values& v) { v.sampleFrequency = 4; }, ""},
        LoadCase{"SampleFrequencyNotANumber", "Straight/SF", "fast", [](Values& v) { v.sampleFrequency = 4; }, ""},
        LoadCase{"SampleFrequencyNaN", "Straight/SF", "nan", [](Values& v) { v.sampleFrequency = 4; }, ""},
        LoadCase{"SampleFrequencyEmpty", "Straight/SF", "", [](Values& v) { v.sampleFrequency = 4; }, ""},
        LoadCase{"SampleFrequencyWithADecimalComma", "Straight/SF", "8,5", [](Values& v) { v.sampleFrequency = 4; },
                 ""},
        LoadCase{"SampleFrequencyWithBlanks", "Straight/SF", "  6.5 ", [](Values& v) { v.sampleFrequency = 6.5; },
                 ""},
        LoadCase{"BendSampleFrequencyHuge", "Bend/SF", "1e300", [](Values& v) { v.bendSampleFrequency = 20; }, ""},
        LoadCase{"BendAngleInfinite", "Bend/MBA", "-inf", [](Values& v) { v.maxBendAngle = 10; }, ""},
        LoadCase{"ThresholdAboveItsRange", "SnapPen/Threshold", "500", [](Values& v) { v.snapPenThreshold = 300; },
                 ""},
        LoadCase{"ExtrapolationLengthNegative", "General/TL", "-3", [](Values& v) { v.extrapolationLength = 5; }, ""},
        LoadCase{"ExtrapolationLengthTruncated", "General/TL", "12.9", [](Values& v) { v.extrapolationLength = 12; },
                 ""},
        LoadCase{"ExtrapolationLengthHuge", "General/TL", "1e12", [](Values& v) { v.extrapolationLength = 15; }, ""},
        LoadCase{"FlagAsTheLibraryReadsIt", "SnapPen/ACB", "1", [](Values& v) { v.autoConfirmBorder = true; }, ""},
        LoadCase{"FlagNotABooleanReadsFalse", "General/TE", "yes", nullptr, ""},
        LoadCase{"AddressThatIsNotHostAndPortKeepsTheOneInEffect", "COB/IP", "evil.example/upload?to=:80",
                 [](Values& v) { v.cobServer = "127.0.0.1:2938"; },
                 "Settings XML Error: Edge/COB/IP is not of the form host:port; the address 127.0.0.1:2938 is kept\n"},
        LoadCase{"EmptyAddressKeepsTheOneInEffect", "COB/IP", "", [](Values& v) { v.cobServer = "127.0.0.1:2938"; },
                 "Settings XML Error: Edge/COB/IP is not of the form host:port; the address 127.0.0.1:2938 is kept\n"},
        LoadCase{"IPv6Address", "COB/IP", "[::1]:2938", [](Values& v) { v.cobServer = "[::1]:2938"; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, AMissingGroupIsNamedForEachOfItsValues) {
  std::vector<Entry> entries = customEntries();
  // The first four custom entries are IR, ORB, ORO and SF, all in Straight, so xmlOf writes no
  // Straight section.
  entries.erase(entries.begin(), entries.begin() + 4);  // the whole Straight group
  directory.write("settings.xml", xmlOf(entries));
  std::string expected;
  // One line per value that could not be found, each naming the missing section rather than the
  // value.
  for (int i = 0; i < 4; ++i) expected += "Settings XML Error: No child element: Straight\n";
  EXPECT_EQ(read(), expected);
  Values kept = kCustom;
  kept.innerRange = 0.1;
  kept.outerRangeBase = 1.2;
  kept.outerRangeOther = 1.7;
  kept.sampleFrequency = 5;
  EXPECT_EQ(values(), kept);
}

TEST_F(SettingsFileTest, AFileThatDoesNotLoadChangesNothing) {
  struct Case {
    const char* text;
    const char* errors;
  };
  const Case cases[] = {
      {"", "Settings XML Load Error: Code = 13\n"},  // an empty document
      {"<Settings><Modeling>", "Settings XML Load Error: Code = 14\n"},  // mismatched element
  };
  for (const Case& c : cases) {
    directory.write("settings.xml", c.text);
    // Values are reset to the custom ones before every read, so an unchanged record proves the
    // failed load wrote nothing.
    setValues(kCustom);
    EXPECT_EQ(read(), c.errors) << c.text;
    EXPECT_EQ(values(), kCustom) << c.text;
  }
}

// The file is read before the main window exists: what is not a small regular file must neither
// hold up the start (a FIFO has no writer) nor be read at length.
TEST_F(SettingsFileTest, WhatIsNotASmallRegularFileIsNotReadAndNotWaitedOn) {
  // Both readers, from the defaults; what they wrote on standard error.
  const auto readBoth = [this] {
    // Both readers start from the defaults each time, so a refused file must leave exactly those
    // in place.
    antiAliasSetting = false;
    setValues(kDefaults);
    testing::internal::CaptureStderr();
    readAntiAliasSetting();
    readSettings(*core, settings);
    return testing::internal::GetCapturedStderr();
  };
  const auto refusal = [](const std::string& why) {
    // Each reader prints its own refusal followed by its own code 4, the anti-aliasing reader
    // first.
    const std::string line = "settings.xml is not read: " + why + "\n";
    return line + "Settings XML Meta Error: Code = 4\n" + line + "Settings XML Load Error: Code = 4\n";
  };
  std::string errors;
  EXPECT_TRUE(endsWithoutWaitingOnFifo("settings.xml", [&] { errors = readBoth(); }));
  // A FIFO is refused without an attempt to read it.
  EXPECT_EQ(errors, refusal("it is not a regular file"));

  // A valid document, anti-aliasing on and every value changed, padded beyond the bound.
  directory.write("settings.xml", xmlOf(customEntries()) + std::string(1024 * 1024, ' '));
  // The bound is 1024 * 1024 bytes and the padding alone reaches it, so a document that would
  // otherwise read fully is refused and even the flag stays off.
  EXPECT_EQ(readBoth(), refusal("it is larger than 1048576 bytes"));
  EXPECT_FALSE(antiAliasSetting);
  EXPECT_EQ(values(), kDefaults);
  // The same document within the bound is read.
  directory.write("settings.xml", xmlOf(customEntries()));
  // Without the padding the same document gives no messages, sets the flag and every custom value.
  EXPECT_EQ(readBoth(), "");
  EXPECT_TRUE(antiAliasSetting);
  EXPECT_EQ(values(), kCustom);
}

TEST_F(SettingsFileTest, ADocumentWithoutElementsHasNoRootNode) {
  directory.write("settings.xml", "<!-- nothing here -->\n");
  std::string expected;
  // Twelve lines, one per value readSettings asks for; the anti-aliasing flag is not read here.
  for (int i = 0; i < 12; ++i) expected += "Settings XML Error: No root node\n";
  EXPECT_EQ(read(), expected);
  EXPECT_EQ(values(), kDefaults);
}

TEST_F(SettingsFileTest, AForeignRootIsReadAndTheNextSaveWritesSettings) {
  // Reading does not check the root's name; its children are found all the same.
  directory.write("settings.xml", xmlOf(customEntries(), "OrvaneConfig"));
  EXPECT_EQ(read(), "");
  EXPECT_EQ(values(), kCustom);
  antiAliasSetting = false;
  readAntiAliasSetting();
  EXPECT_TRUE(antiAliasSetting);

  // Saving writes the Settings root whatever root the file had.
  ASSERT_TRUE(writeSettings(*core, settings, false));
  std::string root;
  EXPECT_EQ(writtenLeaves(root).size(), 13u);
  EXPECT_EQ(root, "Settings");
}

TEST_F(SettingsFileTest, TheAntiAliasingFlagIsReadApart) {
  struct Case {
    std::string file;
    bool flag;
    const char* errors;
  };
  // "True" counts as on like "true", while "on" reads as off without any message; a missing Meta
  // or AA element is named and leaves the flag off.
  const Case cases[] = {
      {xmlOf(customEntries(), "Settings", "true"), true, ""},
      {xmlOf(customEntries(), "Settings", "True"), true, ""},
      {xmlOf(customEntries(), "Settings", "false"), false, ""},
      {xmlOf(customEntries(), "Settings", "on"), false, ""},
      {xmlOf(customEntries(), "Settings", nullptr), false, "Settings XML Error: No child element: Meta\n"},
      {"<Settings><Meta/></Settings>", false, "Settings XML Error: No child element: AA\n"},
  };
  for (const Case& c : cases) {
    directory.write("settings.xml", c.file);
    // The flag starts opposite to the expected one, so each case proves the reader set it.
    antiAliasSetting = !c.flag;
    testing::internal::CaptureStderr();
    readAntiAliasSetting();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors) << c.file;
    EXPECT_EQ(antiAliasSetting, c.flag) << c.file;
  }
  // The other reader leaves the flag to this one.
  directory.write("settings.xml", xmlOf(customEntries(), "Settings", "true"));
  // readSettings must leave the flag off even though the file sets it on.
  antiAliasSetting = false;
  EXPECT_EQ(read(), "");
  EXPECT_FALSE(antiAliasSetting);
}

// A failed save keeps the values in memory and the file the last save left, byte for byte.
TEST_F(SettingsFileTest, AFailedSaveIsReportedAndKeepsTheValuesAndTheFileThere) {
  struct Case {
    const char* name;
    void (*prepare)();
    size_t sizeLimit;  // bytes a file may have, 0 for none
  };
  const Case cases[] = {
      {"settings.xml is a folder", [] { std::filesystem::create_directory("settings.xml"); }, 0},
      {"the disk fills during the save", [] { std::ofstream("settings.xml") << xmlOf(customEntries()); }, 100},
      // Last: opened for writing, a pipe without a reader would block for ever.
      {"settings.xml is a pipe", [] { ASSERT_EQ(::mkfifo("settings.xml", 0644), 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so the folder, file or pipe one case makes does not reach the
    // next.
    TemporaryWorkingDirectory own;
    c.prepare();
    // Only the regular file of the second case has bytes to compare afterwards; the folder and the
    // pipe give an empty string and skip that check.
    const std::string before = std::filesystem::is_regular_file("settings.xml") ? own.read("settings.xml") : "";
    setValues(kCustom);
    testing::internal::CaptureStdout();
    std::optional<FileSizeLimit> limit;
    // 100 bytes is far below the thirteen-leaf document, so the save runs out of room part way.
    if (c.sizeLimit) limit.emplace(c.sizeLimit);
    EXPECT_FALSE(writeSettings(*core, settings, false));
    // Lifted at once so only the save runs under the limit.
    limit.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write File Error: 4\n");
    EXPECT_EQ(values(), kCustom);
    if (!before.empty()) {
      EXPECT_EQ(own.read("settings.xml"), before);
    }
    // A single entry means only settings.xml remains, with nothing written beside it by the failed
    // save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
  }
  testing::internal::CaptureStdout();
  // After the failing cases the same values save and nothing is printed.
  EXPECT_TRUE(writeSettings(*core, settings, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Makes LC_NUMERIC German, whose decimal separator is a comma, for the object's life. When the
// machine has no such locale it is compiled from the system's locale sources into a temporary
// folder that LOCPATH then names.
class CommaDecimalLocale {
public:
  // The current name is copied at once, since a later setlocale call may overwrite the string it
  // returns.
  CommaDecimalLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
    // mkdtemp replaces the XXXXXX in place, which is why the name is held in a writable
    // std::string.
    std::string folder = (std::filesystem::temp_directory_path() / "orvane-locale-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    folder_ = folder;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() + "'";
    // If any step fails the constructor returns with the locale unchanged; the test's assertion on
    // the decimal point then reports it.
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", folder_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  // Restores the old numeric locale and removes any compiled locale folder; errors while removing
  // are ignored.
  ~CommaDecimalLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    unsetenv("LOCPATH");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

private:
  std::string previous_;
  std::filesystem::path folder_;
};

TEST_F(SettingsFileTest, NumbersKeepTheirDecimalPointUnderACommaLocale) {
  directory.write("settings.xml", xmlOf(customEntries()));
  {
    CommaDecimalLocale german;
    // Guards that the comma really is in effect, or the test would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "no locale with a decimal comma could be made";
    EXPECT_EQ(read(), "");
    EXPECT_EQ(values(), kCustom);
    setValues(kDefaults);
    ASSERT_TRUE(writeSettings(*core, settings, false));
  }
  const std::string text = directory.read("settings.xml");
  // After the locale is restored, the saved text must still use points, for example 1.2 and not
  // 1,2.
  for (const char* written : {"<IR>0.10000000000000001</IR>", "<ORB>1.2</ORB>", "<ORO>1.7</ORO>"})
    EXPECT_NE(text.find(written), std::string::npos) << written << " in\n" << text;
}

struct AddressCase {
  const char* text;
  bool accepted;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ServiceAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServiceAddress, IsHostColonPort) { EXPECT_EQ(isServiceAddress(GetParam().text), GetParam().accepted); }

// By these cases a port is 1 to 65535 digits with leading zeros allowed and no sign, an IPv6 host
// needs brackets, dotted numbers need four parts each below 256, an all-digit name fails, and a
// name's labels are ASCII letters, digits and inner hyphens.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServiceAddress,
    ::testing::Values(AddressCase{"127.0.0.1:2938", true}, AddressCase{"localhost:80", true},
                      AddressCase{"Edges.Example.org:65535", true}, AddressCase{"a-b.c1:443", true},
                      AddressCase{"[::1]:2938", true}, AddressCase{"[2001:db8::7]:1", true},
                      AddressCase{"10.0.0.255:08080", true}, AddressCase{"", false},
                      AddressCase{"127.0.0.1", false}, AddressCase{":2938", false}, AddressCase{"127.0.0.1:", false},
                      AddressCase{"127.0.0.1:0", false}, AddressCase{"127.0.0.1:65536", false},
                      AddressCase{"127.0.0.1:123456", false}, AddressCase{"127.0.0.1:-1", false},
                      AddressCase{"127.0.0.1:+80", false}, AddressCase{"host:8 0", false},
                      AddressCase{"::1:2938", false}, AddressCase{"[::1]", false}, AddressCase{"[]:80", false},
                      AddressCase{"[localhost]:80", false}, AddressCase{"256.1.1.1:80", false},
                      AddressCase{"127.1:80", false}, AddressCase{"1234:80", false},
                      AddressCase{"user@host:80", false}, AddressCase{"host/path:80", false},
                      AddressCase{"host:80/path", false}, AddressCase{"http://host:80", false},
                      AddressCase{"-host:80", false}, AddressCase{"host-:80", false}, AddressCase{"a..b:80", false},
                      AddressCase{"host.:80", false}, AddressCase{".host:80", false}, AddressCase{"ho st:80", false},
                      AddressCase{"h\xc3\xb3st:80", false}, AddressCase{"under_score:80", false}));

TEST(ServiceAddressLength, LabelsUpTo63AndNamesUpTo253Characters) {
  const std::string label63(63, 'a');
  // A 63-character label passes; one of 64 characters fails.
  EXPECT_TRUE(isServiceAddress(label63 + ".example:80"));
  EXPECT_FALSE(isServiceAddress(label63 + "a.example:80"));
  // Three labels of 63, a last one of 61 and three dots give 63 * 3 + 61 + 3 = 253 characters; one
  // more b makes 254, which fails.
  std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(name253.size(), 253u);
  EXPECT_TRUE(isServiceAddress(name253 + ":80"));
  EXPECT_FALSE(isServiceAddress(name253 + "b:80"));
}

}  // namespace
