#pragma once

#include "AppSettings.h"

#include <string>

// The edge-service key and initialisation vector come from a file the deployment supplies, never
// from the program or the settings file. The file holds two lines, "key=..." and "iv=...".

// Name of the credentials file, read from the working directory.
extern const char* const serviceCredentialsFile;

// Reads cobKey and cobIv of settings from the file at path. A missing file leaves both empty
// without a message. A file that group or others may read or write is refused with one line on
// standard error naming the file; both stay empty. Returns true when the file was read.
// The values themselves are never printed.
bool loadServiceCredentials(AppSettings& settings, const std::string& path = serviceCredentialsFile);

// True when cobKey is exactly 32 and cobIv exactly 16 hexadecimal digits; otherwise why says what
// is wrong (lengths and names only, never the values).
bool serviceCredentialsValid(const AppSettings& settings, std::string& why);
