#pragma once

#include <string>

namespace skelvan::shell {

class Bridge;
class MainWindow;

// Hooks for scripts/desktop-smoke.sh, inert unless their variable is set.
// Both act once the page is live (it has called the bridge's pageReady()):
//  SKELVAN_TEST_CLOSE_ON_FILE=PATH  sends the window a real close request as
//                                   soon as PATH exists;
//  SKELVAN_TEST_DROP_FILE=PATH      drags PATH onto the web view and drops it,
//                                   through the same events a user's drop makes.
void install_test_hooks(MainWindow& window, Bridge& bridge);

//  SKELVAN_TEST_STREAM_FILE=PATH    writes the stream server's address, token
//                                   included, to PATH: a new file readable by
//                                   its owner only (an existing one is left
//                                   alone and nothing is written).
void write_stream_address(const std::string& address);

}  // namespace skelvan::shell
