#include "engine/session/hashing_disk_io.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/storage_defs.hpp>

namespace skelvan::engine {
namespace {

constexpr int k_block = lt::default_block_size;
constexpr std::size_t k_kept_buffer = 4 * 1024 * 1024;

using HashHandler = std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>;

using WorkGuard = boost::asio::executor_work_guard<lt::io_context::executor_type>;

// One piece to hash: its bytes are read on the network thread, hashed on a
// worker, and the answer is given on the network thread again.
struct HashJob {
    explicit HashJob(lt::io_context& ios) : work(ios.get_executor()) {}

    // The network thread does not run out of work while a hash is owed: at
    // shutdown every answer is given before the session goes.
    WorkGuard work;
    lt::storage_index_t storage{0};
    lt::piece_index_t piece{0};
    lt::span<lt::sha256_hash> v2;  // points into the caller's handler
    bool v1 = false;
    int piece_size = 0;   // v1: the whole piece, pad bytes included
    int piece_size2 = 0;  // v2: the piece's bytes within its file
    int blocks = 0;       // blocks read: the larger of the two counts
    int blocks2 = 0;      // blocks with a SHA-256 of their own
    HashHandler handler;
    std::shared_ptr<void> torrent;  // keeps the torrent and its file list alive
    std::vector<char> data;
    int reads_left = 0;
    lt::storage_error error;
    lt::sha1_hash hash;
};

class WorkerPool {
public:
    explicit WorkerPool(int threads) {
        for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_wake.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Everything but the hashing runs on the network thread, as on the posix
// back-end. Jobs that act on a torrent's files as a whole (move, delete,
// check, rename, release, stop, removal) wait until that torrent's hashes
// are answered, and every later job of that torrent waits behind them, so
// libtorrent sees them complete in the order it asked.
class HashingDiskIo final : public lt::disk_interface {
public:
    HashingDiskIo(lt::io_context& ios, const lt::settings_interface& settings, lt::counters& counters,
                  int threads)
        : m_ios(ios),
          m_inner(lt::posix_disk_io_constructor(ios, settings, counters)),
          m_max_in_flight(2 * threads),
          m_pool(threads) {}

    lt::storage_holder new_torrent(const lt::storage_params& p,
                                   const std::shared_ptr<void>& torrent) override {
        lt::storage_holder inner = m_inner->new_torrent(p, torrent);
        const auto idx = static_cast<lt::storage_index_t>(inner);
        const auto slot = static_cast<std::size_t>(static_cast<int>(idx));
        if (m_storages.size() <= slot) m_storages.resize(slot + 1);
        Storage& s = m_storages[slot];
        s = Storage{};
        s.inner = std::move(inner);
        s.files = &p.files;
        s.torrent = torrent;
        return lt::storage_holder(idx, *this);
    }

    void remove_torrent(lt::storage_index_t idx) override {
        // Dropping the inner holder removes the storage from the posix back-end.
        run_or_hold(idx, true, [this, idx] { storage(idx) = Storage{}; });
    }

    void async_read(lt::storage_index_t idx, const lt::peer_request& r,
                    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                    lt::disk_job_flags_t flags) override {
        if (free_to_run(idx, false)) return m_inner->async_read(idx, r, std::move(handler), flags);
        hold(idx, false, [this, idx, r, h = std::move(handler), flags]() mutable {
            m_inner->async_read(idx, r, std::move(h), flags);
        });
    }

    bool async_write(lt::storage_index_t idx, const lt::peer_request& r, const char* buf,
                     std::shared_ptr<lt::disk_observer> o,
                     std::function<void(const lt::storage_error&)> handler,
                     lt::disk_job_flags_t flags) override {
        if (free_to_run(idx, false))
            return m_inner->async_write(idx, r, buf, std::move(o), std::move(handler), flags);
        // The caller's buffer is only lent for this call.
        hold(idx, false,
             [this, idx, r, bytes = std::vector<char>(buf, buf + r.length), o = std::move(o),
              h = std::move(handler), flags]() mutable {
                 m_inner->async_write(idx, r, bytes.data(), std::move(o), std::move(h), flags);
             });
        return false;
    }

    void async_hash(lt::storage_index_t idx, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                    lt::disk_job_flags_t flags, HashHandler handler) override {
        Storage& s = storage(idx);
        auto job = std::make_shared<HashJob>(m_ios);
        job->storage = idx;
        job->piece = piece;
        job->v2 = v2;
        job->v1 = bool(flags & lt::disk_interface::v1_hash);
        job->piece_size = job->v1 ? s.files->piece_size(piece) : 0;
        job->piece_size2 = v2.empty() ? 0 : s.files->piece_size2(piece);
        job->blocks2 = v2.empty() ? 0 : s.files->blocks_in_piece2(piece);
        job->blocks = std::max((job->piece_size + k_block - 1) / k_block, job->blocks2);
        job->handler = std::move(handler);
        job->torrent = s.torrent.lock();
        run_or_hold(idx, false, [this, job] {
            ++storage(job->storage).busy;
            m_waiting.push_back(job);
            pump();
        });
    }

    void async_hash2(lt::storage_index_t idx, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
                     std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
                         handler) override {
        if (free_to_run(idx, false))
            return m_inner->async_hash2(idx, piece, offset, flags, std::move(handler));
        hold(idx, false, [this, idx, piece, offset, flags, h = std::move(handler)]() mutable {
            m_inner->async_hash2(idx, piece, offset, flags, std::move(h));
        });
    }

    void async_move_storage(
        lt::storage_index_t idx, std::string p, lt::move_flags_t flags,
        std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler) override {
        run_or_hold(idx, true, [this, idx, p = std::move(p), flags, h = std::move(handler)]() mutable {
            m_inner->async_move_storage(idx, std::move(p), flags, std::move(h));
        });
    }

    void async_release_files(lt::storage_index_t idx, std::function<void()> handler) override {
        run_or_hold(idx, true, [this, idx, h = std::move(handler)]() mutable {
            m_inner->async_release_files(idx, std::move(h));
        });
    }

    void async_check_files(lt::storage_index_t idx, const lt::add_torrent_params* resume_data,
                           lt::aux::vector<std::string, lt::file_index_t> links,
                           std::function<void(lt::status_t, const lt::storage_error&)> handler) override {
        // The resume data stays the caller's until the handler runs.
        run_or_hold(idx, true,
                    [this, idx, resume_data, l = std::move(links), h = std::move(handler)]() mutable {
                        m_inner->async_check_files(idx, resume_data, std::move(l), std::move(h));
                    });
    }

    void async_stop_torrent(lt::storage_index_t idx, std::function<void()> handler) override {
        run_or_hold(idx, true, [this, idx, h = std::move(handler)]() mutable {
            m_inner->async_stop_torrent(idx, std::move(h));
        });
    }

    void async_rename_file(lt::storage_index_t idx, lt::file_index_t index, std::string name,
                           std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)>
                               handler) override {
        run_or_hold(idx, true, [this, idx, index, n = std::move(name), h = std::move(handler)]() mutable {
            m_inner->async_rename_file(idx, index, std::move(n), std::move(h));
        });
    }

    void async_delete_files(lt::storage_index_t idx, lt::remove_flags_t options,
                            std::function<void(const lt::storage_error&)> handler) override {
        run_or_hold(idx, true, [this, idx, options, h = std::move(handler)]() mutable {
            m_inner->async_delete_files(idx, options, std::move(h));
        });
    }

    void async_set_file_priority(
        lt::storage_index_t idx, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
        std::function<void(const lt::storage_error&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            handler) override {
        run_or_hold(idx, true, [this, idx, p = std::move(prio), h = std::move(handler)]() mutable {
            m_inner->async_set_file_priority(idx, std::move(p), std::move(h));
        });
    }

    void async_clear_piece(lt::storage_index_t idx, lt::piece_index_t index,
                           std::function<void(lt::piece_index_t)> handler) override {
        run_or_hold(idx, true, [this, idx, index, h = std::move(handler)]() mutable {
            m_inner->async_clear_piece(idx, index, std::move(h));
        });
    }

    void update_stats_counters(lt::counters& c) const override { m_inner->update_stats_counters(c); }
    std::vector<lt::open_file_state> get_status(lt::storage_index_t idx) const override {
        return m_inner->get_status(idx);
    }
    void abort(bool wait) override { m_inner->abort(wait); }
    void submit_jobs() override { m_inner->submit_jobs(); }
    void settings_updated() override { m_inner->settings_updated(); }

private:
    struct Held {
        bool fence = false;
        std::function<void()> run;
    };
    struct Storage {
        lt::storage_holder inner;
        const lt::file_storage* files = nullptr;
        std::weak_ptr<void> torrent;
        int busy = 0;  // hash jobs taken and not yet answered
        std::deque<Held> held;
    };

    Storage& storage(lt::storage_index_t idx) {
        return m_storages[static_cast<std::size_t>(static_cast<int>(idx))];
    }

    bool free_to_run(lt::storage_index_t idx, bool fence) {
        const Storage& s = storage(idx);
        return s.held.empty() && (!fence || s.busy == 0);
    }

    void hold(lt::storage_index_t idx, bool fence, std::function<void()> run) {
        storage(idx).held.push_back({fence, std::move(run)});
    }

    template <class F>
    void run_or_hold(lt::storage_index_t idx, bool fence, F&& run) {
        if (free_to_run(idx, fence)) {
            run();
            return;
        }
        hold(idx, fence, std::function<void()>(std::forward<F>(run)));
    }

    // Runs what waited for this torrent's hashes, up to the next fence that
    // must wait again.
    void release(lt::storage_index_t idx) {
        for (;;) {
            Storage& s = storage(idx);
            if (s.held.empty() || (s.held.front().fence && s.busy > 0)) return;
            auto run = std::move(s.held.front().run);
            s.held.pop_front();
            run();
        }
    }

    void pump() {
        while (m_in_flight < m_max_in_flight && !m_waiting.empty()) {
            auto job = std::move(m_waiting.front());
            m_waiting.pop_front();
            ++m_in_flight;
            read(job);
        }
    }

    void read(const std::shared_ptr<HashJob>& job) {
        const std::size_t size = static_cast<std::size_t>(job->blocks) * k_block;
        if (!m_spare.empty()) {
            job->data = std::move(m_spare.back());
            m_spare.pop_back();
        }
        job->data.resize(std::max(job->data.size(), size));
        job->reads_left = job->blocks;
        // The posix back-end reads at once and answers through the network
        // thread's queue; the bytes are copied out so its buffers go back.
        for (int i = 0; i < job->blocks; ++i) {
            const int offset = i * k_block;
            const int len = job->v1 ? std::min(k_block, job->piece_size - offset) : 0;
            const int len2 = i < job->blocks2 ? std::min(k_block, job->piece_size2 - offset) : 0;
            lt::peer_request r;
            r.piece = job->piece;
            r.start = offset;
            r.length = std::max(len, len2);
            m_inner->async_read(
                job->storage, r,
                [this, job, offset](lt::disk_buffer_holder block, const lt::storage_error& error) {
                    if (error && !job->error) job->error = error;
                    if (block)
                        std::memcpy(job->data.data() + offset, block.data(), std::size_t(block.size()));
                    if (--job->reads_left == 0) hash(job);
                },
                {});
        }
    }

    void hash(const std::shared_ptr<HashJob>& job) {
        m_pool.submit([this, job] {
            if (job->v1) {
                lt::hasher h;
                h.update({job->data.data(), job->piece_size});
                job->hash = h.final();
            }
            for (int i = 0; i < job->blocks2; ++i) {
                const int len = std::min(k_block, job->piece_size2 - i * k_block);
                job->v2[i] = lt::hasher256(job->data.data() + i * k_block, len).final();
            }
            boost::asio::post(m_ios, [this, job] { answer(job); });
        });
    }

    void answer(const std::shared_ptr<HashJob>& job) {
        --m_in_flight;
        // Buffers are reused (a fresh one costs a page fault per 4 KiB), but
        // not those of huge pieces: they would stay resident for good.
        if (m_spare.size() < std::size_t(m_max_in_flight) && job->data.capacity() <= k_kept_buffer)
            m_spare.push_back(std::move(job->data));
        auto handler = std::move(job->handler);
        const auto idx = job->storage;
        const lt::sha1_hash hash = job->error ? lt::sha1_hash() : job->hash;
        handler(job->piece, hash, job->error);
        --storage(idx).busy;
        release(idx);
        pump();
    }

    lt::io_context& m_ios;
    std::unique_ptr<lt::disk_interface> m_inner;
    std::vector<Storage> m_storages;
    std::deque<std::shared_ptr<HashJob>> m_waiting;
    std::vector<std::vector<char>> m_spare;
    int m_in_flight = 0;
    const int m_max_in_flight;
    // Last: its threads stop and join before anything they use goes.
    WorkerPool m_pool;
};

}  // namespace

lt::disk_io_constructor_type hashing_disk_io_constructor(int threads) {
    threads = std::max(1, threads);
    return [threads](lt::io_context& ios, const lt::settings_interface& settings, lt::counters& counters) {
        return std::unique_ptr<lt::disk_interface>(
            std::make_unique<HashingDiskIo>(ios, settings, counters, threads));
    };
}

int default_hashing_threads() {
    // Off by default for now: with hashes answered late, the first and last
    // pieces of a torrent at times still came after half of the others (1 run
    // in 10 of the swarm test that checks it), against none on the network
    // thread. The count to use once that is understood: the cores, 2 to 4.
    return 0;
}

}  // namespace skelvan::engine
