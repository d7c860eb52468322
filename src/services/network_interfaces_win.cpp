#include "services/network_interfaces.hpp"

namespace skelvan::services {

// Not listed on Windows yet (GetAdaptersAddresses would): the settings then
// offer "all interfaces" only, which binds as before.
std::vector<NetworkInterface> list_network_interfaces() { return {}; }

}  // namespace skelvan::services
