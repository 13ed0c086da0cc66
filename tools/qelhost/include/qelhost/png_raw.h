// Byte-exact PNG storage of host pictures, for reference pictures that tests
// compare against: the four bytes of every pixel are stored as they are
// (premultiplied colour and alpha, no conversion), rows flipped to PNG's
// top-down order and back. Not meant for viewing: use png_writer.h for that.
#pragma once

#include <optional>
#include <string>

#include "qelhost/image.h"

namespace qelhost {

// Writes the picture's bytes as an 8-bit RGBA PNG; false with the reason in *error.
bool WriteRawPng(const std::string& path, const Image& image, std::string* error);
// Reads an 8-bit RGBA PNG written by WriteRawPng (any 8-bit RGBA PNG) back
// into a bottom-up picture; nullopt with the reason in *error.
std::optional<Image> ReadRawPng(const std::string& path, std::string* error);

}  // namespace qelhost
