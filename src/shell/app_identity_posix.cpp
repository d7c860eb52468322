/*
 * Supplies an empty set_app_identity so start-up code needs no platform check.
 */
#include "shell/app_identity.hpp"

namespace skelvan::shell {

void set_app_identity() {}

}  // namespace skelvan::shell
