#include "shell/app_identity.hpp"

// windows.h first: shobjidl.h relies on its types.
// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#pragma comment(lib, "shell32.lib")

namespace skelvan::shell {

void set_app_identity() { SetCurrentProcessExplicitAppUserModelID(L"com.skelvan.app"); }

}  // namespace skelvan::shell
