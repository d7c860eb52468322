#pragma once

namespace skelvan::shell {

// Windows: gives the process the app's user model identity ("com.skelvan.app")
// so the taskbar, notifications and pinned shortcuts group under it. A no-op
// elsewhere. Call first thing at start-up; the result is not checked.
void set_app_identity();

}  // namespace skelvan::shell
