/*
 * Writes a bottom-up, premultiplied Image as a PNG, either as straight-alpha RGBA or as RGB over
 * black. WritePng owns the file and the row buffer, WriteRows owns the libpng structures and the
 * setjmp point, and WriteBody converts and emits one row at a time. A libpng error jumps from
 * OnError back to WriteRows, and its text travels in a PngError to WritePng, which deletes the
 * partial file.
 */
#include "qelhost/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qelhost {
namespace {

// Converts one bottom-up premultiplied row into a PNG row.
void ConvertRow(const std::uint8_t* in, int width, PngAlpha alpha, std::uint8_t* out) {
  for (int x = 0; x < width; ++x, in += 4) {
    const unsigned a = in[3];
    if (alpha == PngAlpha::kOverBlack) {
      // Premultiplied colour over opaque black is the colour itself.
      *out++ = in[0];
      *out++ = in[1];
      *out++ = in[2];
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Undoes premultiplication with rounding: colour 64 at alpha 128 gives (64 * 255 + 64) / 128
      // = 128. Clamping the colour to alpha keeps the result within 255, and zero alpha yields
      // black instead of a division by zero.
      const unsigned value = a == 0 ? 0u : (std::min(static_cast<unsigned>(in[c]), a) * 255u + a / 2) / a;
      *out++ = static_cast<std::uint8_t>(value);
    }
    *out++ = static_cast<std::uint8_t>(a);
  }
}

struct PngError {
  char message[200] = "";
};

void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "libpng: %s", message);
  // libpng requires that an error handler never return, so control leaves by jumping to the setjmp
  // in WriteRows.
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The body runs in its own frame so that no local of WriteRows changes
// between setjmp and a longjmp from libpng.
void WriteBody(png_structp png, png_infop info, std::FILE* file, const Image& image, PngAlpha alpha,
               std::vector<std::uint8_t>& row) {
  png_init_io(png, file);
  const int colourType = alpha == PngAlpha::kOverBlack ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);  // frames are many; favour speed over size
  png_write_info(png, info);
  for (int y = image.height - 1; y >= 0; --y) {  // PNG rows run top-down
    ConvertRow(image.Pixel(0, y), image.width, alpha, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
}

bool WriteRows(std::FILE* file, const Image& image, PngAlpha alpha, std::vector<std::uint8_t>& row,
               PngError& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  if (!png) {
    std::snprintf(error.message, sizeof error.message, "libpng: cannot create the write structure");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error.message, sizeof error.message, "libpng: cannot create the info structure");
    return false;
  }
  // Reached a second time, with a nonzero value, when WriteBody fails. The jump skips destructors,
  // so WriteBody must not hold locals that own memory; that is why the row buffer is passed in
  // from WritePng.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  WriteBody(png, info, file, image, alpha, row);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Image& image, PngAlpha alpha, std::string* error) {
  if (image.empty() || image.rgba.size() < static_cast<std::size_t>(image.width) *
                                               static_cast<std::size_t>(image.height) * 4) {
    if (error) *error = "empty or inconsistent picture";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Four bytes per pixel fit RGBA; the RGB case fills only the first three quarters.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 4);
  PngError pngError;
  bool ok = WriteRows(file, image, alpha, row, pngError);
  // fclose comes first in the condition so the file is closed even after a failure. It also
  // flushes buffered data, so a full disk may only show up here; an earlier libpng message is
  // kept.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    std::snprintf(pngError.message, sizeof pngError.message, "cannot finish writing: %s",
                  std::strerror(errno));
  }
  if (!ok) {
    std::remove(path.c_str());
    if (error) *error = path + ": " + pngError.message;
  }
  return ok;
}

}  // namespace qelhost
