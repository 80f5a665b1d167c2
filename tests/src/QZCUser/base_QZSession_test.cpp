/*
 * Checks that QZSession hands out one shared record whose fields start absent, keep what they are
 * given and can be cleared again.
 */
#include <gtest/gtest.h>

#include "QZCUser/Manager/QZSession.h"

TEST(SessionRecord, OneSharedRecordStartsEmptyAndKeepsWhatItIsGiven) {
  auto& session = QZSession::sharedInstance();
  EXPECT_EQ(&session, &QZSession::sharedInstance());
  // These checks must come before the setters, because the record keeps its values between calls.
  EXPECT_EQ(session.openId(), std::nullopt);
  EXPECT_EQ(session.tamskSessionCode(), std::nullopt);
  session.setOpenId("open-1");
  session.setSessionCode("sc");
  session.setTamskTimestamp("1765584000");
  EXPECT_EQ(QZSession::sharedInstance().openId(), "open-1");
  EXPECT_EQ(QZSession::sharedInstance().sessionCode(), "sc");
  EXPECT_EQ(QZSession::sharedInstance().tamskTimestamp(), "1765584000");
  EXPECT_EQ(QZSession::sharedInstance().userName(), std::nullopt);
  session.setOpenId(std::nullopt);
  EXPECT_EQ(QZSession::sharedInstance().openId(), std::nullopt);
}
