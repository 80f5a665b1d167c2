#pragma once
// The page on which the courier binds a work mobile (verify style 0) or verifies a changed device
// (verify style 1) with an SMS code. So far the page only carries its two settings; its screen and the
// SMS exchange arrive with the sign-in and verification work.
#include "os/ui/ViewController.h"

class QZCBindMobileViewController : public os::ui::ViewController {
 public:
  void setVerifyStyle(long style) { verifyStyle_ = style; }
  long verifyStyle() const { return verifyStyle_; }
  // 0: order taking next, 1: delivery next.
  void setPushPageType(long type) { pushPageType_ = type; }
  long pushPageType() const { return pushPageType_; }

 private:
  long verifyStyle_ = 0;
  long pushPageType_ = 0;
};
