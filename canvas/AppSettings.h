#pragma once

#include "SettingRanges.h"

#include <string>

// The canvas's settings for edge editing and the remote edge-detection service.
// cobKey and cobIv have no built-in value: the deployment supplies them in a file read each time
// the edge service is asked (see loadServiceCredentials); they are never written to the settings
// file, logged or shown.
struct AppSettings {
  // Low Canny threshold of the snapping pen; the high one is 3 times it.
  double snapPenThreshold = ov::settingRanges.snapPenThreshold.defaultValue;
  bool autoConfirmBorder = true;  // leaving border editing commits the edited border
  std::string cobServer = "127.0.0.1:2938";
  int cobHeadBytes = 50;  // leading bytes of the compressed upload that are encrypted
  std::string cobKey;     // AES-256 key: 32 characters, used as they stand
  std::string cobIv;      // CBC initialisation vector: 16 characters, used as they stand
};
