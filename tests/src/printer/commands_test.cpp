// Byte-exact tables of the command sets: the waybill job, TSPL, ZPL, the ESC/POS template engine and
// its builders. GB 18030 lengths are checked against glibc's iconv where a length matters.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "os/foundation/Encoding.h"
#include "printer/PTCommandESC.h"
#include "printer/PTCommandTSPL.h"
#include "printer/PTCommandVenDrel.h"
#include "printer/PTCommandZPL.h"

namespace {

// Applied to both sides of a comparison, so that a mismatch in GB 18030 or binary bytes prints as
// readable digits.
std::string hex(const std::string& bytes) { return os::hexEncode(bytes, os::HexCase::Upper); }

// The same digits with a space between bytes, the form in which the ESC/POS tables below are
// written.
std::string commandsHex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// glibc's own count of GB 18030 bytes, through the iconv program.
size_t iconvLength(const std::string& text) {
  // mkstemp writes the chosen name over the X's, so the path must be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/gb18030-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // The stream takes over the descriptor, so fclose closes both. It must come before popen, or
  // iconv could read a file whose bytes are still in the buffer.
  FILE* f = fdopen(fd, "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  // The text travels in the file and not on the command line, so quotes or other shell characters
  // in it need no escaping.
  std::string command = std::string("iconv -f UTF-8 -t GB18030 ") + path + " | wc -c";
  FILE* p = popen(command.c_str(), "r");
  size_t n = 0;
  EXPECT_EQ(fscanf(p, "%zu", &n), 1);
  pclose(p);
  std::remove(path);
  return n;
}

// One value for each of the fourteen fields. The empty collection covers a download of length 0,
// and the Chinese texts make the byte lengths differ from both the character counts and the UTF-8
// sizes.
PTCommandVenDrel::Label sampleLabel() {
  return {{"collection", ""},
          {"codeNumber", "021D-123-678"},
          {"barcode", "889057940352"},
          {"kBarcodeText", "889057940352"},
          {"distributing", "示例省示例市示例区"},
          {"receiver", "示例收件人"},
          {"receiverContact", "156xxxx1111"},
          {"receiverAddress", "示例省示例市示例区示例大厦5号楼8楼"},
          {"sender", "寄件人名称"},
          {"senderContact", "136xxxx2344"},
          {"senderAddress", "测试地址建华区文化大街12楼"},
          {"QRcode", "https://example.com/app"},
          {"QRcodeText", "扫码有惊喜"},
          {"expressCompany", "HL"}};
}

TEST(WaybillJob, IsOneLineOfFourteenDownloadsThenRunWithGB18030Lengths) {
  auto label = sampleLabel();
  // A key that labelFields() does not list must leave no trace in the job.
  label["extra"] = "not written";
  auto job = PTCommandVenDrel().getLabelWithVenDrelTemplate(label);
  ASSERT_TRUE(job);
  // Exactly one CR LF, at the end, after RUN.
  EXPECT_EQ(job->find("\r\n"), job->size() - 2);
  // The first line feed found is already the last byte, so there is no earlier one, not even a
  // bare one.
  EXPECT_EQ(job->find('\n'), job->size() - 1);
  EXPECT_EQ(job->substr(job->size() - 14), std::string("RUN \"HL.BAS\"\r\n"));
  EXPECT_EQ(job->find("not written"), std::string::npos);
  // The next DOWNLOAD follows 021D-123-678 directly, with no separator, so the count 12 alone
  // tells where the value ends. A wrong length would shift everything after it. rfind with
  // position 0 is a test for a prefix.
  EXPECT_EQ(job->rfind("DOWNLOAD \"&COLLECTION\",0,DOWNLOAD \"&CODE_NUMBER\",12,021D-123-678DOWNLOAD", 0), 0u);

  // Walk the job the way the printer does: each length is the GB 18030 byte count of what follows,
  // and equals glibc's count.
  size_t at = 0;
  // The order of labelFields() is the order of the downloads. Each turn checks the head at the
  // current position, reads the number up to the comma and jumps over that many bytes, so a
  // miscounted value makes the next head fail.
  for (const auto& [key, name] : PTCommandVenDrel::labelFields()) {
    const std::string head = "DOWNLOAD \"" + name + "\",";
    ASSERT_EQ(job->compare(at, head.size(), head), 0) << name;
    at += head.size();
    size_t comma = job->find(',', at);
    size_t length = std::stoul(job->substr(at, comma - at));
    EXPECT_EQ(length, iconvLength(label[key])) << key;
    at = comma + 1 + length;
  }
  // After the last value the walk must stand exactly on RUN, which shows that nothing extra was
  // written between the downloads and the end.
  EXPECT_EQ(job->substr(at), "RUN \"HL.BAS\"\r\n");
}

// ASCII takes one byte, the common Chinese characters two, and 𠀀, which lies outside the Basic
// Multilingual Plane, four. So "a𠀀米" is 1 + 4 + 2 = 7. Counting UTF-8 would give 15 instead of 10
// for the five characters of "扫码有惊喜".
TEST(WaybillJob, LengthsCountOneTwoAndFourBytes) {
  const std::pair<std::string, size_t> cases[] = {{"", 0}, {"ABC", 3}, {"扫码有惊喜", 10}, {"𠀀", 4}, {"a𠀀米", 7}};
  for (const auto& [text, bytes] : cases) {
    auto job = PTCommandVenDrel().getLabelWithVenDrelTemplate({{"codeNumber", text}, {"expressCompany", "HL"}});
    ASSERT_TRUE(job);
    // The comma after the number pins it whole: a length of 40 would not pass for 4.
    EXPECT_NE(job->find("\"&CODE_NUMBER\"," + std::to_string(bytes) + ","), std::string::npos) << text;
    EXPECT_EQ(bytes, iconvLength(text)) << text;
  }
}

TEST(WaybillJob, TextWithoutAGB18030FormIsRefusedAndPaperQueryIsFixed) {
  // FF occurs nowhere in valid UTF-8, so the value cannot be converted. The whole job is refused;
  // the "a" before it is not sent alone.
  auto job = PTCommandVenDrel().getLabelWithVenDrelTemplate({{"receiver", std::string("a\xFF")}});
  EXPECT_FALSE(job);
  // The bytes are ESC ! ? with no line end, unlike getStatus() in the TSPL set, which adds CR LF.
  EXPECT_EQ(hex(PTCommandVenDrel().getPaperStauts()), "1B213F");
}

// A value longer than its field on the label is cut as the screens cut a long text: the whole
// characters that fit, then "…"; an emoji sequence or a four-byte character is kept whole or left out
// whole. A full cell (Chinese, emoji, "…") is 24 dots wide at magnification 1, an ASCII one 12.
TEST(WaybillJob, ValuesAreCutToTheirFieldsAtWholeCharacters) {
  // Four emoji tied by zero-width joiners: 25 bytes of UTF-8 that count as one full cell of 24
  // dots.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  const std::string ten = "欧阳娜娜寄件人名字长";
  // Each field is its width in dots, its number of lines and its magnification. At magnification
  // 1, 240 dots hold ten full cells, and 516 dots hold 21 with 12 left over. At magnification 2
  // the cells double, so 264 dots hold nine ASCII cells and the "…" (9 x 24 + 48).
  const PTCommandVenDrel::TextField name{240, 1, 1}, address{516, 3, 1}, large{264, 1, 2};
  struct Case {
    std::string text;
    PTCommandVenDrel::TextField field;
    std::string shown;
  };
  // Room for the "…" is set aside only when the text does not fit: twenty a's fill 240 dots and
  // stay, while twenty-one keep 18 (216 dots) plus 24 for the mark. The combining accent after
  // "cafe" takes no width, so 14 x's still follow it. A line break or a tab becomes one space, and
  // CR LF together also one.
  const Case cases[] = {
      {"张三", name, "张三"},
      {ten, name, ten},                                     // ten full cells: 240 dots, the field's width
      {ten + "了", name, "欧阳娜娜寄件人名字…"},            // nine and "…"
      {std::string(20, 'a'), name, std::string(20, 'a')},  // twenty half cells
      {std::string(21, 'a'), name, std::string(18, 'a') + "…"},
      {"欧阳娜娜娜娜娜娜" + family + "超长寄件人名字", name, "欧阳娜娜娜娜娜娜" + family + "…"},
      {"欧阳娜娜娜娜娜娜娜" + family + "超长", name, "欧阳娜娜娜娜娜娜娜…"},  // the sequence left out whole
      {"𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀", name, "𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀…"},
      {"cafe\xCC\x81" + std::string(16, 'x') + "yz", name, "cafe\xCC\x81" + std::string(14, 'x') + "…"},
      {"张\n三\t四\r\n五", name, "张 三 四 五"},
      {"HLKD-EXPRESS", large, "HLKD-EXPR…"},  // 24-dot half cells, a 48-dot "…"
  };
  for (const auto& c : cases) EXPECT_EQ(PTCommandVenDrel::fitField(c.text, c.field), c.shown) << c.text;

  // Three lines of 21 full cells: 63 characters fit; one more, and the third line ends in "…".
  std::string lines;
  for (int i = 0; i < 63; ++i) lines += "址";
  EXPECT_EQ(PTCommandVenDrel::fitField(lines, address), lines);
  std::string cut;
  for (int i = 0; i < 62; ++i) cut += "址";
  // Sixty-four cells are one too many, and the mark needs a full cell itself, so 62 characters
  // remain in front of it.
  EXPECT_EQ(PTCommandVenDrel::fitField(lines + "楼", address), cut + "…");

  // In the job: the value written is the cut one, its length counted after the cut.
  auto job = PTCommandVenDrel().getLabelWithVenDrelTemplate({{"sender", ten + "了"}, {"expressCompany", "HL"}});
  ASSERT_TRUE(job);
  const std::string shown = "欧阳娜娜寄件人名字…";
  EXPECT_NE(job->find("\"&SENDER\"," + std::to_string(iconvLength(shown)) + ","), std::string::npos);
  // The bar code's and the QR code's data are never cut.
  const std::string longCode(80, '7');
  job = PTCommandVenDrel().getLabelWithVenDrelTemplate({{"barcode", longCode}, {"QRcode", longCode}, {"expressCompany", "HL"}});
  ASSERT_TRUE(job);
  EXPECT_NE(job->find("\"&BARCODE\",80," + longCode), std::string::npos);
  EXPECT_NE(job->find("\"&QRCODE\",80," + longCode), std::string::npos);
}

// The command set is one shared object, so a queue left by one test would be seen by the next.
// Each test starts and ends without a queue, and those that need one call initCMDQueue()
// themselves.
class TSPL : public ::testing::Test {
 protected:
  void SetUp() override { PTCommandTSPL::share().setCmdQueue(nullptr); }
  void TearDown() override { PTCommandTSPL::share().setCmdQueue(nullptr); }
};

TEST_F(TSPL, BuildersWriteTheirLinesExactly) {
  auto& t = PTCommandTSPL::share();
  // Every line ends in CR LF, which is what ends a TSPL command. A double quote inside a text is
  // written as \["], because a bare one would close the parameter early.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { t.setPrintAreaSizeWithWidth(60, 40); }, "SIZE 60mm,40mm\r\n"},
      {[&] { t.setGapWithDistance(2, 0); }, "GAP 2mm,0mm\r\n"},
      {[&] { t.setCounterWithCounterNumber(1, 1); }, "SET COUNTER @1 1\r\n"},
      {[&] { t.printWithSets(1, 1); }, "PRINT 1,1\r\n"},
      {[&] { t.setCLS(); }, "CLS\r\n"},
      {[&] { t.setBoxWithXStart(0, 0, 100, 50, -3); }, "BOX 0,0,100,50,-3\r\n"},
      {[&] { t.printBarWithXPos(1, 2, 3, 4); }, "BAR 1,2,3,4\r\n"},
      {[&] { t.printBitmapWithXPos(0, 0, 2, 16, 0); }, "BITMAP 0,0,2,16,0\r\n"},
      {[&] { (void)t.printTexTWithXPos(10, 20, "TSS24.BF2", 0, 1, 1, "A \"B\""); },
       "TEXT 10,20,\"TSS24.BF2\",0,1,1,\"A \\[\"]B\\[\"]\"\r\n"},
      {[&] { (void)t.printBarcodeWithXPos(10, 10, "128", 80, 1, 0, 2, 2, "889057940352"); },
       "BARCODE 10,10,\"128\",80,1,0,2,2,\"889057940352\"\r\n"},
      {[&] { (void)t.printQRcodeWithXPos(5, 6, "M", 4, "A", 0, "M2", "S7", "https://x"); },
       "QRCODE 5,6,M,4,A,0,M2,S7,\"https://x\"\r\n"},
      {[&] { (void)t.printAztecWithXPos(1, 2, 0, 6, 0, 0, 0, 1, 0, "DATA"); }, "AZTEC 1,2,0,6,0,0,0,1,0,DATA\r\n"},
      {[&] { (void)t.setDmatrixWithExpression("E", 1, 2, 3, 4, "x5", "10", "12"); }, "DMATRIX 1,2,3,4,x5,10,12,\"E\"\r\n"},
      {[&] { (void)t.putBMPWithFilename("A.BMP", 3, 4); }, "PUTBMP 3,4,\"A.BMP\"\r\n"},
      {[&] { (void)t.setKEY(1, "ON"); }, "SET KEY1 ON\r\n"},
      {[&] { t.getStatus(); }, "\x1B!?\r\n"},
  };
  for (const auto& [build, expected] : cases) {
    // A new queue for each case keeps earlier lines out, so the size check proves that one call
    // queues exactly one entry.
    t.initCMDQueue();
    build();
    ASSERT_EQ(t.generateCMDQueue()->size(), 1u) << expected;
    EXPECT_EQ(t.generateCMDQueue()->front(), expected);
  }
}

TEST_F(TSPL, QueueIsLiveChineseIsGB18030AndNoQueueDropsLines) {
  auto& t = PTCommandTSPL::share();
  // With no queue set, the line is dropped without an error, and asking for the queue gives a null
  // pointer.
  t.setCLS();
  EXPECT_EQ(t.generateCMDQueue(), nullptr);
  t.initCMDQueue();
  // The pointer is taken before anything is added and then shows both later entries: the caller
  // holds the queue itself and not a copy.
  auto queue = t.generateCMDQueue();
  ASSERT_TRUE(t.printTexTWithXPos(0, 0, "TSS24.BF2", 0, 1, 1, "收件人"));
  // Bitmap bytes go in as they are, with no CR LF after them. The explicit length 2 is needed
  // because the first byte is NUL.
  t.addBitmapDataToCMDQueue(std::string("\x00\xFF", 2));
  EXPECT_EQ(t.generateCMDQueue(), queue);
  ASSERT_EQ(queue->size(), 2u);
  EXPECT_EQ(hex((*queue)[0]), hex(std::string("TEXT 0,0,\"TSS24.BF2\",0,1,1,\"") + "\xCA\xD5\xBC\xFE\xC8\xCB" + "\"\r\n"));
  EXPECT_EQ(hex((*queue)[1]), "00FF");
  // Text that cannot be encoded is refused before anything is queued, so the queue keeps its two
  // entries.
  auto bad = t.printTexTWithXPos(0, 0, "F", 0, 1, 1, std::string("\xFF"));
  EXPECT_FALSE(bad);
  EXPECT_EQ(queue->size(), 2u);
}

// ZPL builders also write to one shared object. Each test gets an empty queue at the start, and
// the queue is dropped afterwards.
class ZPL : public ::testing::Test {
 protected:
  void SetUp() override { PTCommandZPL::share().initCMDQueue(); }
  void TearDown() override { PTCommandZPL::share().setCmdQueue(nullptr); }
};

TEST_F(ZPL, BuildersWriteTheirCommandsExactly) {
  auto& z = PTCommandZPL::share();
  // A parameter given as -1 or nullopt is left empty but its comma stays, since ZPL tells
  // parameters apart by position: ^PQ2,,, keeps four places. In field data "^", "~" and "_" become
  // _5E, _7E and _5F, and ^FH_ in front turns that hex notation on; plain data goes without it.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { z.zplFieldOriginWithXAxis(10, 20, -1); }, "^FO10,20,"},
      {[&] { (void)z.zplPrintQuantity(2, -1, -1, std::nullopt); }, "^PQ2,,,"},
      {[&] { (void)z.zplFieldData("a(null)b"); }, "^FDa(null)b^FS"},
      {[&] { (void)z.zplFieldData(std::nullopt); }, "^FD^FS"},
      {[&] { (void)z.zplFieldData("A^B~C_D"); }, "^FH_^FDA_5EB_7EC_5FD^FS"},
      {[&] { (void)z.zplFieldNumber(3, std::nullopt); }, "^FN3\"\""},
      {[&] { z.zplBarcodeFieldDefaultWithModuleWidth(2, 3.0, 100); }, "^BY2,3.0,100"},
      {[&] { z.zplBarcodeFieldDefaultWithModuleWidth(2, -1, 100); }, "^BY2,,100"},
      {[&] { (void)z.zplRecallGraphicWithSourceDevice("R", "LOGO", "GRF", 1, 2); }, "^XGR:LOGO.GRF,1,2"},
      {[&] { z.zplFieldTypesetWithXAxis(5, -1, 0); }, "^FT5,,0"},
      {[&] { (void)z.zplGraphicEllipseWithWidth(10, 20, 2, "B"); }, "^GE10,20,2,B^FS"},
      {[&] { (void)z.zplBarcodeUPCAWithOrientation("N", 50, "Y", "N", "Y"); }, "^BUN,50,Y,N,Y"},
      {[&] { (void)z.zplSetFontWithOrientation("N", 30, 20, "SIMSUN", "E", "FNT"); }, "^A@N,30,20,E:SIMSUN.FNT"},
      {[&] { (void)z.zplGraphicBoxWithWidth(100, 50, 3, std::nullopt, -1); }, "^GB100,50,3,,^FS"},
      {[&] { (void)z.zplBarcodeCode128WithOrientation("N", 80, "Y", "N", "N", std::nullopt); }, "^BCN,80,Y,N,N,"},
      {[&] { (void)z.zplBarcodeQRcodeWithOrientation("N", 2, 5, "M"); }, "^BQN,2,5,M"},
      {[&] { (void)z.zplSetFont("0", "N", 30, -1); }, "^A0N,30,"},
      {[&] { (void)z.zplChangeDefaultFont("0", 20, 30); }, "^CF0,20,30"},
      {[&] { z.zplLabelHomeWithXPos(0, 0); }, "^LH0,0^FS"},
  };
  for (const auto& [build, expected] : cases) {
    // Starting the queue afresh is what makes the joined data equal to the one command under test.
    z.initCMDQueue();
    build();
    EXPECT_EQ(z.generateCMDData(), expected);
  }
}

