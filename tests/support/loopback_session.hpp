#pragma once

// Settings shared by the plain libtorrent sessions of the test swarm and of
// the benchmarks' baseline, which drive libtorrent directly and must stay on
// 127.0.0.0/8 like the engine's loopback profile.

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/settings_pack.hpp>

namespace skelvan::test {

// libtorrent's high-throughput seeding settings, listening on 127.0.0.1 at a
// free port, with DHT, LSD, UPnP and NAT-PMP off. Several peers per address
// are allowed: every peer of a local swarm shares 127.0.0.1.
lt::settings_pack loopback_seed_settings();

// Blocks every peer outside 127.0.0.0/8, and all of IPv6.
lt::ip_filter loopback_only_filter();

}  // namespace skelvan::test
