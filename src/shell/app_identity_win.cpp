#include "shell/app_identity.hpp"

#include <windows.h>
#include <shobjidl.h>

#pragma comment(lib, "shell32.lib")

namespace skelvan::shell {

void set_app_identity() { SetCurrentProcessExplicitAppUserModelID(L"com.skelvan.app"); }

}  // namespace skelvan::shell
