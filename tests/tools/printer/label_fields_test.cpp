// The waybill label's fields, read from the printed bitmap: the program "HL.BAS" draws each text value
// in a block of its own (its band); a value alone on the label draws inside its band only, and on a
// label of long values (a sender's name with an emoji sequence among them) each band holds exactly what
// its own value draws there: no field overprints another. The phone cuts a value to its band's lines
// with "…", at whole characters.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "os/foundation/GB18030.h"
#include "os/foundation/Text.h"
#include "os/simulator/printer/Printer.h"
#include "os/ui/Image.h"
#include "printer/PTCommandVenDrel.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "tests/support/TestSupport.h"

namespace {

using os::simulator::printer::Printer;

const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";

// A block of the program: where its value may draw, and what the phone must know of it.
struct Band {
  int x = 0, y = 0, width = 0, height = 0;
  int lines = 0, magnification = 1;
  bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The program's blocks by the value they draw: "BLOCK x,y,width,height,"font",rotation,x-mul,y-mul,
// [space,]&NAME".
std::map<std::string, Band> programBands() {
  std::map<std::string, Band> bands;
  std::istringstream program(Printer::waybillProgram());
  for (std::string line; std::getline(program, line);) {
    if (line.rfind("BLOCK ", 0) != 0) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> args = os::text::split(line.substr(6), ",");
    EXPECT_TRUE(args.size() == 9 || args.size() == 10) << line;
    if (args.size() < 9) continue;
    Band band{std::stoi(args[0]), std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3])};
    const int mul = std::stoi(args[7]);
    const int space = args.size() == 10 ? std::stoi(args[8]) : 0;
    band.magnification = std::stoi(args[6]);
    band.lines = (band.height - 24 * mul) / (24 * mul + space) + 1;
    bands[args.back()] = band;
  }
  return bands;
}

// The printer-side name of a value's key ("sender" -> "&SENDER").
std::string printerName(const std::string& key) {
  for (const auto& [k, name] : PTCommandVenDrel::labelFields())
    if (k == key) return name;
  return {};
}

// Long values for every field: each longer than its band shows.
PTCommandVenDrel::Label longValues() {
  return {{"collection", "已揽收（上门取件）请在两小时内送达网点"},
          {"codeNumber", "021D-123-678-901-234"},
          {"barcode", "889057940352"},
          {"kBarcodeText", "889057940352 寄件码 889057940352 备用码 889057940352"},
          {"distributing", "新疆维吾尔自治区伊犁哈萨克自治州伊宁市"},
          {"receiver", "司马相如相如相如" + kFamily + "超长收件人名字"},
          {"receiverContact", "+86 156 0000 1111 转 8888 分机 9999"},
          {"receiverAddress", "示例省示例市示例区示例街道示例路一百二十三号示例大厦五号楼八楼八零八室，"
                              "电梯到八楼后左转第三间，门口放着一盆绿萝，敲门三下后请稍等片刻，如无人应答请放门卫室"},
          {"sender", "欧阳娜娜娜娜" + kFamily + "超长寄件人名字"},
          {"senderContact", "13800000001"},
          {"senderAddress", "测试地址建华区文化大街十二号楼十二层一千二百零三室，门牌号为1203，"
                            "到了请先打电话，电话不通请发短信，短信不回请在楼下等候十分钟后再打一次电话"},
          {"QRcode", "https://example.com/download"},
          {"QRcodeText", "扫码有惊喜，下载寄件客户端领取优惠券"},
          {"expressCompany", "HL"}};
}

class LabelFields : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_shared<Printer>(testsupport::freshDir("fields-state"), testsupport::freshDir("fields-labels"));
  }
  // The printed picture of a job of these values (the carrier is always "HL": it names the program).
  os::ui::ImageRef print(PTCommandVenDrel::Label values) {
    values["expressCompany"] = "HL";
    auto job = PTCommandVenDrel().getLabelWithVenDrelTemplate(values);
    EXPECT_TRUE(job);
    if (!job) return nullptr;
    const size_t before = printer_->labels().size();
    printer_->receive(*job);
    EXPECT_EQ(printer_->labels().size(), before + 1);
    if (printer_->labels().size() != before + 1) return nullptr;
    return os::ui::Image::withContentsOfFile(printer_->labels().back());
  }
  static bool dark(const os::ui::Image& image, int x, int y) { return image.pixelAt(x, y)[0] < 128; }
  std::shared_ptr<Printer> printer_;
};

// The phone knows each block as the program draws it: the same width, lines and magnification. Every
// text value has a block; the bar code's and the QR code's data have none (they are not cut).
TEST_F(LabelFields, ThePhonesFieldsAreTheProgramsBlocks) {
  auto bands = programBands();
  for (const auto& [key, name] : PTCommandVenDrel::labelFields()) {
    auto field = PTCommandVenDrel::textField(name);
    auto band = bands.find(name);
    if (name == "&BARCODE" || name == "&QRCODE") {
      EXPECT_FALSE(field) << name;
      EXPECT_EQ(band, bands.end()) << name;
      continue;
    }
    ASSERT_TRUE(field) << name;
    ASSERT_NE(band, bands.end()) << name;
    EXPECT_EQ(field->widthDots, band->second.width) << name;
    EXPECT_EQ(field->lines, band->second.lines) << name;
    EXPECT_EQ(field->magnification, band->second.magnification) << name;
  }
}