TEST_F(ZPL, GraphicsDownloadIsTwoBlocksAndDataJoinsWithNothingBetween) {
  auto& z = PTCommandZPL::share();
  // Twenty dots need three bytes a row, the last one half used. The header and the graphic are
  // queued as separate blocks.
  ASSERT_TRUE(z.zplDownloadGraphicsWithStoreDevice("R", "IMG", "GRF", 20, "FF,:"));
  ASSERT_EQ(z.cmdQueue()->size(), 2u);
  // Total bytes: 3 a row x 2 rows ("FF" then the row filled, ":" repeats it), not the 4 of the text.
  EXPECT_EQ((*z.cmdQueue())[0], "~DGR:IMG.GRF,6,3,");
  EXPECT_EQ((*z.cmdQueue())[1], "FF,:");
  z.initCMDQueue();
  z.zplFormatStart();
  z.zplFieldOriginWithXAxis(1, 2, 0);
  ASSERT_TRUE(z.zplFieldData("收"));
  z.zplFormatEnd();
  // ZPL needs no line ends, so the blocks are joined directly. The origin's last argument 0 is
  // written out, whereas -1 would have left its place empty.
  EXPECT_EQ(hex(z.generateCMDData()), hex("^XA^FO1,2,0^FD\xCA\xD5^FS^XZ"));
  EXPECT_FALSE(z.zplFieldData(std::string("\xFF")));
  // Start, origin, data and end make four entries; the refused field adds none.
  EXPECT_EQ(z.cmdQueue()->size(), 4u);
}

