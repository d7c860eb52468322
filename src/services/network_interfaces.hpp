#pragma once

#include <string>
#include <vector>

namespace skelvan::services {

// One network interface of the machine, as the settings offer it for binding.
struct NetworkInterface {
    std::string name;                    // e.g. "eth0"
    std::vector<std::string> addresses;  // IPv4 and IPv6, as text
};

// The machine's interfaces that have an address, in the system's order.
std::vector<NetworkInterface> list_network_interfaces();

}  // namespace skelvan::services
