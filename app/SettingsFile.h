#pragma once

#include "AppSettings.h"

#include <initializer_list>
#include <string>

namespace ov {
class Orvane;
}
namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// The settings file: an XML document "settings.xml" in the working directory whose root
// "Settings" holds thirteen values, each the text of an element three levels down (two for the
// anti-aliasing flag): the modeling and texture settings of the core, the edge settings of the
// canvas's AppSettings, and Meta/AA. Numbers are written and read with a decimal point whatever
// the locale.

extern const char* const settingsFileName;

// The element at the path of names below the document's first element, whatever that element is
// called. Throws std::runtime_error with "No root node" when the document has no element, or with
// "No child element: " and the name of the first step that finds no child of that name.
tinyxml2::XMLElement* findSettingsElement(tinyxml2::XMLDocument& document, std::initializer_list<const char*> path);

// The element at the path below the document's first element (a new "Settings" when there is none),
// taking the first child of each name or appending a new one.
tinyxml2::XMLElement* createSettingsElement(tinyxml2::XMLDocument& document, std::initializer_list<const char*> path);

// Both readers read only a regular file of at most 1 MiB and never wait on it: anything else in
// its place (a FIFO, a directory) is not read, as a file that does not load, with a line naming
// the file and the reason before the error line.

// Reads Meta/AA into antiAliasSetting. A missing file or element makes it false with one line on
// standard error ("Settings XML Meta Error: Code = " and the library's error number, or
// "Settings XML Error: " and the lookup's message); text that is not a boolean reads as false.
void readAntiAliasSetting();

// Reads every other value of the file into the core and the settings. A file that does not load
// changes nothing and writes "Settings XML Load Error: Code = " and the error number on standard
// error. Each missing element keeps its value and writes "Settings XML Error: " and the lookup's
// message. Numbers that do not convert read as 0 and flags as false; every number is then held
// to its editor's range (ov::settingRanges). An address that is not host:port keeps the one in
// effect and writes a line naming the refused address.
void readSettings(ov::Orvane& core, AppSettings& settings);

// Writes the whole file anew from the core, the settings and the anti-aliasing flag. On failure
// writes "Write File Error: " and the library's error number on standard output, puts why in reason
// ("<file>: <the system's reason>") when one is given, and returns false.
bool writeSettings(const ov::Orvane& core, const AppSettings& settings, bool antiAlias,
                   std::string* reason = nullptr);

// Whether text is host:port: a host name, an IPv4 address or an IPv6 address in brackets, a colon
// and a port from 1 to 65535 in decimal. The edge-service client sends pictures to
// "http://" + text, so nothing else (paths, user names, other schemes) may ride along.
bool isServiceAddress(const std::string& text);
