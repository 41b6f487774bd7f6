#pragma once
// Resource ids shared by runner.rc and the code.

#define IDI_APP_ICON 101