TEST(ESCEngine, TemplatesBecomeTokensOfBytes) {
  struct Case {
    std::string tmpl;
    PTCommandESC::DataDict data;
    std::string expected;
  };
  // A template is split at spaces. Upper-case control names become their byte, while "lf" is two
  // plain letters. A bare digit is its ASCII character, so "0" is 30, but a number in brackets is
  // one byte cut to eight bits: [48] is 30, [-1] is FF and [300] is 2C. A name found in the data
  // is replaced by its bytes, which may contain zeros.
  const Case cases[] = {
      {"ESC @", {}, "1B 40"},
      {"GS v 0 [3] [SIZE] [DATA]", {{"[SIZE]", std::string("\x02\x00\x01\x00", 4)}, {"[DATA]", std::string("\xFF\x00", 2)}},
       "1D 76 30 03 02 00 01 00 FF 00"},
      {"AB", {}, "41 42"},
      {"LF", {}, "0A"},
      {"lf", {}, "6C 66"},
      {"RE DEL US", {}, "1E 7F 1F"},
      {"[48] [02] [-1] [300] [] [x]", {}, "30 02 FF 2C 00 00"},
      {"ESC  @", {}, "1B 40"},
      {"J ( 0 1 ;", {}, "4A 28 30 31 3B"},
  };
  for (const auto& c : cases) {
    PTCommandESC esc;
    esc.initCMDQueue();
    ASSERT_TRUE(esc.sendDataWithCMD(c.tmpl, c.data)) << c.tmpl;
    EXPECT_EQ(commandsHex(esc.generateCMDData()), c.expected) << c.tmpl;
  }
  PTCommandESC esc;
  esc.initCMDQueue();
  ASSERT_TRUE(esc.sendDataWithCMD("ESC  @"));
  EXPECT_EQ(esc.cmdQueue()->size(), 3u);  // the empty token is an empty block
  // The result is the sum of both arguments as two bytes, low byte first: 300 + 3 = 303 = 012F
  // hex. At 65,535 + 1 the sum passes 16 bits and wraps to 00 00.
  EXPECT_EQ(commandsHex(PTCommandESC::generateLengthDataWithDataLength(300, 3)), "2F 01");
  EXPECT_EQ(commandsHex(PTCommandESC::generateLengthDataWithDataLength(65535, 1)), "00 00");
  // Each argument becomes two bytes, low byte first: 258 is 02 01 and -1 is FF FF.
  EXPECT_EQ(commandsHex(PTCommandESC::generateDataWithFirst(258, -1)), "02 01 FF FF");
  esc.initCMDQueue();
  // Text is closed with a line feed, the 0A at the end.
  ASSERT_TRUE(esc.escAddTextDataToCMDQueue("abc"));
  EXPECT_EQ(commandsHex(esc.generateCMDData()), "61 62 63 0A");
}

