#pragma once

#include <string>

// True when the first white-space delimited word of the file at path is exactly "software"
// (the user asks for the software OpenGL renderer). A missing, unreadable or empty file, one that
// is not a regular file (a FIFO is not waited on) or holds more than 64 KiB, or any other word,
// leaves the renderer to the platform.
bool softwareRendererRequested(const std::string& path);
