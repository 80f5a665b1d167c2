#include "os/simulator/printer/Printer.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>

#include "os/foundation/GB18030.h"
#include "os/simulator/printer/LabelCanvas.h"

namespace os::simulator::printer {
namespace {

std::string newIdentifier() {
  std::random_device rd;
  std::uniform_int_distribution<int> nibble(0, 15);
  const char* hex = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    int v = nibble(rd);
    if (i == 12) v = 4;
    if (i == 16) v = 8 + (v & 3);
    id += hex[v];
  }
  return id;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The number of a label picture's name ("label-0042.png" is 42), or 0 for any other name.
long labelNumberOf(const std::string& name) {
  static const std::string kPrefix = "label-", kSuffix = ".png";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return 0;
  }
  const std::string digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return 0;
  }
  return std::stol(digits);
}

std::string utf8Of(const std::string& gb) {
  auto text = os::text::decodeGB18030(gb);
  return text ? *text : gb;
}

struct Arg {
  std::string text;
  bool quoted = false;
};

// TSPL arguments: commas outside double quotes separate them; \["] inside quotes is a double quote.
std::vector<Arg> splitArgs(const std::string& s) {
  std::vector<Arg> args;
  Arg cur;
  bool inQuote = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inQuote) {
      if (c == '\\' && s.compare(i, 4, "\\[\"]") == 0) {
        cur.text += '"';
        i += 3;
      } else if (c == '"') {
        inQuote = false;
      } else {
        cur.text += c;
      }
    } else if (c == '"') {
      inQuote = true;
      cur.quoted = true;
    } else if (c == ',') {
      if (!cur.quoted) cur.text = trim(cur.text);
      args.push_back(cur);
      cur = Arg{};
    } else {
      cur.text += c;
    }
  }
  if (!cur.quoted) cur.text = trim(cur.text);
  args.push_back(cur);
  return args;
}

long num(const std::vector<Arg>& a, size_t i, long fallback = 0) {
  if (i >= a.size()) return fallback;
  try {
    return std::stol(a[i].text);
  } catch (...) {
    return fallback;
  }
}

int tsplFontHeight(const std::string& font) {
  if (font == "1") return 12;
  if (font == "2") return 20;
  if (font == "3") return 24;
  if (font == "4") return 32;
  if (font == "5") return 48;
  if (font.rfind("TSS16", 0) == 0) return 16;
  if (font.rfind("TSS32", 0) == 0) return 32;
  return 24;
}

int symbologyOf(const std::string& type) {
  if (type.rfind("128", 0) == 0) return BARCODE_CODE128;
  if (type.rfind("39", 0) == 0) return BARCODE_CODE39;
  if (type == "93") return BARCODE_CODE93;
  if (type == "EAN13") return BARCODE_EANX;
  if (type == "EAN8") return BARCODE_EANX;
  return BARCODE_CODE128;
}

}  // namespace

