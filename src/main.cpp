/*
 * Hands the process arguments to skelvan::run and returns its result as the exit code.
 */
#include "run.hpp"

int main(int argc, char** argv) { return skelvan::run(argc, argv); }
