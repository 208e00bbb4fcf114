#pragma once

#include "AppSettings.h"

#include <string>

// The edge-service key and initialisation vector come from a file the deployment supplies, never
// from the program or the settings file. It holds the lines "key=" followed by the 32 characters
// of the key and "iv=" followed by the 16 characters of the vector, printable ASCII taken as they
// stand (spaces around a name or a value do not count); other lines are passed over, and of two
// lines with one name the later counts.

// Name of the credentials file, read from the working directory.
extern const char* const serviceCredentialsFile;

// The largest credentials file read.
constexpr std::size_t kMaxServiceCredentialsBytes = 4096;

// Reads cobKey and cobIv of settings from the file at path, which must be a regular file that
// only its owner may read or write. Returns an empty string when both were read and have their
// lengths; otherwise what is wrong (no file, not a regular file, its permissions, its size, a
// missing or malformed line), one problem a line, naming the file and the line but never a value,
// and both are left empty. Waits for nothing: a FIFO of that name is refused at once.
std::string loadServiceCredentials(AppSettings& settings, const std::string& path = serviceCredentialsFile);
