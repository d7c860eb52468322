/*
 * Builds a complete BitTorrent swarm on loopback: payload files with repeatable bytes, the
 * .torrent and magnet that describe them, an HTTP tracker and a libtorrent session that seeds.
 * make_torrent writes payload and metadata to disk, and its MadeTorrent is what Seeder::seed
 * loads, so the folder has to outlive the seeder. The tracker must exist before the torrent is
 * made if its announce URL is to be written inside. LocalTracker answers on its own thread, and a
 * mutex guards the swarm table, the announce count and the refusal that test threads read or set.
 * raw_torrent stands apart and returns bencoded bytes without touching the disk.
 */
#include "support/swarm.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/load_torrent.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/session_settings.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "support/loopback_session.hpp"

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace skelvan::test {

// ---------------------------------------------------------------- TempDir

TempDir::TempDir(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter separates folders made by one process, and the random number separates
        // processes that run at the same time.
        auto candidate = fs::temp_directory_path() / fmt::format("{}-{}-{:08x}", prefix, counter++, rd());
        std::error_code ec;
        // create_directory returns false when the folder already exists, so a taken name leads to
        // another attempt and an existing folder is never adopted, nor later deleted.
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // An empty path marks a moved-from object, which owns no folder.
    if (m_path.empty()) return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor; what
    // could not be deleted stays behind.
    fs::remove_all(m_path, ec);
}

// The standard leaves a moved-from path unspecified, so it is cleared explicitly. Otherwise both
// objects could delete the same folder.
TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }

// The predicate runs at least once, even with a zero timeout, and once more after the deadline. It
// runs on the caller's thread and is not interrupted, so a slow predicate can overrun the timeout.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---------------------------------------------------------------- torrents

namespace {

// Fills the buffer from a 64-bit xorshift generator, eight bytes per step, lowest byte first, so
// the bytes do not depend on the machine's byte order. The same seed, index and size give the same
// content. A size of 10 takes two steps, and the second one supplies only two bytes.
std::string make_content(std::uint32_t seed, std::size_t file_index, std::uint64_t size) {
    std::string out(size, '\0');
    std::uint64_t x = (std::uint64_t(seed) << 32) ^ (file_index * 0x9E3779B97F4A7C15ull) ^ 0xDEADBEEFull;
    // Zero is a fixed point of xorshift: the state would stay zero and the whole content with it.
    if (x == 0) x = 1;
    for (std::uint64_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::uint64_t b = 0; b < 8 && i + b < size; ++b) out[i + b] = char((x >> (b * 8)) & 0xff);
    }
    return out;
}

