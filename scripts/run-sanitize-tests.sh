#!/usr/bin/env bash
# Runs the C++ suites of a sanitize build (make test-sanitize, .ci/run) with
# the sanitizer options and third-party suppressions of tests/sanitize/.
#   scripts/run-sanitize-tests.sh BUILD_DIR [ctest options...]
set -euo pipefail

build=${1:?usage: run-sanitize-tests.sh BUILD_DIR [ctest options...]}
shift
supp=$(cd "$(dirname "$0")/../tests/sanitize" && pwd)

# Any report fails the test that caused it; children (the skelvan binary the
# suites start) inherit the same options.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

cd "$build"
ctest --output-on-failure --timeout 900 "$@"
