#include "SettingsFile.h"

#include "QGLWindow.h"
#include "ReplacementFiles.h"
#include "RegularFile.h"
#include "orvane.h"

#include <arpa/inet.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <variant>

const char* const settingsFileName = "settings.xml";

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// A setting of the file and the field it is read into and written from.
using SettingField = std::variant<double ov::Orvane::*, int ov::Orvane::*, bool ov::Orvane::*, double AppSettings::*,
                                  bool AppSettings::*, std::string AppSettings::*>;

struct SettingsKey {
  const char* group;
  const char* section;
  const char* name;
  SettingField field;
  const ov::SettingRange* range;  // nullptr for flags and the address
};

// In the order of the file. Meta/AA, read apart before the canvas exists, follows them.
const SettingsKey settingsKeys[] = {
    {"Modeling", "Straight", "IR", &ov::Orvane::innerRange, &ov::settingRanges.innerRange},
    {"Modeling", "Straight", "ORB", &ov::Orvane::outerRangeBase, &ov::settingRanges.outerRangeBase},
    {"Modeling", "Straight", "ORO", &ov::Orvane::outerRangeOther, &ov::settingRanges.outerRangeOther},
    {"Modeling", "Straight", "SF", &ov::Orvane::sampleFrequency, &ov::settingRanges.sampleFrequency},
    {"Modeling", "Bend", "OR", &ov::Orvane::bendOuterRange, &ov::settingRanges.bendOuterRange},
    {"Modeling", "Bend", "SF", &ov::Orvane::bendSampleFrequency, &ov::settingRanges.bendSampleFrequency},
    {"Modeling", "Bend", "MBA", &ov::Orvane::maxBendAngle, &ov::settingRanges.maxBendAngle},
    {"Texture", "General", "TE", &ov::Orvane::textureExtrapolation, nullptr},
    {"Texture", "General", "TL", &ov::Orvane::extrapolationLength, &ov::settingRanges.extrapolationLength},
    {"Edge", "SnapPen", "Threshold", &AppSettings::snapPenThreshold, &ov::settingRanges.snapPenThreshold},
    {"Edge", "SnapPen", "ACB", &AppSettings::autoConfirmBorder, nullptr},
    {"Edge", "COB", "IP", &AppSettings::cobServer, nullptr},
};

template <class T>
T& fieldOf(ov::Orvane& core, AppSettings&, T ov::Orvane::*member) {
  return core.*member;
}
template <class T>
T& fieldOf(ov::Orvane&, AppSettings& settings, T AppSettings::*member) {
  return settings.*member;
}
template <class T>
const T& fieldOf(const ov::Orvane& core, const AppSettings&, T ov::Orvane::*member) {
  return core.*member;
}
template <class T>
const T& fieldOf(const ov::Orvane&, const AppSettings& settings, T AppSettings::*member) {
  return settings.*member;
}

// The library's own conversion follows the C library's locale; this one always takes a point.
// Text that is missing or not wholly a number reads as 0.
double numberOf(const XMLElement& element) {
  const char* text = element.GetText();
  if (!text) return 0;
  const char* end = text + std::char_traits<char>::length(text);
  double value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  return error == std::errc() && stop == end && !std::isnan(value) ? value : 0;
}

void readValue(const XMLElement& element, const ov::SettingRange* range, double& value) {
  value = range->clamp(numberOf(element));
}

// Read as a number and truncated toward zero, once within range.
void readValue(const XMLElement& element, const ov::SettingRange* range, int& value) {
  value = static_cast<int>(std::trunc(range->clamp(numberOf(element))));
}

void readValue(const XMLElement& element, const ov::SettingRange*, bool& value) {
  value = false;
  element.QueryBoolText(&value);
}

// The address decides where pictures are uploaded: only host:port replaces the one in effect.
void readValue(const XMLElement& element, const ov::SettingRange*, std::string& value) {
  const std::string text = element.GetText() ? element.GetText() : "";
  if (isServiceAddress(text)) {
    value = text;
    return;
  }
  std::cerr << "Settings XML Error: Edge/COB/IP is not of the form host:port; the address " << value
            << " is kept" << std::endl;
}

// "%.17g" as printf writes it in the C locale.
std::string textOf(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, result.ptr);
}
std::string textOf(int value) { return std::to_string(value); }
std::string textOf(bool value) { return value ? "true" : "false"; }
std::string textOf(const std::string& value) { return value; }

