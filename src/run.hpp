#pragma once

namespace skelvan {

// Parses the command line and runs the desktop or the headless front end.
// Returns the process exit status.
int run(int argc, char** argv);

}  // namespace skelvan
