#include "os/foundation/GB18030.h"

#include <gtest/gtest.h>

#include "os/foundation/Encoding.h"

namespace {

struct Case {
  const char* text;
  const char* hex;  // the GB 18030 bytes
};

TEST(GB18030, EncodesOneTwoAndFourByteForms) {
  const Case cases[] = {
      {"", ""},
      {"ABC 1,2", "41424320312c32"},
      {"扫码有惊喜", "c9a8c2ebd3d0beaacfb2"},  // common characters: two bytes each
      {"米", "c3d7"},
      {"€", "a2e3"},
      {"😀", "9439fc36"},   // outside the BMP: four bytes
      {"\xC2\x80", "81308130"},  // U+0080: four bytes
  };
  for (const auto& c : cases) {
    auto bytes = os::text::encodeGB18030(c.text);
    ASSERT_TRUE(bytes) << c.text << ": " << bytes.error()->description();
    EXPECT_EQ(os::hexEncode(*bytes), c.hex) << c.text;
    auto back = os::text::decodeGB18030(*bytes);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.text);
  }
}

TEST(GB18030, TextWithoutAFormIsAnErrorNotAGuess) {
  const std::string bad[] = {
      std::string("ab\xFF" "cd"),        // not UTF-8
      std::string("x\xED\xA0\x80y"),      // a lone surrogate written as UTF-8
      std::string("\xE6\x89"),            // a cut character at the end
  };
  for (const auto& text : bad) {
    auto bytes = os::text::encodeGB18030(text);
    ASSERT_FALSE(bytes) << os::hexEncode(text);
    EXPECT_EQ(bytes.error()->domain(), os::text::kGB18030ErrorDomain);
  }
}

TEST(GB18030, BytesThatAreNotGB18030DoNotDecode) {
  auto text = os::text::decodeGB18030(std::string("\x81\x30", 2));  // half of a four-byte form
  EXPECT_FALSE(text);
}

TEST(GB18030, LongTextsConvertWhole) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "面单";
  auto bytes = os::text::encodeGB18030(text);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 12000u);
}

}  // namespace