std::string url_encode(std::string_view text) {
    std::string out;
    // The loop variable is unsigned because std::isalnum is undefined for negative values, which
    // bytes above 0x7F would give as plain char. Each byte is escaped alone, so a space becomes
    // %20 and a two-byte UTF-8 character becomes two escapes.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// The regular-file check tells the two layouts apart: a torrent with one entry may still be a
// multi-file one, where content_dir/name is a folder. In that layout an index out of range throws
// through at().
std::string MadeTorrent::file_content(std::size_t index) const {
    fs::path p = files.size() == 1 && fs::is_regular_file(content_dir / name)
                     ? content_dir / name
                     : content_dir / name / files.at(index).path;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

MadeTorrent make_torrent(const fs::path& dir, const TorrentSpec& spec) {
    MadeTorrent made;
    made.name = spec.name;
    made.content_dir = dir / ("content-" + spec.name);
    fs::create_directories(made.content_dir);

    lt::file_storage storage;
    // Both conditions count: a spec with several files becomes a multi-file torrent even while
    // single_file keeps its default of true.
    bool single = spec.single_file && spec.files.size() == 1;
    for (std::size_t i = 0; i < spec.files.size(); ++i) {
        const auto& f = spec.files[i];
        std::string rel = single ? spec.name : spec.name + "/" + f.path;
        // Large payloads are written in chunks so benchmarks do not need a
        // gigabyte of memory.
        fs::path target = made.content_dir / rel;
        fs::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        constexpr std::uint64_t chunk = 8 * 1024 * 1024;
        if (f.size <= chunk) {
            auto bytes = make_content(spec.seed, i, f.size);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        } else {
            // Each chunk has its own seed, or every 8 MiB would repeat. A 20 MiB file with seed 1
            // gets chunks of 8, 8 and 4 MiB from seeds 1, 7920 and 15839.
            for (std::uint64_t done = 0; done < f.size; done += chunk) {
                auto bytes = make_content(spec.seed + std::uint32_t(done / chunk) * 7919u, i,
                                          std::min(chunk, f.size - done));
                out.write(bytes.data(), std::streamsize(bytes.size()));
            }
        }
        if (!out) throw std::runtime_error("cannot write " + target.string());
        // The path given to libtorrent is relative to content_dir, which is also where the payload
        // was just written. set_piece_hashes joins the two again to read the files, so they must
        // match.
        storage.add_file(rel, std::int64_t(f.size));
        made.files.push_back({single ? spec.name : f.path, f.size});
        made.total_size += f.size;
    }

    lt::create_flags_t flags{};
    if (spec.hashes == TorrentSpec::Hashes::v1_only) flags = lt::create_torrent::v1_only;
    if (spec.hashes == TorrentSpec::Hashes::v2_only) flags = lt::create_torrent::v2_only;
    lt::create_torrent creator(storage, spec.piece_size, flags);
    int tier = 0;
    // Each tracker gets a tier of its own, so the list order is the order of preference.
    for (const auto& url : spec.trackers) creator.add_tracker(url, tier++);
    // Reads the payload back from disk, so every file has to be written and closed by now;
    // generate() then needs the hashes computed here.
    lt::set_piece_hashes(creator, made.content_dir.string());
    std::vector<char> encoded;
    lt::bencode(std::back_inserter(encoded), creator.generate());

    made.torrent_file = dir / (spec.name + ".torrent");
    write_file(made.torrent_file, std::string(encoded.begin(), encoded.end()));

    // The encoded bytes are parsed again so that the info hash and file order come from the
    // finished torrent, as a client would see them.
    lt::torrent_info info(lt::span<const char>(encoded.data(), std::ptrdiff_t(encoded.size())),
                          lt::from_span);
    made.info_hash = lt::aux::to_hex(info.info_hashes().v1);
    // libtorrent orders the files of a torrent it creates (by path, as v2
    // requires); report them in that metadata order, without pad files.
    if (!single) {
        std::vector<FileSpec> ordered;
        const auto& fs_ = info.files();
        for (lt::file_index_t i : fs_.file_range()) {
            if (fs_.pad_file_at(i)) continue;
            std::string p = fs_.file_path(i);
            // Drops the torrent's name and the separator: with the name "sample", "sample/a/b.bin"
            // becomes "a/b.bin", the form used in the spec's paths.
            std::string rel = p.substr(spec.name.size() + 1);
#ifdef _WIN32
            std::replace(rel.begin(), rel.end(), '\\', '/');  // the parser's separator there
#endif
            for (const auto& f : made.files)
                if (f.path == rel) ordered.push_back(f);
        }
        made.files = std::move(ordered);
    }
    made.magnet = magnet_with_trackers(made, spec.trackers);
    return made;
}

std::string magnet_with_trackers(const MadeTorrent& t, const std::vector<std::string>& trackers) {
    std::string link = "magnet:?xt=urn:btih:" + t.info_hash + "&dn=" + url_encode(t.name);
    for (const auto& url : trackers) link += "&tr=" + url_encode(url);
    return link;
}

// ---------------------------------------------------------------- tracker

namespace {

std::string url_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the percent sign. A cut-off one such as "%4" at the
        // end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Only values are decoded, after the split, so an escaped '&' or '=' inside a value does not break
// it. Pairs without '=' are dropped, the last of several equal keys wins, and a target without '?'
// gives an empty map.
std::map<std::string, std::string> parse_query(std::string_view target) {
    std::map<std::string, std::string> out;
    auto q = target.find('?');
    if (q == std::string_view::npos) return out;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos)
            out[std::string(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

}  // namespace

struct LocalTracker::Impl {
    int interval;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex mutex;
    // info hash (raw 20 bytes) -> peer id -> port
    std::map<std::string, std::map<std::string, std::uint16_t>> swarms;
    std::size_t announces = 0;
    std::optional<std::string> refusal;

    // Keeps one accept pending at a time and queues the next after each connection. An error, such
    // as a closed acceptor, ends the chain.
    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket socket) {
            if (ec) return;
            auto conn = std::make_shared<Connection>(std::move(socket), this);
            conn->start();
            accept();
        });
    }

    // Handles one announce and returns the bencoded reply. It runs on the tracker's thread, while
    // the public methods take the same mutex from other threads.
    std::string answer(const std::string& target) {
        auto q = parse_query(target);
        std::string hash = q["info_hash"];
        std::string peer_id = q["peer_id"];
        int port = q.count("port") ? std::atoi(q["port"].c_str()) : 0;
        std::string peers;
        {
            std::lock_guard lock(mutex);
            ++announces;
            // A refused announce is still counted but leaves the swarm unchanged, because this
            // returns before the table is touched.
            if (refusal) return fmt::format("d14:failure reason{}:{}e", refusal->size(), *refusal);
            auto& swarm = swarms[hash];
            if (q["event"] == "stopped") {
                // A repeated announce from the same peer id replaces its port instead of adding a
                // peer. One without a usable port is not listed but still receives the others.
                swarm.erase(peer_id);
            } else if (port > 0) {
                swarm[peer_id] = std::uint16_t(port);
            }
            for (const auto& [id, p] : swarm) {
                if (id == peer_id) continue;
                // A compact peer is six bytes: four of address, then the port with the high byte
                // first. Port 6881 (0x1AE1) ends in 1A E1. The address is built from single chars
                // because its zero bytes would end a string literal.
                peers += std::string{char(127), char(0), char(0), char(1)};
                peers += char((p >> 8) & 0xff);
                peers += char(p & 0xff);
            }
        }
        // Bencoded dictionaries need their keys in sorted order, which this literal keeps. The
        // peer string is prefixed with its byte length, so two peers appear as "12:" and twelve
        // raw bytes.
        return fmt::format("d8:completei0e10:incompletei0e8:intervali{}e12:min intervali{}e5:peers{}:{}e",
                           interval, interval, peers.size(), peers);
    }

    // Serves one request and then closes. The handlers hold a shared pointer to the connection,
    // which keeps the socket and both buffers alive, since asio does not own the memory it reads
    // into or writes from. The raw owner pointer relies on the tracker's thread being joined
    // before Impl is destroyed.
    struct Connection : std::enable_shared_from_this<Connection> {
        asio::ip::tcp::socket socket;
        Impl* owner;
        asio::streambuf request;
        std::string response;
        Connection(asio::ip::tcp::socket s, Impl* o) : socket(std::move(s)), owner(o) {}
        void start() {
            auto self = shared_from_this();
            asio::async_read_until(
                socket, request, "\r\n\r\n", [self](boost::system::error_code ec, std::size_t) {
                    if (ec) return;
                    std::istream in(&self->request);
                    std::string method, target;
                    in >> method >> target;
                    std::string body = self->owner->answer(target);
                    self->response = fmt::format(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {}\r\nConnection: "
                        "close\r\n\r\n{}",
                        body.size(), body);
                    asio::async_write(self->socket, asio::buffer(self->response),
                                      [self](boost::system::error_code, std::size_t) {
                                          boost::system::error_code ignored;
                                          self->socket.shutdown(asio::ip::tcp::socket::shutdown_both,
                                                                ignored);
                                      });
                });
        }
    };
};

LocalTracker::LocalTracker(int interval_seconds) : m_impl(std::make_unique<Impl>()) {
    m_impl->interval = interval_seconds;
    // Port 0 lets the system choose a free port, so several trackers can run side by side; port()
    // reads the choice back from the acceptor.
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(ep.protocol());
    m_impl->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    m_impl->acceptor.bind(ep);
    m_impl->acceptor.listen();
    // The first accept is queued before the thread starts, because io.run() returns at once when
    // there is no work.
    m_impl->accept();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

LocalTracker::~LocalTracker() {
    asio::post(m_impl->io, [impl = m_impl.get()] {
        boost::system::error_code ec;
        impl->acceptor.close(ec);
    });
    m_impl->io.stop();
    // Handlers use Impl through raw pointers, so the thread must have ended before m_impl is
    // released.
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::uint16_t LocalTracker::port() const { return m_impl->acceptor.local_endpoint().port(); }

std::string LocalTracker::announce_url() const { return fmt::format("http://127.0.0.1:{}/announce", port()); }

std::size_t LocalTracker::peer_count(const std::string& info_hash_hex) const {
    std::string raw;
    // The table is keyed by raw hash bytes, so each pair of hex digits becomes one byte: "0a"
    // turns into the byte 10.
    for (std::size_t i = 0; i + 1 < info_hash_hex.size(); i += 2)
        raw += char(std::stoi(info_hash_hex.substr(i, 2), nullptr, 16));
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->swarms.find(raw);
    return it == m_impl->swarms.end() ? 0 : it->second.size();
}

// There is no way back to normal answers: the refusal holds for the rest of the tracker's life.
// Peers registered earlier stay in the table and are still counted.
void LocalTracker::refuse_with(std::string reason) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->refusal = std::move(reason);
}

std::size_t LocalTracker::announce_count() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->announces;
}

// ---------------------------------------------------------------- seeder

struct Seeder::Impl {
    Options options;
    std::unique_ptr<lt::session> session;
    std::vector<lt::torrent_handle> handles;
};

Seeder::Seeder() : Seeder(Options{}) {}

Seeder::Seeder(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
    // A seeder that never holds a downloader back: libtorrent's settings for
    // high-throughput seeding, confined to loopback.
    lt::settings_pack pack = loopback_seed_settings();
    pack.set_bool(lt::settings_pack::apply_ip_filter_to_trackers, true);
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
    pack.set_int(lt::settings_pack::upload_rate_limit, m_impl->options.upload_rate_limit);
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    // Disk backend and address filter travel in the session parameters, so both are in force from
    // the session's first moment.
    lt::session_params params(std::move(pack));
    params.disk_io_constructor = lt::posix_disk_io_constructor;
    params.ip_filter = loopback_only_filter();
    m_impl->session = std::make_unique<lt::session>(std::move(params));
    // Peers on 127.0.0.1 are in libtorrent's unlimited local class; put
    // everyone in the global class so the upload limit applies here.
    lt::ip_filter classes;
    // A peer class filter holds a bit mask in which bit n stands for class n, hence the shift by
    // the class id.
    auto global = std::uint32_t(1) << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
    classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
    m_impl->session->set_peer_class_filter(classes);
}

// Defined here because unique_ptr needs the complete Impl to destroy it. The handles are declared
// after the session and so go first; the session's destructor then waits for its shutdown.
Seeder::~Seeder() = default;

bool Seeder::seed(const MadeTorrent& t, std::chrono::milliseconds timeout) {
    lt::add_torrent_params atp = lt::load_torrent_file(t.torrent_file.string());
    atp.save_path = t.content_dir.string();
    // Seed mode takes the files as complete and skips the initial check, so the payload in
    // content_dir must match the torrent.
    atp.flags |= lt::torrent_flags::seed_mode;
    // Without these two changes the torrent would start paused or be left to libtorrent's queue,
    // which may stop it.
    atp.flags &= ~lt::torrent_flags::auto_managed;
    atp.flags &= ~lt::torrent_flags::paused;
    if (!m_impl->options.extra_tracker.empty()) atp.trackers.push_back(m_impl->options.extra_tracker);
    // Has to be read before atp is moved into the session.
    bool has_tracker = !atp.trackers.empty();
    lt::torrent_handle h = m_impl->session->add_torrent(std::move(atp));
    // The handle is kept even if the wait below times out: the torrent goes on running and still
    // counts in uploaded_bytes().
    m_impl->handles.push_back(h);
    return wait_until(
        [&] {
            auto st = h.status();
            if (st.state != lt::torrent_status::seeding) return false;
            // current_tracker stays empty until an announce has succeeded. Waiting for it means
            // that a downloader asking the tracker afterwards can already find this seeder.
            return !has_tracker || !st.current_tracker.empty();
        },
        timeout);
}

std::uint16_t Seeder::port() const { return m_impl->session->listen_port(); }

std::string Seeder::endpoint() const { return fmt::format("127.0.0.1:{}", port()); }

std::uint64_t Seeder::uploaded_bytes() const {
    std::uint64_t total = 0;
    for (const auto& h : m_impl->handles) total += std::uint64_t(h.status().total_payload_upload);
    return total;
}

// Builds the info dictionary by hand, so path parts such as ".." go in unchanged. With `single`,
// only the first entry's content is used, and an empty list throws through at().
std::string raw_torrent(const std::string& name, const std::vector<RawFile>& files,
                        const std::string& tracker, bool single) {
    const int piece = 16 * 1024;
    std::string all;
    lt::entry info(lt::entry::dictionary_t);
    if (single) {
        info["length"] = std::int64_t(files.at(0).content.size());
        all = files[0].content;
    } else {
        lt::entry::list_type list;
        for (const auto& file : files) {
            lt::entry f(lt::entry::dictionary_t);
            f["length"] = std::int64_t(file.content.size());
            lt::entry::list_type parts(file.path.begin(), file.path.end());
            f["path"] = parts;
            if (!file.link.empty()) {
                f["attr"] = "l";
                lt::entry::list_type target(file.link.begin(), file.link.end());
                f["symlink path"] = target;
            }
            list.push_back(f);
            // In v1 the pieces run across file boundaries, so the contents are joined in list
            // order before hashing.
            all += file.content;
        }
        info["files"] = list;
    }
    info["name"] = name;
    info["piece length"] = piece;
    std::string hashes;
    for (std::size_t off = 0; off < all.size(); off += piece) {
        // The last piece may be short: 20000 bytes give pieces of 16384 and 3616 bytes, hence two
        // 20-byte hashes. Empty content gives no hash at all.
        auto h = lt::hasher(all.data() + off, int(std::min<std::size_t>(piece, all.size() - off))).final();
        hashes.append(h.data(), h.size());
    }
    info["pieces"] = hashes;
    lt::entry torrent(lt::entry::dictionary_t);
    torrent["info"] = info;
    if (!tracker.empty()) torrent["announce"] = tracker;
    std::string out;
    lt::bencode(std::back_inserter(out), torrent);
    return out;
}

std::set<std::filesystem::path> tree(const std::filesystem::path& root) {
    std::set<std::filesystem::path> out;
    std::error_code ec;
    // The error_code forms turn a missing root into an empty set, and an error during the walk
    // ends it with the paths gathered so far. The paths keep the root as prefix; the root itself
    // is not included.
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out.insert(it->path());
    return out;
}

}  // namespace skelvan::test
