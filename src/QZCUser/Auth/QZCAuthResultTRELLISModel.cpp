/*
 * Lists, for each login reply record, the fields its JSON conversion covers; a field added to a
 * class in the header needs its entry here as well.
 */
#include "QZCUser/Auth/QZCAuthResultTRELLISModel.h"

OS_RECORD_DEFINE(QZCAuthResultSessionTRELLISModel, QZCTrellisModel, OS_FIELD(sessionId), OS_FIELD(refreshToken))
OS_RECORD_DEFINE(QZCAuthResultSignatureTRELLISModel, QZCTrellisModel, OS_FIELD(appToken), OS_FIELD(domain), OS_FIELD(nonce), OS_FIELD(org), OS_FIELD(signature), OS_FIELD(timestamp))
OS_RECORD_DEFINE(QZCAuthResultPushLoginTRELLISModel, QZCTrellisModel, OS_FIELD(username), OS_FIELD(password))
OS_RECORD_DEFINE(QZCAuthResultTRELLISModel, QZCTrellisModel, OS_FIELD(pushLogin), OS_FIELD(session), OS_FIELD(signature), OS_FIELD(userInfo))
