#include "shell/Business/Auth/DWKAuthUserModel.h"

OS_RECORD_REGISTER(DWKAuthUserModel)