const char* Printer::waybillProgram() {
  // Our own layout of the waybill on 76 x 130 mm paper (608 x 1040 dots); &NAME stands for the data
  // file the phone stored under that name. Every value is drawn in a BLOCK of its own, so none reaches
  // into another's place whatever it holds; the phone cuts a value to what its block shows.
  return "SIZE 76 mm,130 mm\r\n"
         "GAP 2 mm,0 mm\r\n"
         "CLS\r\n"
         "BOX 8,8,600,1032,3\r\n"
         "BLOCK 24,24,264,48,\"TSS24.BF2\",0,2,2,&EXPRESS_COMPANY\r\n"
         "BLOCK 300,24,288,48,\"TSS24.BF2\",0,2,2,&CODE_NUMBER\r\n"
         "BAR 8,90,592,3\r\n"
         "BARCODE 60,110,\"128\",130,0,0,3,6,&BARCODE\r\n"
         "BLOCK 60,250,528,24,\"TSS24.BF2\",0,1,1,&BARCODE_TEXT\r\n"
         "BAR 8,290,592,3\r\n"
         "BLOCK 24,304,564,48,\"TSS24.BF2\",0,2,2,&DISTRIBUTING\r\n"
         "BAR 8,370,592,3\r\n"
         "TEXT 24,384,\"TSS24.BF2\",0,1,1,\"收\"\r\n"
         "BLOCK 70,384,240,24,\"TSS24.BF2\",0,1,1,&RECEIVER\r\n"
         "BLOCK 320,384,264,24,\"TSS24.BF2\",0,1,1,&RECEIVER_CONTACT\r\n"
         "BLOCK 70,420,516,88,\"TSS24.BF2\",0,1,1,8,&RECEIVER_ADDRESS\r\n"
         "BAR 8,520,592,3\r\n"
         "TEXT 24,534,\"TSS24.BF2\",0,1,1,\"寄\"\r\n"
         "BLOCK 70,534,240,24,\"TSS24.BF2\",0,1,1,&SENDER\r\n"
         "BLOCK 320,534,264,24,\"TSS24.BF2\",0,1,1,&SENDER_CONTACT\r\n"
         "BLOCK 70,570,516,88,\"TSS24.BF2\",0,1,1,8,&SENDER_ADDRESS\r\n"
         "BAR 8,670,592,3\r\n"
         "QRCODE 60,700,M,6,A,0,&QRCODE\r\n"
         "BLOCK 340,800,240,24,\"TSS24.BF2\",0,1,1,&QRCODE_TEXT\r\n"
         "BLOCK 340,850,240,24,\"TSS24.BF2\",0,1,1,&COLLECTION\r\n"
         "PRINT 1,1\r\n";
}

namespace {

// The printer's folders are its user's alone, whatever the umask: its labels carry customers' names,
// numbers and addresses. A folder an earlier run made looser is made so too.
void makePrivateFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
}

}  // namespace

Printer::Printer(std::filesystem::path stateDir, std::filesystem::path outputDir) : outputDir_(std::move(outputDir)) {
  makePrivateFolder(stateDir);
  makePrivateFolder(outputDir_);
  auto idFile = stateDir / "identifier";
  std::ifstream in(idFile);
  std::getline(in, identifier_);
  identifier_ = trim(identifier_);
  if (identifier_.empty()) {
    identifier_ = newIdentifier();
    std::ofstream(idFile) << identifier_ << "\n";
  }
  files_["HL.BAS"] = waybillProgram();
}

Printer::~Printer() = default;

os::bluetooth::sim::DeviceDescription Printer::description() const {
  os::bluetooth::sim::DeviceDescription d;
  if (!name_.empty()) d.name = name_;  // an empty name: the printer advertises none
  d.identifier = identifier_;
  d.rssi = rssi_;
  d.advertisingInterval = advertisingInterval_;
  d.services = {{"180A", {{"2A29", false, false}, {"2A24", false, false}}},
                {kDataService,
                 {{kWriteCharacteristic, true, false},
                  {kNotifyCharacteristic, false, true},
                  {"49535343-6DAA-4D02-ABF6-19569ACA69FE", true, false},
                  {"49535343-ACA3-481C-91EC-D85E28A60318", true, true}}}};
  return d;
}

void Printer::deviceDidConnect() { stream_.clear(); }

void Printer::deviceDidDisconnect() {
  // The job that was coming in is lost with the link.
  stream_.clear();
  canvas_.reset();
  escInPage_ = false;
}

void Printer::deviceDidReceiveWrite(const std::string& characteristic, const std::string& bytes) {
  if (!os::bluetooth::uuidEqual(characteristic, kWriteCharacteristic)) return;
  receive(bytes);
}

void Printer::receive(const std::string& bytes) {
  stream_ += bytes;
  interpret();
}

uint8_t Printer::statusByte() const {
  return static_cast<uint8_t>(faults_ | (paperOut_ ? 0x04 : 0x00) | (coverOpen_ ? 0x41 : 0x00));
}

void Printer::answerStatus() {
  os::bluetooth::sim::Radio::shared().notify(identifier_, kNotifyCharacteristic,
                                             std::string(1, static_cast<char>(statusByte())));
}