TEST(ESCEngine, APlaceholderWithoutValueIsRefusedWhole) {
  PTCommandESC esc;
  esc.initCMDQueue();
  esc.escInitializePrinter();
  // [DATA] has no value. The command must not go out in part, because the printer would take the
  // bytes that follow as the missing image. Only the earlier ESC @ remains in the queue.
  auto r = esc.sendDataWithCMD("GS v 0 [0] [SIZE] [DATA]", {{"[SIZE]", "xx"}});
  EXPECT_FALSE(r);
  EXPECT_EQ(commandsHex(esc.generateCMDData()), "1B 40");
  PTCommandESC none;
  // Without a queue the call still reports success, but its bytes are dropped. A caller must call
  // initCMDQueue() first and cannot learn of the omission from the result.
  EXPECT_TRUE(none.sendDataWithCMD("ESC @"));
  EXPECT_EQ(none.generateCMDData(), "");
}

TEST(ESCBuilders, WriteTheirBytesExactly) {
  // Numbers of two bytes go low byte first, so position 300 is 2C 01. Bar code type 4 ends its
  // data with a NUL, type 73 puts a count in front. In the GS ( commands the length covers the
  // fixed bytes too: storing "AB" as a QR code gives 05 00, for 31 50 30 and the two letters. A
  // raster 10 dots wide has 2 bytes a row.
  const std::pair<std::function<void(PTCommandESC&)>, std::string> cases[] = {
      {[](auto& e) { e.escInitializePrinter(); }, "1B 40"},
      {[](auto& e) { e.escPrintAndFeedLines(3); }, "1B 64 03"},
      {[](auto& e) { e.escSetRightSideCharacterSpacing(2); }, "1B 20 02"},
      {[](auto& e) { e.escSelectPaperSonsorsToOutputPaperEndSingals("3"); }, "1B 63 33 03"},
      {[](auto& e) { e.escSetAbsolutePrintPosition(300); }, "1B 24 2C 01"},
      {[](auto& e) { (void)e.escPrintRasterBitImageScaleMode(0, 10, 2, std::string("\x01\x02\x03\x04", 4)); },
       "1D 76 30 00 02 00 02 00 01 02 03 04"},
      {[](auto& e) { (void)e.escPrintBarCodeWithType(4, "123"); }, "1D 6B 04 31 32 33 00"},
      {[](auto& e) { (void)e.escPrintBarCodeWithType(73, "123"); }, "1D 6B 49 03 31 32 33"},
      {[](auto& e) { (void)e.escQRCodeStoreDataInSymbolStorageAreaWithQRcode("AB"); }, "1D 28 6B 05 00 31 50 30 41 42"},
      {[](auto& e) { e.escExecutePowerOffSequence(); }, "10 14 02 01 08"},
      {[](auto& e) { e.escClearBuffer(); }, "10 14 08 01 03 14 01 06 02 08"},
      {[](auto& e) { e.escMaxiCodeTransmitSymbolDataSizeInSymbolStorageArea(); }, "1D 28 6B 03 00 32 52 30"},
      {[](auto& e) { e.escReadFromNVUserMemoryAddress(258, 16); }, "1C 67 32 00 02 01 00 00 10 00"},
      {[](auto& e) { (void)e.escChangeMemorySwitchData("AB"); }, "1D 28 45 03 00 03 41 42"},
      {[](auto& e) { e.escSelectOrCancelUserDefinedCharacterSet(1); }, "1B 25 01"},
      {[](auto& e) { e.escTransmitMaintenanceCounter(5); }, "1D 67 32 00 06 00"},
      {[](auto& e) { e.escSelectPrintDensityMode(3); }, "1D 28 4B 02 00 31 03"},
      {[](auto& e) { e.escSelectPrintControlMode(1); }, "1D 28 4B 02 00 30 01"},
      {[](auto& e) { e.escSelectPrintSpeedMode(2); }, "1D 28 4B 02 00 32 02"},
      {[](auto& e) { (void)e.escCompositeSymbolStoreDataInSymbolStorageAreaMode(48, 65, "1"); },
       "1D 28 6B 06 00 34 50 30 30 41 31"},
      {[](auto& e) { (void)e.escDefineDownloadedGraphicsDataColumnFormatKC1(32, 32, 8, 8, "A"); },
       "1D 28 4C 0B 00 30 54 30 20 20 01 08 00 08 00 41"},
      {[](auto& e) { e.escSelectCounterModeB_SA(1, 99, 1, 1, 0); }, "1D 43 3B 31 3B 39 39 3B 31 3B 31 3B 30 3B"},
      {[](auto& e) { e.escDrawLineWithX1(1, 2, 3, 4, 1); }, "1D 28 51 0C 00 30 01 00 02 00 03 00 04 00 01 30 01"},
      {[](auto& e) { e.escDrawRectangleX1(1, 2, 3, 4, 1); },
       "1D 28 51 0E 00 31 01 00 02 00 03 00 04 00 01 30 30 01 01"},
      {[](auto& e) { e.escSetPrintableAreaWhenPageModeSelectedWX(1, 2, 3); }, "1D 28 50 08 00 30 01 00 02 00 03 00 01"},
      {[](auto& e) { e.escSelectCounterModeA_MinimumValue(1, 300, 0, 1); }, "1D 43 31 01 00 2C 01 00 01"},
  };
  for (const auto& [build, expected] : cases) {
    PTCommandESC esc;
    esc.initCMDQueue();
    build(esc);
    EXPECT_EQ(commandsHex(esc.generateCMDData()), expected);
  }
}

