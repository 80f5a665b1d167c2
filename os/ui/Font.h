#pragma once
// Fonts by name and size over a registry of the faces this platform has.
//
// Platform face names ("PingFangSC-Regular", "Helvetica-Bold", ...) map to the installed families of
// the pinned font configuration (WenQuanYi Micro Hei for the Chinese faces and the system font,
// DejaVu for the Latin ones). A name the registry does not know is reported as absent, so the app can
// fall back to the system font of the same size:
//   Font f = Font::named("DINAlternate-Bold", 36.5).value_or(Font::systemFont(36.5));
// Sizes are points; text is laid out at 72 dpi, so 1 pt = 1 px at scale 1.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace os::ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

class Font {
 public:
  // The face registered under `name`, absent when this platform has no such face.
  static std::optional<Font> named(const std::string& name, double size);
  // The system font ("System", "System-Bold", ... as name).
  static Font systemFont(double size, FontWeight weight = FontWeight::regular);
  static Font boldSystemFont(double size) { return systemFont(size, FontWeight::bold); }
  static Font italicSystemFont(double size);

  // Every registered face name, sorted.
  static std::vector<std::string> availableNames();
  // Adds or replaces a face name mapped to an installed family of the pinned configuration.
  static void registerFace(const std::string& name, const std::string& family, FontWeight weight,
                           bool italic = false);
  // Makes a font file usable (the icon font of the bundle); returns its PostScript name, under which
  // the face is then registered, or absent when the file is not a readable font.
  static std::optional<std::string> registerFontFile(const std::filesystem::path& file);

  const std::string& name() const { return name_; }
  const std::string& family() const { return family_; }  // the installed family that draws it
  double pointSize() const { return size_; }
  FontWeight weight() const { return weight_; }
  bool isItalic() const { return italic_; }
  Font withSize(double size) const;

  // Metrics of the face at this size, in points.
  double ascender() const;
  double descender() const;  // positive distance below the baseline
  double lineHeight() const;  // ascender + descender

  bool operator==(const Font& o) const {
    return name_ == o.name_ && size_ == o.size_ && family_ == o.family_ && weight_ == o.weight_ &&
           italic_ == o.italic_;
  }

 private:
  Font(std::string name, std::string family, FontWeight weight, bool italic, double size)
      : name_(std::move(name)), family_(std::move(family)), size_(size), weight_(weight), italic_(italic) {}
  std::string name_;
  std::string family_;
  double size_ = 17;
  FontWeight weight_ = FontWeight::regular;
  bool italic_ = false;
};

}  // namespace os::ui
