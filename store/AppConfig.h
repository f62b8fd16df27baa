// TAppConfig lives with the platform services (app/core/AppConfig.h), which read it without
// depending on the store; this include keeps working for code that finds it here.
#pragma once

#include "app/core/AppConfig.h"