bool isIPv4(const std::string& host) {
  in_addr address;
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool isIPv6(const std::string& host) {
  in6_addr address;
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Letters, digits and inner hyphens, in dot-separated labels of 1 to 63 characters; not only
// digits and dots, which a URL would take for a shortened IPv4 address.
bool isHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  if (std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; }))
    return false;
  size_t start = 0;
  while (start <= host.size()) {
    const size_t dot = std::min(host.find('.', start), host.size());
    const std::string label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label)
      if (!(std::isalnum(c) || c == '-') || c > 127) return false;
    start = dot + 1;
  }
  return true;
}

bool isPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) return false;
  const int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

void reportLookupFailure(const std::runtime_error& failure) {
  std::cerr << "Settings XML Error: " << failure.what() << std::endl;
}

// The file holds thirteen short values: anything much larger is not one the program wrote.
constexpr std::size_t kLargestSettingsFile = 1024 * 1024;

// Loads the settings file into the document; the library's error code, 3 when there is no file.
// Only a regular file is read, without waiting on it: a FIFO in its place would otherwise hold up
// the start for ever. Such a file, and one too large, says why on standard error.
tinyxml2::XMLError loadSettingsDocument(XMLDocument& document) {
  const ov::RegularFile file = ov::readRegularFile(settingsFileName, kLargestSettingsFile);
  if (file.status == ov::RegularFile::Missing) return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
  if (!file.read()) {
    std::cerr << settingsFileName << " is not read: " << file.problem << std::endl;
    return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
  }
  return document.Parse(file.content.data(), file.content.size());
}

}  // namespace

XMLElement* findSettingsElement(XMLDocument& document, std::initializer_list<const char*> path) {
  XMLElement* element = document.FirstChildElement();
  if (!element) throw std::runtime_error("No root node");
  for (const char* name : path) {
    element = element->FirstChildElement(name);
    if (!element) throw std::runtime_error(std::string("No child element: ") + name);
  }
  return element;
}

XMLElement* createSettingsElement(XMLDocument& document, std::initializer_list<const char*> path) {
  XMLElement* element = document.FirstChildElement();
  if (!element) element = document.InsertEndChild(document.NewElement("Settings"))->ToElement();
  for (const char* name : path) {
    XMLElement* child = element->FirstChildElement(name);
    element = child ? child : element->InsertNewChildElement(name);
  }
  return element;
}

void readAntiAliasSetting() {
  antiAliasSetting = false;
  XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
  const tinyxml2::XMLError loaded = loadSettingsDocument(document);
  if (loaded != tinyxml2::XML_SUCCESS) {
    std::cerr << "Settings XML Meta Error: Code = " << loaded << std::endl;
    return;
  }
  try {
    findSettingsElement(document, {"Meta", "AA"})->QueryBoolText(&antiAliasSetting);
  } catch (const std::runtime_error& failure) {
    reportLookupFailure(failure);
  }
}

void readSettings(ov::Orvane& core, AppSettings& settings) {
  XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
  const tinyxml2::XMLError loaded = loadSettingsDocument(document);
  if (loaded != tinyxml2::XML_SUCCESS) {
    std::cerr << "Settings XML Load Error: Code = " << loaded << std::endl;
    return;
  }
  // Every key present is read, so that one missing element loses no other value at the next save.
  for (const SettingsKey& key : settingsKeys) {
    try {
      const XMLElement* element = findSettingsElement(document, {key.group, key.section, key.name});
      std::visit([&](auto member) { readValue(*element, key.range, fieldOf(core, settings, member)); }, key.field);
    } catch (const std::runtime_error& failure) {
      reportLookupFailure(failure);
    }
  }
}

bool writeSettings(const ov::Orvane& core, const AppSettings& settings, bool antiAlias, std::string* reason) {
  XMLDocument document;
  for (const SettingsKey& key : settingsKeys) {
    XMLElement* element = createSettingsElement(document, {key.group, key.section, key.name});
    std::visit([&](auto member) { element->SetText(textOf(fieldOf(core, settings, member)).c_str()); }, key.field);
  }
  createSettingsElement(document, {"Meta", "AA"})->SetText(textOf(antiAlias).c_str());

  // Written beside the old file and moved onto it once complete: a failed save (a full disk) leaves
  // the settings of the last one.
  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  ReplacementFiles file;
  const bool saved = file.add(settingsFileName, printer.CStr(), printer.CStrSize() - 1) && file.commit();
  if (saved) return true;
  std::cout << "Write File Error: " << tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED << std::endl;
  if (reason) *reason = file.reason.toStdString();
  return false;
}

bool isServiceAddress(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || !isPort(text.substr(colon + 1))) return false;
  const std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return isIPv6(host.substr(1, host.size() - 2));
  return isIPv4(host) || isHostName(host);
}
