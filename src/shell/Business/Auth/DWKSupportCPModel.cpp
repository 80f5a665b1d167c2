#include "shell/Business/Auth/DWKSupportCPModel.h"

OS_RECORD_REGISTER(DWKSupportCPModel)
