#pragma once

// Test-only: puts the process-wide logging state back to "never initialised"
// so each test can call init_logging on a fresh data folder. Never call this
// outside tests.
namespace skelvan::logging {

void reset_logging_for_tests();

}  // namespace skelvan::logging
