#pragma once

#include "PictureCodecs.h"

#include <string>

// checkJpegData's work, inside the codecs library, which links the JPEG library.
ov::JpegData readJpegData(const std::string& bytes, std::string& damage);
