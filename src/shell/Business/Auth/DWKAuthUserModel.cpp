/*
 * Registers the login record and lists the ten fields its record definition covers, on top of
 * QZCTrellisModel.
 */
#include "shell/Business/Auth/DWKAuthUserModel.h"

OS_RECORD_REGISTER(DWKAuthUserModel)

OS_RECORD_DEFINE(DWKAuthUserModel, QZCTrellisModel, OS_FIELD(accountId), OS_FIELD(mirelleLoginAccount), OS_FIELD(mirelleUserId), OS_FIELD(realName), OS_FIELD(bizUid), OS_FIELD(openId), OS_FIELD(status), OS_FIELD(mobile), OS_FIELD(cpCode), OS_FIELD(postmanId))