// Each value alone on the label: every dot it adds to the label lies in its own band, and it adds some.
// The bar code and the QR code draw in no band.
TEST_F(LabelFields, EachValueDrawsInItsOwnBandOnly) {
  auto bands = programBands();
  auto blank = print({});
  ASSERT_TRUE(blank);
  for (const auto& [key, value] : longValues()) {
    if (key == "expressCompany") continue;  // on every label: it names the program
    const std::string name = printerName(key);
    auto alone = print({{key, value}});
    ASSERT_TRUE(alone) << key;
    ASSERT_EQ(alone->pixelWidth(), blank->pixelWidth());
    ASSERT_EQ(alone->pixelHeight(), blank->pixelHeight());
    const auto own = bands.find(name);
    int inside = 0, outside = 0, inOthers = 0;
    for (int y = 0; y < alone->pixelHeight(); ++y)
      for (int x = 0; x < alone->pixelWidth(); ++x) {
        if (dark(*alone, x, y) == dark(*blank, x, y)) continue;
        if (own != bands.end() && own->second.holds(x, y)) {
          ++inside;
          continue;
        }
        ++outside;
        for (const auto& [other, band] : bands) inOthers += other != name && band.holds(x, y);
      }
    if (own != bands.end()) {
      EXPECT_GT(inside, 0) << key << " drew nothing";
      EXPECT_EQ(outside, 0) << key << " drew outside its band";
    }
    EXPECT_EQ(inOthers, 0) << key << " drew in another field's band";
  }
}

// The label of the long values, printed from the record as the phone prints it: each band holds exactly
// what its value alone draws there. The sender's name shows cut at a whole character with "…", and its
// phone number whole beside it.
TEST_F(LabelFields, OnALabelOfLongValuesEveryBandHoldsOnlyItsOwnValue) {
  auto values = longValues();
  QZBLEPrinterWayBillDataModel record;
  record.firstCode = values["codeNumber"];
  record.waybillCode = values["barcode"];
  record.pobbleAppDownloadUrl = values["QRcode"];
  QZBLEPrinterWayBillDataConsigneeUser receiver;
  receiver.name = values["receiver"];
  receiver.phone = values["receiverContact"];
  receiver.areaName = values["distributing"];
  receiver.addressDetail = values["receiverAddress"];
  record.consigneeUser = receiver;
  QZBLEPrinterWayBillDataShippingUser sender;
  sender.name = values["sender"];
  sender.phone = values["senderContact"];
  sender.addressDetail = values["senderAddress"];
  record.shippingUser = sender;
  PTCommandVenDrel::Label label = QZBLEPrinterAdaptor::labelOf(record);
  auto full = print(label);
  ASSERT_TRUE(full);
  testsupport::writeScreen("printer_label_long_values", testsupport::readFile(printer_->labels().back()));

  // The name as drawn: a whole-character beginning of it and "…"; its bytes in the printer are whole
  // GB 18030 characters.
  const std::string& name = values["sender"];
  std::string drawn = os::text::decodeGB18030(printer_->files().at("&SENDER")).valueOr("(not GB 18030)");
  ASSERT_TRUE(os::text::hasSuffix(drawn, "…")) << drawn;
  const std::string kept = drawn.substr(0, drawn.size() - std::string("…").size());
  EXPECT_TRUE(os::text::hasPrefix(name, kept)) << drawn;
  bool atBoundary = false;
  for (const auto& range : os::text::composedCharacterSequences(name))
    atBoundary = atBoundary || range.end() == os::text::utf16Length(kept);
  EXPECT_TRUE(atBoundary) << drawn;
  EXPECT_EQ(drawn, "欧阳娜娜娜娜" + kFamily + "超长…");
  EXPECT_EQ(os::text::decodeGB18030(printer_->files().at("&SENDER_CONTACT")).valueOr(""), "13800000001");

  for (const auto& [name, band] : programBands()) {
    std::string key;
    for (const auto& [k, n] : PTCommandVenDrel::labelFields())
      if (n == name) key = k;
    auto alone = print(key == "expressCompany" ? PTCommandVenDrel::Label{} : PTCommandVenDrel::Label{{key, label[key]}});
    ASSERT_TRUE(alone) << name;
    int differing = 0;
    for (int y = band.y; y < band.y + band.height; ++y)
      for (int x = band.x; x < band.x + band.width; ++x) differing += dark(*full, x, y) != dark(*alone, x, y);
    EXPECT_EQ(differing, 0) << name << ": another field drew in its band";
  }

}

}  // namespace
