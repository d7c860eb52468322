#pragma once

namespace skelvan::engine {

// shipping: the product's network options (port 4240 on all interfaces,
// DHT, UPnP, LSD, public trackers). loopback: 127.0.0.1 on an ephemeral
// port, no DHT/LSD/UPnP/NAT-PMP, peers and trackers limited to
// 127.0.0.0/8. Tests, benchmarks and demos always use loopback.
enum class NetworkProfile { shipping, loopback };

}  // namespace skelvan::engine
