#pragma once
// Barcode pictures for camera tests: a code drawn by Debian's zint or qrencode, and that code in the middle of a
// white picture the size of the phone's screen (where the scanner's window is).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// zint's symbology `kind` ("20" Code 128, "8" Code 39, "13" EAN-13) of `text`, as a PNG file.
inline std::filesystem::path makeBarcode(const std::string& kind, const std::string& text) {
  auto file = freshDir("code") / "code.png";
  int status = -1;
  std::string out = run("zint -b " + kind + " -d '" + text + "' -o " + file.string() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return file;
}

// A QR code of `text` made by qrencode (the bytes as given, read from a file so that any text,
// line breaks included, goes in unchanged), as a PNG file.
inline std::filesystem::path makeQRCode(const std::string& text) {
  auto dir = freshDir("qr");
  writeFile(dir / "text", text);
  int status = -1;
  std::string out = run("qrencode -s 4 -r " + (dir / "text").string() + " -o " + (dir / "qr.png").string() + " 2>&1",
                        &status);
  EXPECT_EQ(status, 0) << out;
  return dir / "qr.png";
}

// The picture in `codeFile`, centred on a white picture of the main screen's size in points.
inline os::ui::ImageRef codeOnPhoneScreen(const std::filesystem::path& codeFile) {
  auto code = os::ui::Image::withContentsOfFile(codeFile);
  EXPECT_TRUE(code) << codeFile;
  if (!code) return nullptr;
  os::ui::Rect screen = os::ui::Screen::main().bounds;
  int w = static_cast<int>(screen.width()), h = static_cast<int>(screen.height());
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 255);
  int x0 = (w - code->pixelWidth()) / 2, y0 = (h - code->pixelHeight()) / 2;
  for (int y = 0; y < code->pixelHeight(); ++y) {
    for (int x = 0; x < code->pixelWidth(); ++x) {
      auto p = code->pixelAt(x, y);
      std::copy(p.begin(), p.end(), &rgba[(static_cast<size_t>(y0 + y) * w + x0 + x) * 4]);
    }
  }
  return os::ui::Image::withPixels(w, h, std::move(rgba));
}

}  // namespace testsupport
