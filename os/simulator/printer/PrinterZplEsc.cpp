// The ZPL and ESC/POS halves of the simulated printer's interpreter.
#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "os/foundation/GB18030.h"
#include "os/simulator/printer/LabelCanvas.h"
#include "os/simulator/printer/Printer.h"

namespace os::simulator::printer {
namespace {

// Bytes that are not valid GB18030 come back unchanged, so such text is still recorded and drawn.
std::string utf8(const std::string& gb) {
  auto t = os::text::decodeGB18030(gb);
  return t ? *t : gb;
}

// Splits at each comma and keeps empty fields, so positions stay fixed: "N,,80" gives three fields
// with 80 at index 2. An empty string gives one empty field, so the result always has an element
// 0.
std::vector<std::string> fields(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t c = s.find(',', at);
    out.push_back(s.substr(at, c == std::string::npos ? std::string::npos : c - at));
    if (c == std::string::npos) break;
    at = c + 1;
  }
  return out;
}

// An empty or absent field takes the fallback, which lets a ZPL command leave a parameter at its
// current value. std::stoi stops at the first non-digit, so a line break after the number does no
// harm.
int toInt(const std::vector<std::string>& f, size_t i, int fallback) {
  if (i >= f.size() || f[i].empty()) return fallback;
  try {
    return std::stoi(f[i]);
  } catch (...) {
    return fallback;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ZPL II compressed (or plain) hex to raster rows of `bpr` bytes.
std::string decodeCompressedHex(const std::string& data, int bpr) {
  // Digits gather in `digits` until a row is full. A letter from G to Y or g to z is a repeat
  // count for the digit after it, and counts add up: "hMA" is 2 x 20 + 7 = 47 times A. Every row
  // that is added has exactly `bpr` bytes, so the result is a whole number of rows.
  std::string raster;
  std::string row, previous;
  const size_t digitsPerRow = static_cast<size_t>(bpr) * 2;
  std::string digits;
  auto endRow = [&]() {
    digits.resize(digitsPerRow, '0');
    row.clear();
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      row += static_cast<char>(hexValue(digits[i]) << 4 | hexValue(digits[i + 1]));
    raster += row;
    previous = row;
    digits.clear();
  };
  int count = 0;
  for (char c : data) {
    // A colon repeats the row before it. A row still being filled is first completed with zeros
    // and is then the one repeated; before the first row there is nothing to repeat.
    if (c == ':') {
      if (!digits.empty()) endRow();
      raster += previous;
      continue;
    }
    // A comma fills the rest of the row with 0 and an exclamation mark fills it with F; at the
    // start of a row that makes a whole row. With two bytes a row, "F," becomes F000.
    if (c == ',' || c == '!') {
      digits.resize(digitsPerRow, c == ',' ? '0' : 'F');
      endRow();
      count = 0;
      continue;
    }
    if (c >= 'G' && c <= 'Y') {
      count += c - 'F';
      continue;
    }
    if (c >= 'g' && c <= 'z') {
      count += (c - 'f') * 20;
      continue;
    }
    // Characters that are neither digits nor codes, such as line breaks inside the data, are
    // passed over without losing a count already read.
    if (hexValue(c) < 0) continue;
    int n = count > 0 ? count : 1;
    count = 0;
    // A run may cross the end of a row: with one byte a row, "JA" is four A digits and makes two
    // rows of AA.
    for (int i = 0; i < n; ++i) {
      digits += c;
      if (digits.size() == digitsPerRow) endRow();
    }
  }
  if (!digits.empty()) endRow();
  return raster;
}

}  // namespace

// Handles one ~DG graphic, one whole ^XA..^XZ format or one stray command at the start of
// `stream_`. False means more bytes are needed, and `stream_` is then left untouched so that the
// next call can start over.
bool Printer::zplFormat() {
  if (stream_.compare(0, 3, "~DG") == 0) {
    // ~DGd:o.x,t,w,data: a graphic of t bytes, w a row, as ZPL hex (plain or compressed).
    size_t c1 = stream_.find(',');
    if (c1 == std::string::npos) return false;
    size_t c2 = stream_.find(',', c1 + 1);
    if (c2 == std::string::npos) return false;
    size_t c3 = stream_.find(',', c2 + 1);
    if (c3 == std::string::npos) return false;
    // The name is kept exactly as sent, drive and extension included, because ^XG looks it up by
    // the same text.
    std::string name = stream_.substr(3, c1 - 3);
    const std::string totalText = stream_.substr(c1 + 1, c2 - c1 - 1), bprText = stream_.substr(c2 + 1, c3 - c2 - 1);
    // Nine digits at most keep the conversions below from overflowing or throwing.
    auto digits = [](const std::string& t) {
      return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    // A row is at most a label's width (8000 dots, 1000 bytes), the graphic at most 8000 rows of it.
    if (!digits(totalText) || !digits(bprText) || std::stoi(bprText) == 0 || std::stoi(bprText) > 1000 ||
        std::stoul(totalText) > 1000ul * 8000) {
      unknown_.push_back(stream_.substr(0, c3 + 1));
      std::cerr << "printer: bad ~DG sizes: " << totalText << "," << bprText << "\n";
      stream_.erase(0, c3 + 1);
      return true;
    }
    // The total counts the graphic's bytes (bytes per row x rows), not its hex text: the data ends
    // where the next command starts, or once its digits make up the total.
    size_t total = std::stoul(totalText);
    int bpr = std::stoi(bprText);
    size_t end = stream_.find_first_of("^~", c3 + 1);
    if (end == std::string::npos) {
      // With no later command in the buffer, the data received so far is decoded afresh on each
      // call to see whether it makes up the total.
      if (decodeCompressedHex(stream_.substr(c3 + 1), bpr).size() < total) return false;
      end = stream_.size();
    }
    std::string raster = decodeCompressedHex(stream_.substr(c3 + 1, end - c3 - 1), bpr);
    stream_.erase(0, end);
    if (raster.size() > total) raster.resize(total);
    graphics_[name] = raster;
    graphicsBytesPerRow_[name] = bpr;
    return true;
  }
  if (stream_.compare(0, 3, "^XA") != 0) {
    // A command outside a format: skipped up to the next command.
    size_t next = stream_.find_first_of("^~", 1);
    if (next == std::string::npos) {
      // One or two bytes may still be the start of ^XA or ~DG, so they wait for more.
      if (stream_.size() < 3) return false;
      next = stream_.size();
    }
    unknown_.push_back(stream_.substr(0, next));
    std::cerr << "printer: unknown command: " << stream_.substr(0, next) << "\n";
    stream_.erase(0, next);
    return true;
  }
  // Nothing is drawn until the closing ^XZ is in the buffer, so a format cut off by a lost link
  // leaves no partial label.
  size_t end = stream_.find("^XZ");
  if (end == std::string::npos) return false;
  std::string format = stream_.substr(3, end - 3);
  stream_.erase(0, end + 3);

  // These settings start afresh with every format; only the graphics stored by ~DG carry over from
  // one to the next.
  int x = 0, y = 0, fontHeight = 30, module = 2, barHeight = 100;
  int pending = 0;  // symbology of the field
  bool humanReadable = false;
  int qrMagnification = 4;
  bool hexIndicator = false;
  std::string data;
  bool haveData = false;
  int width = 0, length = 0;
  canvas_.reset();
  // The canvas is made at the first drawing, so ^PW and ^LL count only if they come before it.
  auto canvas = [&]() -> LabelCanvas& {
    if (!canvas_) canvas_ = std::make_unique<LabelCanvas>(width > 0 ? width : 608, length > 0 ? length : 1040);
    return *canvas_;
  };
  size_t at = 0;
  while (at < format.size()) {
    // The search starts one past the command's own ^ or ~, so each piece runs up to the next
    // command.
    size_t next = format.find_first_of("^~", at + 1);
    if (next == std::string::npos) next = format.size();
    std::string cmd = format.substr(at, next - at);
    at = next;
    // Shorter pieces, such as a line break before the first command, have no code, and substr(3)
    // would throw on them.
    if (cmd.size() < 3) continue;
    std::string code = cmd.substr(1, 2);
    std::string rest = cmd.substr(3);
    auto f = fields(rest);
    if (code == "PW") width = std::clamp(toInt(f, 0, 608), 8, 8000);
    else if (code == "LL") length = std::clamp(toInt(f, 0, 1040), 8, 8000);
    else if (code == "FO" || code == "FT") {
      x = toInt(f, 0, 0);
      y = toInt(f, 1, 0);
    } else if (cmd[1] == 'A') {
      // ^Afo,h,w  or  ^A@o,h,w,d:f.x
      auto g = fields(cmd.substr(3));
      // The font's own character is already cut off with the code: "^A0N,30,20" leaves "N,30,20",
      // whose field 1 is the height 30.
      fontHeight = toInt(g, 1, fontHeight);
    } else if (code == "CF") fontHeight = toInt(f, 1, fontHeight);
    else if (code == "BY") {
      module = toInt(f, 0, module);
      barHeight = toInt(f, 2, barHeight);
    } else if (code == "BC") {
      pending = BARCODE_CODE128;
      barHeight = toInt(fields(cmd.substr(3)), 1, barHeight);
      humanReadable = false;
    } else if (code == "B3") {
      pending = BARCODE_CODE39;
      // The height is field 2 here but field 1 in ^BC: "^B3N,N,80" gives 80.
      barHeight = toInt(fields(cmd.substr(3)), 2, barHeight);
    } else if (code == "BQ") {
      pending = BARCODE_QRCODE;
      qrMagnification = toInt(fields(cmd.substr(3)), 2, qrMagnification);
    } else if (code == "FH") hexIndicator = true;
    else if (code == "FD" || code == "FV") {
      data = rest;
      if (code == "FD" && cmd.size() > 3) data = cmd.substr(3);
      // ^FH has to come before ^FD in its field, since the data is decoded as it is read. An
      // escape such as _5E is how a caret gets into the data, because a bare one would end the
      // command. An underscore without two hex digits after it stays as it is.
      if (hexIndicator) {
        std::string decoded;
        for (size_t i = 0; i < data.size(); ++i) {
          if (data[i] == '_' && i + 2 < data.size() && hexValue(data[i + 1]) >= 0 && hexValue(data[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(data[i + 1]) << 4 | hexValue(data[i + 2]));
            i += 2;
          } else {
            decoded += data[i];
          }
        }
        data = decoded;
      }
      haveData = true;
    } else if (code == "GB") {
      int w = toInt(f, 0, 1), h = toInt(f, 1, 1), t = toInt(f, 2, 1);
      // A border as thick as the box is wide or high leaves no hollow, so it becomes a filled bar:
      // "^GB500,0,3" is a rule 500 by 3 dots.
      if (t >= w || t >= h) canvas().bar(x, y, std::max(w, t), std::max(h, t));
      else canvas().box(x, y, x + w, y + h, t);
    } else if (code == "XG") {
      std::string name = f.empty() ? std::string() : f[0];
      auto it = graphics_.find(name);
      if (it != graphics_.end()) {
        int bpr = graphicsBytesPerRow_[name];
        canvas().raster(x, y, bpr, bpr > 0 ? static_cast<int>(it->second.size()) / bpr : 0, it->second, false);
      }
    } else if (code == "FS") {
      // A field is drawn only here, once its position, font or symbology and data have all been
      // read. A `pending` of 0 means plain text.
      if (haveData) {
        if (pending == BARCODE_QRCODE) {
          // "QA,data": error correction and input mode, then the data.
          size_t comma = data.find(',');
          std::string content = comma == std::string::npos ? data : data.substr(comma + 1);
          canvas().symbol(BARCODE_QRCODE, x, y, content, qrMagnification, 0, false);
        } else if (pending) {
          canvas().symbol(pending, x, y, data, module, barHeight, humanReadable);
        } else {
          texts_.push_back(utf8(data));
          canvas().text(x, y, texts_.back(), fontHeight);
        }
      }
      // Only what belongs to one field is cleared; position, font height, module width and bar
      // height stay for the fields that follow.
      pending = 0;
      haveData = false;
      hexIndicator = false;
      data.clear();
    } else if (code == "LH" || code == "PQ" || code == "CI" || code == "MT" || code == "PR" || code == "SD" ||
               code == "FW" || code == "LS" || code == "LT" || code == "FX" || code == "FN" || code == "EG") {
    } else {
      unknown_.push_back(cmd);
      std::cerr << "printer: unknown command: " << cmd << "\n";
    }
  }
  // If the format drew nothing, printLabel() makes a blank canvas of the TSPL size. If the
  // printer's status forbids printing, the label is dropped, as the canvas is discarded either
  // way.
  printLabel(1);
  canvas_.reset();
  return true;
}

// Each branch checks that its whole command has arrived before it erases anything, so returning
// false leaves `stream_` ready for another try.
bool Printer::escposCommand() {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(stream_[i]); };
  auto need = [&](size_t n) { return stream_.size() >= n; };
  // `escInPage_` tells a receipt's canvas from one left by a label command. Without an open
  // receipt this starts a new canvas and puts the pen at 8; otherwise it goes on with the current
  // one.
  auto receipt = [&]() -> LabelCanvas& {
    if (!canvas_ || !escInPage_) {
      canvas_ = std::make_unique<LabelCanvas>(576, 1600);
      escInPage_ = true;
      escY_ = 8;
    }
    return *canvas_;
  };
  const uint8_t c = byte(0);
  if (c == 0x1B) {  // ESC
    if (!need(2)) return false;
    const uint8_t k = byte(1);
    if (k == '@') {
      stream_.erase(0, 2);
      receipt();  // what follows is receipt text and commands
      return true;
    }
    if (k == 'd' || k == 'J') {
      if (!need(3)) return false;
      // ESC d feeds lines of 30 dots and ESC J single dots: ESC d 3 moves the pen by 90, ESC J 3
      // by 3.
      escY_ += (k == 'd' ? 30 : 1) * byte(2);
      stream_.erase(0, 3);
      return true;
    }
    if (k == 'i' || k == 'm') {
      stream_.erase(0, 2);
      if (escInPage_) endReceipt();
      escInPage_ = false;
      return true;
    }
    if (k == '2') {
      stream_.erase(0, 2);
      return true;
    }
    // The settings are ignored, but the parameter byte must be removed with them or it would be
    // read as text. ESC ! followed by ? never gets here, since interpret() answers it as a status
    // query.
    if (k == 'a' || k == '!' || k == 'E' || k == '-' || k == 'M' || k == 't' || k == 'G' || k == '3') {
      if (!need(3)) return false;
      stream_.erase(0, 3);
      return true;
    }
  } else if (c == 0x1D) {  // GS
    if (!need(2)) return false;
    const uint8_t k = byte(1);
    if (k == 'h' || k == 'w' || k == 'H' || k == 'f' || k == '!' || k == 'B') {
      if (!need(3)) return false;
      if (k == 'h') escBarHeight_ = byte(2);
      if (k == 'w') escBarWidth_ = byte(2);
      stream_.erase(0, 3);
      return true;
    }
    if (k == 'V') {
      if (!need(3)) return false;
      // From 65 up the cut mode is followed by a feed byte, so GS V 66 0 takes four bytes and GS V
      // 49 three.
      size_t n = byte(2) >= 65 ? 4 : 3;
      if (!need(n)) return false;
      stream_.erase(0, n);
      if (escInPage_) endReceipt();
      escInPage_ = false;
      return true;
    }
    if (k == 'k') {
      if (!need(3)) return false;
      const uint8_t m = byte(2);
      std::string data;
      size_t used;
      // Below 65 the data ends at a NUL, searched for from index 3 so that a type byte of 0 is not
      // mistaken for it. From 65 up a length byte comes before the data.
      if (m < 65) {
        size_t nul = stream_.find('\0', 3);
        if (nul == std::string::npos) return false;
        data = stream_.substr(3, nul - 3);
        used = nul + 1;
      } else {
        if (!need(4)) return false;
        size_t n = byte(3);
        if (!need(4 + n)) return false;
        data = stream_.substr(4, n);
        used = 4 + n;
      }
      stream_.erase(0, used);
      if (data.size() >= 2 && data[0] == '{' && (data[1] == 'A' || data[1] == 'B')) data.erase(0, 2);
      int sym = (m == 4 || m == 69) ? BARCODE_CODE39 : BARCODE_CODE128;
      const int drawn = receipt().symbol(sym, 40, escY_, data, escBarWidth_, escBarHeight_, false);
      // The pen moves below the symbol plus a gap of 16 dots; a negative result cannot move it
      // back up.
      escY_ += std::max(0, drawn) + 16;
      return true;
    }
    if (k == '(' ) {
      if (!need(5)) return false;
      // The length is low byte first: bytes 3 and 1 mean 3 + 256 = 259. Functions not handled
      // below are skipped whole by it.
      size_t n = byte(3) | byte(4) << 8;
      if (!need(5 + n)) return false;
      std::string body = stream_.substr(5, n);
      const uint8_t group = byte(2);
      stream_.erase(0, 5 + n);
      if (group == 'k' && body.size() >= 2 && static_cast<uint8_t>(body[0]) == 49) {
        const uint8_t fn = static_cast<uint8_t>(body[1]);
        if (fn == 67 && body.size() >= 3) escQRModule_ = static_cast<uint8_t>(body[2]);
        // Function 80 only stores the data, after one more parameter byte; function 81 draws it,
        // so 80 has to come first.
        if (fn == 80 && body.size() >= 3) escQRData_ = body.substr(3);
        if (fn == 81) {
          const int drawn = receipt().symbol(BARCODE_QRCODE, 40, escY_, escQRData_, escQRModule_, 0, false);
          escY_ += std::max(0, drawn) + 16;
        }
      }
      return true;
    }
    if (k == 'v') {
      if (!need(8)) return false;
      int bpr = byte(4) | byte(5) << 8;
      int rows = byte(6) | byte(7) << 8;
      // Both factors can reach 65535, whose product overflows an int, hence the cast before
      // multiplying.
      size_t total = static_cast<size_t>(bpr) * rows;
      if (!need(8 + total)) return false;
      std::string bits = stream_.substr(8, total);
      stream_.erase(0, 8 + total);
      receipt().raster(0, escY_, bpr, rows, bits, false);
      // No gap is added, so a picture sent as several strips joins up.
      escY_ += rows;
      return true;
    }
  } else if (c == 0x0A) {
    stream_.erase(0, 1);
    // A line of text takes its own line feed in escposText(), so this one is an empty line or
    // follows another command.
    escY_ += 30;
    return true;
  } else if (c == 0x0C) {
    stream_.erase(0, 1);
    if (escInPage_) endReceipt();
    escInPage_ = false;
    return true;
  }
  // Unknown control: logged and skipped one byte.
  char hex[8];
  // An ESC or GS whose second byte has no branch above ends here too; that second byte stays in
  // the stream and is read next.
  std::snprintf(hex, sizeof hex, "%02X", c);
  unknown_.push_back(std::string("ESC/POS byte ") + hex);
  std::cerr << "printer: unknown command byte " << hex << "\n";
  stream_.erase(0, 1);
  return true;
}

// Cuts the tall canvas to 24 dots below the pen. Callers clear `escInPage_` afterwards, so the
// next receipt gets a canvas of its own.
void Printer::endReceipt() {
  if (canvas_) canvas_->setCropHeight(escY_ + 24);
  printLabel(1);
}

// interpret() calls this only with a receipt open, so `canvas_` is set.
bool Printer::escposText() {
  size_t end = 0;
  while (end < stream_.size() && static_cast<uint8_t>(stream_[end]) >= 0x20) ++end;
  // Text is drawn only when a control byte ends it. GB18030 characters contain no byte below 0x20
  // apart from the control codes themselves, so the cut never splits one.
  if (end == stream_.size()) return false;  // the line goes on
  std::string line = stream_.substr(0, end);
  stream_.erase(0, end);
  // Only a line feed is removed with the text; another control byte, such as ESC, stays to be read
  // as the next command.
  if (stream_[0] == 0x0A) stream_.erase(0, 1);
  canvas_->text(16, escY_, utf8(line), 24);
  escY_ += 30;
  return true;
}

}  // namespace os::simulator::printer
