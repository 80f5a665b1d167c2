#include "printer/PTCommandVenDrel.h"

#include "os/foundation/GB18030.h"
#include "printer/PTCommandTSPL.h"

const std::vector<std::pair<std::string, std::string>>& PTCommandVenDrel::labelFields() {
  static const std::vector<std::pair<std::string, std::string>> fields = {
      {"collection", "&COLLECTION"},
      {"codeNumber", "&CODE_NUMBER"},
      {"barcode", "&BARCODE"},
      {"kBarcodeText", "&BARCODE_TEXT"},
      {"distributing", "&DISTRIBUTING"},
      {"receiver", "&RECEIVER"},
      {"receiverContact", "&RECEIVER_CONTACT"},
      {"receiverAddress", "&RECEIVER_ADDRESS"},
      {"sender", "&SENDER"},
      {"senderContact", "&SENDER_CONTACT"},
      {"senderAddress", "&SENDER_ADDRESS"},
      {"QRcode", "&QRCODE"},
      {"QRcodeText", "&QRCODE_TEXT"},
      {"expressCompany", "&EXPRESS_COMPANY"},
  };
  return fields;
}

std::optional<PTCommandVenDrel::TextField> PTCommandVenDrel::textField(const std::string& printerName) {
  // The blocks of the program "HL.BAS" the printer holds (the widths in dots; the addresses show three
  // lines, the others one).
  static const std::map<std::string, TextField> fields = {
      {"&EXPRESS_COMPANY", {264, 1, 2}}, {"&CODE_NUMBER", {288, 1, 2}},      {"&BARCODE_TEXT", {528, 1, 1}},
      {"&DISTRIBUTING", {564, 1, 2}},    {"&RECEIVER", {240, 1, 1}},         {"&RECEIVER_CONTACT", {264, 1, 1}},
      {"&RECEIVER_ADDRESS", {516, 3, 1}}, {"&SENDER", {240, 1, 1}},          {"&SENDER_CONTACT", {264, 1, 1}},
      {"&SENDER_ADDRESS", {516, 3, 1}},  {"&QRCODE_TEXT", {240, 1, 1}},      {"&COLLECTION", {240, 1, 1}},
  };
  auto it = fields.find(printerName);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

std::string PTCommandVenDrel::fitField(const std::string& text, const TextField& field) {
  auto cells = os::text::printerCells(text);
  for (auto& cell : cells) {
    const auto first = static_cast<unsigned char>(cell.text.empty() ? 0 : cell.text[0]);
    if (first < 0x20 || first == 0x7F) cell = {" ", 1};
  }
  auto width = [&](const os::text::PrinterCell& cell) {
    return os::text::printerCellWidth(cell, kFontHeightDots, field.magnification);
  };
  // The printer's wrapping: a cell that does not fit on its line begins the next one.
  int line = 1, used = 0;
  for (const auto& cell : cells) {
    const int w = width(cell);
    if (used > 0 && used + w > field.widthDots) {
      ++line;
      used = 0;
    }
    used += w;
  }
  std::string out;
  if (line <= field.lines) {
    for (const auto& cell : cells) out += cell.text;
    return out;
  }
  // Too long: the lines filled as the printer fills them, the last one keeping room for "…".
  const os::text::PrinterCell ellipsis{"…", 2};
  line = 1;
  used = 0;
  for (const auto& cell : cells) {
    const int w = width(cell);
    if (used > 0 && used + w > field.widthDots) {
      if (line == field.lines) break;
      ++line;
      used = 0;
    }
    if (line == field.lines && used + w + width(ellipsis) > field.widthDots) break;
    out += cell.text;
    used += w;
  }
  return out + ellipsis.text;
}

os::Result<std::string> PTCommandVenDrel::getLabelWithVenDrelTemplate(const Label& label) const {
  // Built from encoded pieces so that each length is the count of the very bytes that follow it.
  std::string job;
  for (const auto& [key, name] : labelFields()) {
    auto it = label.find(key);
    std::string text = it == label.end() ? std::string() : it->second;
    // A text without a GB 18030 form (ill-formed UTF-8) is refused as it is, not mended by the cut.
    auto value = os::text::encodeGB18030(text);
    if (!value) return value.error();
    if (auto field = textField(name)) value = os::text::encodeGB18030(fitField(text, *field));
    if (!value) return value.error();
    job += "DOWNLOAD \"" + name + "\"," + std::to_string(value->size()) + ",";
    job += *value;
  }
  auto company = label.find("expressCompany");
  auto run = os::text::encodeGB18030("RUN \"" +
                                     PTCommandTSPL::quoted(company == label.end() ? std::string() : company->second) +
                                     ".BAS\"\r\n");
  if (!run) return run.error();
  job += *run;
  return job;
}

std::string PTCommandVenDrel::getPaperStauts() const { return std::string("\x1B\x21\x3F", 3); }

os::Result<std::string> PTCommandVenDrel::generateEncodingData(const std::string& text) const {
  return os::text::encodeGB18030(text);
}
