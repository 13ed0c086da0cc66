/*
 * Stores an Image as an 8-bit RGBA PNG and loads it back through libpng's simplified API, with no
 * alpha conversion of its own. Both directions use a negative stride, so the bottom-up rows in
 * memory become top-down rows in the file and return to the same order. Failures are reported
 * through the return value, plus a message if the caller passed a string.
 */
#include "qelhost/png_raw.h"

#include <png.h>

#include <cstring>

namespace qelhost {

bool WriteRawPng(const std::string& path, const Image& image, std::string* error) {
  if (image.empty() || image.rgba.size() < static_cast<std::size_t>(image.width) *
                                               static_cast<std::size_t>(image.height) * 4) {
    if (error) *error = "empty or inconsistent picture";
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // Linear 8-bit RGBA is written as is; a negative stride stores the last row first.
  const png_int_32 stride = -static_cast<png_int_32>(image.width * 4);
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), stride, nullptr)) {
    if (error) *error = path + ": libpng: " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

std::optional<Image> ReadRawPng(const std::string& path, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    if (error) *error = path + ": libpng: " + png.message;
    return std::nullopt;
  }
  // Palette, grey, RGB and 16-bit files are refused here rather than converted to RGBA.
  if (png.format != PNG_FORMAT_RGBA) {
    if (error) *error = path + ": not an 8-bit RGBA picture";
    png_image_free(&png);
    return std::nullopt;
  }
  Image image(static_cast<int>(png.width), static_cast<int>(png.height));
  // A width of 3 gives a stride of -12; libpng still takes the start of the buffer, not its last
  // row.
  const png_int_32 stride = -static_cast<png_int_32>(image.width * 4);
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), stride, nullptr)) {
    if (error) *error = path + ": libpng: " + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

}  // namespace qelhost
