// The words every page shows for a held action come from its kind, once per kind (QZCActionKind::
// holdWords through QZCActionWatch): each of the app's kinds names its hold as what it is, and a
// page watching one kind of a group shows another kind of the group held on the same subject in that
// kind's own words.
#include <gtest/gtest.h>

#include <set>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "os/net/TransportError.h"
#include "tests/src/QZCUser/KeptActions.h"

namespace {

struct HoldWordsRow {
  const char* kind;
  const char* line;
  const char* message;
};

const HoldWordsRow kHoldWordsRows[] = {
    {kQZCDutyActionKind, "上下班状态确认中", "上下班状态确认中，请稍候"},
    {kQZCAutoOnlineActionKind, "自动上班状态确认中", "自动上班状态确认中，请稍候"},
    {kQZCGrabActionKind, "抢单结果确认中", "网络异常，抢单结果确认中"},
    {kQZCTakePackageKind, "取件结果确认中", "取件结果确认中，请稍候"},
    {kQZCWaybillKind, "回传结果确认中", "回传结果确认中，请稍候"},
    {kQZCCancelKind, "取消结果确认中", "取消结果确认中，请稍候"},
    {kQZCMobileChangeActionKind, "手机号更换结果确认中", "手机号更换结果确认中，请稍候"},
    {kQZCMirelleBindActionKind, "Mirello账号绑定结果确认中", "Mirello账号绑定结果确认中，请稍候"},
    {kQZCMirelleUnbindActionKind, "Mirello账号解绑结果确认中", "Mirello账号解绑结果确认中，请稍候"},
    {kQZCWithdrawalKind, "提现结果确认中", "提现结果确认中，确认前请勿重复提现"},
};

class HoldWords : public ::testing::Test {
 protected:
  void SetUp() override {
    keepertest::forgetKeptActions();
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = "10001";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    QZCDutyActionKind::ensureRegistered();
    QZCGrabActionKind::ensureRegistered();
    QZCAutoOnlineActionKind::ensureRegistered();
    QZCTakingOrderRegisterOrderActionKinds();
    QZCProfileRegisterActionKinds();
  }
  void TearDown() override {
    keepertest::forgetKeptActions();
    QZCSessionFacts::sharedInstance().reset();
  }
};

}  // namespace

TEST_F(HoldWords, EachKindNamesItsHoldInItsOwnWords) {
  std::set<std::string> lines, messages;
  for (const auto& row : kHoldWordsRows) {
    SCOPED_TRACE(row.kind);
    ASSERT_TRUE(QZCActionKeeper::shared().kind(row.kind));
    QZCHoldWords words = QZCActionWatch::words(row.kind);
    EXPECT_EQ(words.title, "确认中");
    EXPECT_EQ(words.line, row.line);
    EXPECT_EQ(words.message, row.message);
    lines.insert(words.line);
    messages.insert(words.message);
  }
  // No two kinds share their words: each is named as what it is.
  EXPECT_EQ(lines.size(), std::size(kHoldWordsRows));
  EXPECT_EQ(messages.size(), std::size(kHoldWordsRows));
  // The withdrawal's line names the amount kept.
  QZCKeptAction withdrawal;
  withdrawal.kind = kQZCWithdrawalKind;
  withdrawal.asked = {{"money", "5"}, {"cents", 500}};
  EXPECT_EQ(QZCActionWatch::words(kQZCWithdrawalKind, withdrawal).line, "提现 5.00 元结果确认中");
}

// A page of the order's cancellation watches the cancellation; a take package of the order held shows
// there as the take package it is, and a waybill number of another order not at all.
TEST_F(HoldWords, AHeldActionOfTheGroupShowsInItsOwnKindsWords) {
  auto& keeper = QZCActionKeeper::shared();
  auto begun = keeper.begin(kQZCTakePackageKind, "9000001");
  ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
  keeper.sent(begun.ticket, os::net::makeTransportError(os::net::TransportErrorCode::timedOut));
  QZCActionWatch cancellation({kQZCCancelKind});
  auto hold = cancellation.hold("9000001");
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->action.kind, kQZCTakePackageKind);
  EXPECT_EQ(hold->words.line, "取件结果确认中");
  EXPECT_EQ(hold->words.message, "取件结果确认中，请稍候");
  EXPECT_FALSE(cancellation.hold("9000002"));
  EXPECT_TRUE(QZCActionWatch::stopsSending(kQZCCancelKind, "9000001"));
  EXPECT_FALSE(QZCActionWatch::stopsSending(kQZCCancelKind, "9000002"));
}