// The ~DG total is bytes per row x rows of the (plain or compressed) hex; a width near INT_MAX gives its
// bytes per row without overflowing, a width that is not positive is refused.
TEST_F(ZPL, GraphicsTotalIsBytesPerRowTimesRowsForAnyWidth) {
  struct Case {
    int width;
    std::string data;
    const char* head;  // absent: refused
  };
  // In the INT_MAX case the row is 268,435,456 bytes and the single byte FF counts as one started
  // row, so the total equals the bytes per row. The data is not expanded to that size.
  const Case cases[] = {
      {8, "FF", "~DGR:G.GRF,1,1,"},
      {9, "FFFF" "0000" "AA", "~DGR:G.GRF,6,2,"},          // 2 bytes a row, 2.5 rows: the last filled
      {16, "FFFF:::", "~DGR:G.GRF,8,2,"},                  // a row and three repeats
      {16, "!,", "~DGR:G.GRF,4,2,"},                        // a row of F, a row of 0
      {64, "hFF", "~DGR:G.GRF,24,8,"},                      // h: 40 digits of F, 2.5 rows of 16
      {2147483647, "FF", "~DGR:G.GRF,268435456,268435456,"},  // INT_MAX dots: (w + 7) / 8 would overflow
      {0, "FF", nullptr},
      {-8, "FF", nullptr},
  };
  auto& z = PTCommandZPL::share();
  for (const auto& c : cases) {
    z.initCMDQueue();
    auto done = z.zplDownloadGraphicsWithStoreDevice("R", "G", "GRF", c.width, c.data);
    // A refused width must leave neither the header nor the data behind, as a header alone would
    // make the printer wait for graphic bytes.
    if (!c.head) {
      EXPECT_FALSE(done) << c.width;
      EXPECT_TRUE(z.cmdQueue()->empty()) << c.width;
      continue;
    }
    ASSERT_TRUE(done) << c.width;
    ASSERT_EQ(z.cmdQueue()->size(), 2u) << c.width;
    EXPECT_EQ((*z.cmdQueue())[0], c.head) << c.width;
    // The total counts the expanded rows, yet the data is queued exactly as given, still
    // compressed.
    EXPECT_EQ((*z.cmdQueue())[1], c.data) << c.width;
  }
}

