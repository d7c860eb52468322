#pragma once

// A local swarm for tests, benchmarks and browser demos: torrents made on the
// fly, a minimal HTTP tracker and a seeding session, all bound to 127.0.0.1.
// Nothing here talks to any other address. The header has no libtorrent or
// GoogleTest types, so small tools can use it as well.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace skelvan::test {

// Nothing listens on port 1 of the loopback address: announces are refused.
inline const std::string k_closed_tracker = "http://127.0.0.1:1/announce";

// A fresh folder under the system's temporary folder, removed (with its
// content) when the object dies. Not copyable; movable.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "skelvan-test");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&&) = delete;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& sub) const { return m_path / sub; }

private:
    std::filesystem::path m_path;
};

// Polls `pred` every few milliseconds until it is true or `timeout` passes.
// Returns the last value of `pred`.
bool wait_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// One file of a torrent: its path inside the torrent ('/'-separated; for a
// multi-file torrent without the torrent's own name) and its size in bytes.
struct FileSpec {
    std::string path;
    std::uint64_t size = 0;
};

struct TorrentSpec {
    std::string name = "sample";
    // One entry and single_file = true: a single-file torrent named `name`
    // (the entry's path is ignored). Otherwise a multi-file torrent whose
    // files live under the folder `name`.
    std::vector<FileSpec> files = {{"sample.bin", 256 * 1024}};
    bool single_file = true;
    int piece_size = 16 * 1024;
    std::vector<std::string> trackers;  // announce URLs written into the torrent
    std::uint32_t seed = 1;             // content is a deterministic function of this
    // Which piece hashes the torrent carries: SHA-1 (v1), SHA-256 trees (v2) or both.
    enum class Hashes { hybrid, v1_only, v2_only } hashes = Hashes::hybrid;
};

// What make_torrent produced.
struct MadeTorrent {
    std::string name;
    std::filesystem::path torrent_file;  // the .torrent file
    std::filesystem::path content_dir;   // folder holding the payload as a seeder expects it
                                         // (single file: content_dir/name; multi: content_dir/name/...)
    std::string info_hash;               // 40 lower-case hex digits (v1)
    std::string magnet;                  // magnet:?xt=urn:btih:<hash>&dn=<name>[&tr=<tracker>...]
    std::vector<FileSpec> files;         // user files in metadata order (pad files excluded)
    std::uint64_t total_size = 0;        // sum of the user files

    // Bytes of file `index` (of `files`) as written to content_dir.
    std::string file_content(std::size_t index) const;
};

// Writes the payload under `dir`/content-<name> and the torrent to
// `dir`/<name>.torrent (libtorrent's create_torrent, which inserts BEP 47
// pad files in multi-file torrents).
MadeTorrent make_torrent(const std::filesystem::path& dir, const TorrentSpec& spec);

// The magnet link of `t` with another tracker list (e.g. none, or a given one).
std::string magnet_with_trackers(const MadeTorrent& t, const std::vector<std::string>& trackers);

// A minimal HTTP BitTorrent tracker on 127.0.0.1, ephemeral port. Answers
// /announce with a compact IPv4 peer list of every peer that announced the
// same info hash (the caller excluded) and a short interval so that late
// joiners find each other quickly.
class LocalTracker {
public:
    explicit LocalTracker(int interval_seconds = 2);
    ~LocalTracker();
    LocalTracker(const LocalTracker&) = delete;
    LocalTracker& operator=(const LocalTracker&) = delete;

    std::uint16_t port() const;
    std::string announce_url() const;  // http://127.0.0.1:<port>/announce

    // Number of distinct peers that announced `info_hash_hex` (not "stopped").
    std::size_t peer_count(const std::string& info_hash_hex) const;
    std::size_t announce_count() const;

    // From now on every announce is refused with this "failure reason"
    // (raw bytes, as a misbehaving tracker may send them).
    void refuse_with(std::string reason);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A libtorrent session on 127.0.0.1 (ephemeral port, no DHT/LSD/UPnP/NAT-PMP)
// seeding torrents made by make_torrent from their content folders.
class Seeder {
public:
    struct Options {
        // 0 = unlimited; bytes per second.
        int upload_rate_limit = 0;
        // Optional tracker every seeded torrent also announces to.
        std::string extra_tracker;
    };

    Seeder();
    explicit Seeder(Options options);
    ~Seeder();
    Seeder(const Seeder&) = delete;
    Seeder& operator=(const Seeder&) = delete;

    // Starts seeding `t` and waits until the torrent is seeding (and, when
    // the torrent or the seeder names a tracker, until it has announced).
    // Returns false when that does not happen within `timeout`.
    bool seed(const MadeTorrent& t, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::uint16_t port() const;    // listen port on 127.0.0.1
    std::string endpoint() const;  // "127.0.0.1:<port>"

    // Total payload bytes uploaded by this seeder so far.
    std::uint64_t uploaded_bytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// One entry of a hand-made info dictionary: raw path parts, content, and
// for a (BEP 47) symbolic link entry its raw target parts.
struct RawFile {
    std::vector<std::string> path;
    std::string content;
    std::vector<std::string> link;  // non-empty: a symbolic link entry
};

// A v1 .torrent written byte by byte as a hostile maker would: nothing is
// cleaned, piece hashes are real. With `single`, the one entry makes a
// single-file torrent named `name`. No announce key when `tracker` is empty.
std::string raw_torrent(const std::string& name, const std::vector<RawFile>& files,
                        const std::string& tracker = {}, bool single = false);

// Every path below `root` (symbolic links not followed).
std::set<std::filesystem::path> tree(const std::filesystem::path& root);

}  // namespace skelvan::test
