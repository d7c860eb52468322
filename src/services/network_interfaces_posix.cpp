/*
 * Lists the interfaces that carry an IPv4 or IPv6 address by walking the list from getifaddrs.
 * That list has one node per address, not per interface, so nodes with the same name are merged
 * into one entry.
 */
#include "services/network_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace skelvan::services {

std::vector<NetworkInterface> list_network_interfaces() {
    std::vector<NetworkInterface> out;
    ifaddrs* list = nullptr;
    // A failed call yields an empty result, the same as a machine with no addresses.
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // ifa_addr may be null for an interface without an address.
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = it->ifa_addr->sa_family;
        if (family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
        } else if (family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr, text,
                        sizeof text);
        } else {
            // Skipped before an entry is made, so an interface with only other address families
            // never appears.
            continue;
        }
        auto entry =
            std::find_if(out.begin(), out.end(), [&](const auto& n) { return n.name == it->ifa_name; });
        // Takes the iterator from insert, since growing the vector invalidates the old one. An
        // "eth0" with one IPv4 and one IPv6 address ends as one entry with two texts.
        if (entry == out.end()) entry = out.insert(out.end(), NetworkInterface{it->ifa_name, {}});
        entry->addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace skelvan::services