// Field data is escaped in its GB 18030 bytes: 乛 is 81 5E and 乢 81 5F, whose trail bytes a printer reads
// as "^" (a command) and "_" (the hex indicator). Escaping the characters before encoding missed them.
TEST_F(ZPL, FieldDataEscapesTheEncodedBytes) {
  // Only the byte that clashes is escaped: 乛 keeps its 81 and its 5E becomes _5E. The indicator
  // takes exactly two digits, so in _7EA the A is again an ordinary letter. 收件人 has no such byte
  // and therefore no ^FH_.
  const std::pair<std::string, std::string> cases[] = {
      {"收件人", "^FD" "\xCA\xD5\xBC\xFE\xC8\xCB" "^FS"},
      {"乛", "^FH_^FD" "\x81" "_5E^FS"},
      {"乢^", "^FH_^FD" "\x81" "_5F_5E^FS"},
      {"亊~A", "^FH_^FD" "\x81" "_7E_7EA^FS"},  // 亊 is 81 7E
      {"A^B", "^FH_^FDA_5EB^FS"},
  };
  auto& z = PTCommandZPL::share();
  for (const auto& [text, expected] : cases) {
    z.initCMDQueue();
    ASSERT_TRUE(z.zplFieldData(text)) << text;
    EXPECT_EQ(hex(z.generateCMDData()), hex(expected)) << text;
    // Between ^FD and ^FS no byte starts a command.
    std::string field = z.generateCMDData();
    // Cuts off everything up to ^FD and the closing ^FS, whose own carets would otherwise be found
    // by the search.
    field = field.substr(field.find("^FD") + 3);
    field.resize(field.size() - 3);
    EXPECT_EQ(field.find_first_of("^~"), std::string::npos) << text;
  }
}

