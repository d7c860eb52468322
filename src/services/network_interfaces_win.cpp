/*
 * Lists the adapters that have an IPv4 or IPv6 unicast address, using GetAdaptersAddresses. The
 * call fills one buffer with linked records, and each adapter record carries its own address list,
 * so no merging by name is needed.
 */
#include "services/network_interfaces.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket types first.
#include <iphlpapi.h>

#include <vector>

namespace skelvan::services {

// The adapter's name is its GUID: that is the device name libtorrent binds to
// ("{GUID}:port"); the friendly name ("Ethernet") is not unique.
std::vector<NetworkInterface> list_network_interfaces() {
    std::vector<NetworkInterface> out;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starts as the overflow code so that the loop runs at least once.
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On overflow the call stores the size it needs in `size`, and the next pass grows the buffer
    // to it: if 20000 bytes are needed, the first try with 16384 fails and the second has room.
    // The need can grow between calls, hence a third try.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_UNSPEC,
                                    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // Covers a buffer still too small after three tries as well as other errors; the caller sees
    // an empty list.
    if (rc != NO_ERROR) return out;
    // The records and the strings they point to lie inside `buffer`, which must stay untouched
    // until the loop ends.
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        NetworkInterface entry{adapter->AdapterName != nullptr ? adapter->AdapterName : "", {}};
        for (auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next) {
            const sockaddr* sa = a->Address.lpSockaddr;
            char text[INET6_ADDRSTRLEN] = {};
            if (sa->sa_family == AF_INET) {
                ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
            } else if (sa->sa_family == AF_INET6) {
                ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
            } else {
                continue;
            }
            entry.addresses.emplace_back(text);
        }
        // An adapter without a name or without an IP address is left out.
        if (!entry.name.empty() && !entry.addresses.empty()) out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace skelvan::services
