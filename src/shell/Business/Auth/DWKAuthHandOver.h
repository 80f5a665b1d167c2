#pragma once
// The hand-over that ends every successful sign-in of the shell: the courier record becomes the
// module's profile file, the courier module logs the courier in, the access token goes to the keychain,
// the analytics channel is set and the module's first screen is shown. One function object shared by
// the pages that end a sign-in; each page names its variant. The first screen is the root of a new
// stack that replaces the window's root: the pages of the sign-in go, none stays under it.
//
// Called on the main thread; the module's answers come on the main queue and are applied only while the
// page still exists (nothing is stored for a page that has gone).
#include <memory>
#include <string>

#include "shell/Business/Auth/DWKUserInfoTrellisModel.h"
#include "shell/UI/Base/DWKViewController.h"

class DWKAuthHandOver {
 public:
  enum class Page {
    signIn,          // a closed city pushes the city page
    identification,  // as signIn
    cityNotOpen,     // as identification, but a city still closed only clears the HUD
    password,        // as identification, without the city test and without the channel
  };

  explicit DWKAuthHandOver(Page page) : page_(page) {}
  void operator()(const std::shared_ptr<DWKViewController>& page,
                  const std::shared_ptr<DWKUserInfoTrellisModel>& record) const;

  // The error shown when the module gives no screen.
  std::string noScreenText() const;

 private:
  Page page_;
};