// A line end inside a quoted TSPL text would end the command and run the rest as commands of its own
// ("PRINT 1,1" printing labels): refused whole, nothing queued.
TEST_F(TSPL, TextsWithALineEndAreRefused) {
  auto& t = PTCommandTSPL::share();
  t.initCMDQueue();
  // CR and LF are each enough for a refusal, alone or together, and so is a text that is nothing
  // but a line feed.
  const std::string texts[] = {"A\r\nPRINT 1,1", "A\nPRINT 3,1", "A\rB", "\n"};
  for (const auto& text : texts) {
    EXPECT_FALSE(t.printTexTWithXPos(0, 0, "TSS24.BF2", 0, 1, 1, text));
    EXPECT_FALSE(t.printBarcodeWithXPos(0, 0, "128", 80, 1, 0, 2, 2, text));
    EXPECT_FALSE(t.printQRcodeWithXPos(0, 0, "M", 4, "A", 0, "M2", "S7", text));
  }
  EXPECT_TRUE(t.generateCMDQueue()->empty());
  // The same words without a line end are accepted: inside the quotes they are only text to print.
  EXPECT_TRUE(t.printTexTWithXPos(0, 0, "TSS24.BF2", 0, 1, 1, "A PRINT 1,1"));
  EXPECT_EQ(t.generateCMDQueue()->size(), 1u);
}

