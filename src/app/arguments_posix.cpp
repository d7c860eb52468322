/*
 * Copies argv into owned strings unchanged, program name included at index 0.
 */
#include "app/arguments.hpp"

namespace skelvan::app {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace skelvan::app
