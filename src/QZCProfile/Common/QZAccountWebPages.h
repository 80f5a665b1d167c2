#pragma once
// Addresses of the account centre's web pages. Every address is https; hosts and the page folder come
// from the "web" settings ("helpCenterHosts" by environment and "accountPages"); values put into an
// address are percent-encoded, and the courier's session code goes only to the service's own hosts.
// Main thread only.
#include <optional>
#include <string>

namespace QZAccountWebPages {

// A page of the help site of the environment (0 online, 1 pre-release, 2 daily) with the courier's
// open id and session code; absent for an unknown environment or a missing host.
std::optional<std::string> helpPage(long long environment, const std::string& page, const std::string& openId,
                                    const std::string& sessionCode);
// The invitation page of the mobile site for the courier.
std::optional<std::string> invitePage(const std::string& openId);
// The feedback page with user id, company code, company user id and mobile, in that order.
std::optional<std::string> feedbackPage(const std::string& userId, const std::string& cpCode, const std::string& cpUserId,
                                        const std::string& mobile);
// A wallet help page by its path ("/pobbleact/jijianfei.html").
std::optional<std::string> walletHelpPage(const std::string& path);
// "tel://" and the number when the number holds only digits, "+" and "-" (and at least one digit).
std::optional<std::string> dialAddress(const std::string& number);

}  // namespace QZAccountWebPages