void Printer::interpret() {
  for (;;) {
    size_t skip = 0;
    // Line ends between TSPL commands; in a receipt a line feed is a command of its own.
    while (!escInPage_ && skip < stream_.size() &&
           (stream_[skip] == '\r' || stream_[skip] == '\n' || stream_[skip] == ' '))
      ++skip;
    stream_.erase(0, skip);
    if (stream_.empty()) return;
    bool done;
    if (stream_.compare(0, 3, "\x1B!?") == 0) {
      stream_.erase(0, 3);
      answerStatus();
      done = true;
    } else if (stream_.size() < 3 && std::string("\x1B!?").compare(0, stream_.size(), stream_) == 0) {
      return;  // the start of a status query
    } else if (stream_[0] == '^' || stream_[0] == '~') {
      done = zplFormat();
    } else if (static_cast<unsigned char>(stream_[0]) < 0x20) {
      done = escposCommand();
    } else if (escInPage_ && canvas_) {
      done = escposText();
    } else {
      done = tsplCommand();
    }
    if (!done) return;
  }
}

bool Printer::tsplCommand() {
  if (stream_.compare(0, 8, "DOWNLOAD") == 0) {
    size_t q1 = stream_.find('"', 8);
    if (q1 == std::string::npos) return false;
    size_t q2 = stream_.find('"', q1 + 1);
    if (q2 == std::string::npos || q2 + 1 >= stream_.size()) return false;
    std::string name = stream_.substr(q1 + 1, q2 - q1 - 1);
    if (stream_[q2 + 1] == ',') {
      size_t comma = stream_.find(',', q2 + 2);
      if (comma == std::string::npos) return false;
      const std::string count = stream_.substr(q2 + 2, comma - q2 - 2);
      if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) {
        // Not a length: the command is refused up to the end of its line.
        size_t lf = stream_.find('\n');
        if (lf == std::string::npos) return false;
        unknown_.push_back(stream_.substr(0, lf));
        std::cerr << "printer: bad DOWNLOAD length: " << count << "\n";
        stream_.erase(0, lf + 1);
        return true;
      }
      size_t length = std::stoul(count);
      if (stream_.size() < comma + 1 + length) return false;
      files_[name] = stream_.substr(comma + 1, length);
      stream_.erase(0, comma + 1 + length);
      return true;
    }
    // A program: its lines up to EOP.
    size_t eop = stream_.find("\nEOP", q2);
    if (eop == std::string::npos) return false;
    size_t end = stream_.find('\n', eop + 1);
    if (end == std::string::npos) end = stream_.size();
    size_t bodyStart = stream_.find('\n', q2);
    files_[name] = utf8Of(stream_.substr(bodyStart + 1, eop - bodyStart));
    stream_.erase(0, end + 1 > stream_.size() ? stream_.size() : end + 1);
    return true;
  }
  size_t lf = stream_.find('\n');
  if (lf == std::string::npos) return false;
  std::string line = stream_.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.compare(0, 7, "BITMAP ") == 0) {
    auto args = splitArgs(line.substr(7));
    size_t need = static_cast<size_t>(std::max(0L, num(args, 2))) * static_cast<size_t>(std::max(0L, num(args, 3)));
    if (stream_.size() < lf + 1 + need) return false;
    std::string bits = stream_.substr(lf + 1, need);
    stream_.erase(0, lf + 1 + need);
    ensureCanvas();
    canvas_->raster(static_cast<int>(num(args, 0)), static_cast<int>(num(args, 1)), static_cast<int>(num(args, 2)),
                    static_cast<int>(num(args, 3)), bits, true);
    return true;
  }
  stream_.erase(0, lf + 1);
  tsplLine(utf8Of(line), nullptr);
  return true;
}