// Sizes that do not fit their bytes are refused instead of wrapping: GS k counts its data in one byte,
// GS v 0 its bytes per row and rows in two each (a width near INT_MAX or INT64_MAX included).
TEST(ESCBuilders, SizesBeyondTheirBytesAreRefused) {
  // The limits are tested from both sides. 255 characters give the count FF, while 256 would wrap
  // to 00. 524,280 dots are 65,535 bytes a row, written FF FF; one dot more needs 65,536 and is
  // refused, as are 65,536 rows. Widths of zero or less are refused too. An accepted case is
  // compared only by its opening bytes.
  const std::pair<std::function<os::Result<void>(PTCommandESC&)>, const char*> cases[] = {
      {[](auto& e) { return e.escPrintBarCodeWithType(73, std::string(255, '1')); }, "1D 6B 49 FF"},
      {[](auto& e) { return e.escPrintBarCodeWithType(73, std::string(256, '1')); }, nullptr},
      {[](auto& e) { return e.escPrintBarCodeWithType(72, std::string(1000, '1')); }, nullptr},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, 9, 1, "AB"); }, "1D 76 30 00 02 00 01 00"},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, 524280, 1, ""); }, "1D 76 30 00 FF FF 01 00"},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, 524281, 1, ""); }, nullptr},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, 2147483647, 1, ""); }, nullptr},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, INT64_MAX, 1, ""); }, nullptr},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, 8, 65536, ""); }, nullptr},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, 0, 1, ""); }, nullptr},
      {[](auto& e) { return e.escPrintRasterBitImageScaleMode(0, -8, 1, ""); }, nullptr},
  };
  int i = 0;
  for (const auto& [build, head] : cases) {
    PTCommandESC esc;
    esc.initCMDQueue();
    auto done = build(esc);
    if (!head) {
      // The builders have no name to print, so the case's index in the table identifies a failure.
      EXPECT_FALSE(done) << i;
      EXPECT_EQ(esc.generateCMDData(), "") << i;
    } else {
      ASSERT_TRUE(done) << i;
      EXPECT_EQ(commandsHex(esc.generateCMDData()).substr(0, std::string(head).size()), head) << i;
    }
    ++i;
  }
}

TEST(ESCBuilders, BarcodeAndSymbolDataOutsideASCIIOrWithNulIsRefusedWhole) {
  PTCommandESC esc;
  esc.initCMDQueue();
  // The literal is split because \0 followed by 3 would be read as the single octal escape \03.
  // The length 4 keeps the NUL, at which a plain C string would end.
  EXPECT_FALSE(esc.escPrintBarCodeWithType(73, std::string("12\0" "3", 4)));
  EXPECT_FALSE(esc.escPrintBarCodeWithType(4, "面单"));
  EXPECT_FALSE(esc.escQRCodeStoreDataInSymbolStorageAreaWithQRcode("网址"));
  EXPECT_FALSE(esc.escAddTextDataToCMDQueue(std::string("\xFF")));
  // After four refusals the queue is still empty, so none of them left a command head behind.
  EXPECT_EQ(esc.generateCMDData(), "");
  // Chinese is refused only as bar code or QR data. As plain text it is accepted and sent in GB
  // 18030 with its line feed.
  ASSERT_TRUE(esc.escAddTextDataToCMDQueue("收"));
  EXPECT_EQ(commandsHex(esc.generateCMDData()), "CA D5 0A");
}

}  // namespace