namespace {

void drawBlock(LabelCanvas& canvas, const std::vector<Arg>& args) {
  // BLOCK x,y,width,height,"font",rotation,x-mul,y-mul,[space,][align,][fit,]"content": the content
  // wrapped at character cells into lines `width` dots long, `space` dots between them; only the lines
  // that fit whole into `height` are drawn; align 2 centres a line, 3 sets it to the right.
  // Places and sizes far beyond any label are held to a range where nothing overflows.
  auto bounded = [&](size_t i, long low) { return static_cast<int>(std::clamp(num(args, i), low, 100000L)); };
  const int x = bounded(0, -100000), y = bounded(1, -100000), width = bounded(2, 0), height = bounded(3, 0);
  const int font = tsplFontHeight(args[4].text), rotation = static_cast<int>(num(args, 5) % 360);
  const int xMul = static_cast<int>(std::clamp(num(args, 6, 1), 1L, 10L));
  const int yMul = static_cast<int>(std::clamp(num(args, 7, 1), 1L, 10L));
  const size_t extras = args.size() - 9;
  const int space = extras >= 1 ? static_cast<int>(std::clamp(num(args, 8), 0L, 1000L)) : 0;
  const long align = extras >= 2 ? num(args, 9) : 0;
  std::vector<std::vector<os::text::PrinterCell>> lines(1);
  int used = 0;
  for (auto& cell : os::text::printerCells(args.back().text)) {
    if (cell.text == "\n" || cell.text == "\r\n") {
      lines.emplace_back();
      used = 0;
      continue;
    }
    const int w = os::text::printerCellWidth(cell, font, xMul);
    if (used > 0 && used + w > width) {
      lines.emplace_back();
      used = 0;
    }
    lines.back().push_back(std::move(cell));
    used += w;
  }
  const int pitch = font * yMul + space;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int top = static_cast<int>(i) * pitch;
    if (top + font * yMul > height) break;
    int lineWidth = 0;
    for (const auto& cell : lines[i]) lineWidth += os::text::printerCellWidth(cell, font, xMul);
    const int left = align == 2 ? (width - lineWidth) / 2 : align == 3 ? width - lineWidth : 0;
    // The line's offset within the block, turned with it.
    const double turn = rotation * M_PI / 180.0;
    const int dx = static_cast<int>(std::lround(left * std::cos(turn) - top * std::sin(turn)));
    const int dy = static_cast<int>(std::lround(left * std::sin(turn) + top * std::cos(turn)));
    canvas.cellText(x + dx, y + dy, lines[i], font, xMul, yMul, rotation);
  }
}

}  // namespace

void Printer::ensureCanvas() {
  if (!canvas_) canvas_ = std::make_unique<LabelCanvas>(widthDots_, heightDots_);
}

void Printer::tsplLine(const std::string& line, const std::map<std::string, std::string>* vars) {
  std::string trimmed = trim(line);
  if (trimmed.empty()) return;
  size_t sp = trimmed.find(' ');
  std::string word = trimmed.substr(0, sp);
  std::string rest = sp == std::string::npos ? std::string() : trimmed.substr(sp + 1);
  auto args = splitArgs(rest);
  // A bare &NAME argument is the content of that data file.
  for (auto& a : args)
    if (!a.quoted && !a.text.empty() && a.text[0] == '&') {
      auto it = files_.find(a.text);
      a.text = it == files_.end() ? std::string() : utf8Of(it->second);
      a.quoted = true;
    }
  (void)vars;
  auto mm = [](const std::string& s) {
    try {
      return static_cast<int>(std::stod(s) * LabelCanvas::kDotsPerMillimetre);
    } catch (...) {
      return 0;
    }
  };
  if (word == "SIZE") {
    if (args.size() >= 2) {
      // A label is at most a metre each way.
      widthDots_ = std::clamp(mm(args[0].text), 8, 8000);
      heightDots_ = std::clamp(mm(args[1].text), 8, 8000);
    }
  } else if (word == "CLS") {
    canvas_ = std::make_unique<LabelCanvas>(widthDots_, heightDots_);
  } else if (word == "TEXT" && args.size() >= 7) {
    // One line in the font's cells, as long as the text is: it runs off the label rather than wrap.
    ensureCanvas();
    texts_.push_back(args[6].text);
    canvas_->cellText(static_cast<int>(num(args, 0)), static_cast<int>(num(args, 1)), os::text::printerCells(args[6].text),
                      tsplFontHeight(args[2].text), static_cast<int>(std::clamp(num(args, 4), 1L, 10L)),
                      static_cast<int>(std::clamp(num(args, 5), 1L, 10L)), static_cast<int>(num(args, 3) % 360));
  } else if (word == "BLOCK" && args.size() >= 9 && args.size() <= 12) {
    ensureCanvas();
    texts_.push_back(args.back().text);
    drawBlock(*canvas_, args);
  } else if (word == "BARCODE" && args.size() >= 9) {
    ensureCanvas();
    canvas_->symbol(symbologyOf(args[2].text), static_cast<int>(num(args, 0)), static_cast<int>(num(args, 1)),
                    args[8].text, static_cast<int>(num(args, 6, 2)), static_cast<int>(num(args, 3, 100)),
                    num(args, 4) != 0, static_cast<int>(num(args, 5)));
  } else if (word == "QRCODE" && args.size() >= 5) {
    ensureCanvas();
    canvas_->symbol(BARCODE_QRCODE, static_cast<int>(num(args, 0)), static_cast<int>(num(args, 1)), args.back().text,
                    static_cast<int>(num(args, 3, 4)), 0, false, static_cast<int>(num(args, 5)));
  } else if (word == "BAR" && args.size() >= 4) {
    ensureCanvas();
    canvas_->bar(static_cast<int>(num(args, 0)), static_cast<int>(num(args, 1)), static_cast<int>(num(args, 2)),
                 static_cast<int>(num(args, 3)));
  } else if (word == "BOX" && args.size() >= 5) {
    ensureCanvas();
    canvas_->box(static_cast<int>(num(args, 0)), static_cast<int>(num(args, 1)), static_cast<int>(num(args, 2)),
                 static_cast<int>(num(args, 3)), static_cast<int>(num(args, 4)));
  } else if (word == "PRINT") {
    printLabel(static_cast<int>(std::max(1L, num(args, 1, 1))));
  } else if (word == "RUN" && !args.empty()) {
    runProgram(args[0].text);
  } else if (word == "GAP" || word == "SPEED" || word == "DENSITY" || word == "DIRECTION" || word == "REFERENCE" ||
             word == "CODEPAGE" || word == "SET" || word == "HOME" || word == "SOUND" || word == "OFFSET" ||
             word == "FEED" || word == "BLINE" || word == "CUT" || word == "FORMFEED") {
    // Paper handling: nothing to draw.
  } else {
    unknown_.push_back(trimmed);
    std::cerr << "printer: unknown command: " << trimmed << "\n";
  }
}

void Printer::runProgram(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) {
    unknown_.push_back("RUN \"" + name + "\"");
    std::cerr << "printer: no program " << name << "\n";
    return;
  }
  const std::string program = it->second;
  size_t at = 0;
  while (at < program.size()) {
    size_t lf = program.find('\n', at);
    if (lf == std::string::npos) lf = program.size();
    tsplLine(program.substr(at, lf - at), nullptr);
    at = lf + 1;
  }
}

size_t Printer::labelsInFolder() const {
  size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(outputDir_, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code kind;
    if (labelNumberOf(it->path().filename().string()) > 0 && it->is_regular_file(kind)) ++count;
  }
  return count;
}

std::string Printer::label_path() {
  // Numbered on from the highest label already in the folder (an earlier run's), and each name claimed
  // by creating its file only when no file has it: a label never replaces another one.
  if (!labelNumberRead_) {
    labelNumberRead_ = true;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(outputDir_, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      labelNumber_ = std::max(labelNumber_, labelNumberOf(it->path().filename().string()));
    }
  }
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "label-%04ld.png", ++labelNumber_);
    const std::filesystem::path path = outputDir_ / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path.string();
    }
    // Taken since the folder was read: the next number. Any other failure (no folder, no right to
    // write) fails the picture's write in the same way, under this name.
    if (errno != EEXIST) return path.string();
  }
}

void Printer::printLabel(int copies) {
  // Printing (0x20) is no fault of its own; every other bit stops the label.
  if (statusByte() & ~kPrinting) {
    std::cerr << "printer: cannot print (status 0x" << std::hex << static_cast<int>(statusByte()) << std::dec
              << ")\n";
    return;
  }
  ensureCanvas();
  for (int i = 0; i < copies; ++i) {
    std::filesystem::path path = label_path();
    canvas_->writePNG(path);
    labels_.push_back(path);
    std::cout << "label: " << path.string() << std::endl;
    if (onLabel_) onLabel_(path);
  }
}

}  // namespace os::simulator::printer
