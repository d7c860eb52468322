#include "engine/session/hashing_disk_io.hpp"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/disk_observer.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/storage_defs.hpp>

namespace skelvan::engine {
namespace {

constexpr int k_block = lt::default_block_size;
constexpr std::size_t k_kept_buffer = 4 * 1024 * 1024;
// Pieces being written are kept in memory up to this much so that their hash
// needs no read back.
constexpr std::int64_t k_kept_limit = 32 * 1024 * 1024;
// Buffers of hashed pieces kept for the next pieces.
constexpr std::size_t k_free_pieces = 4;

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
    // The piece's bytes as they were written, when every block was: nothing
    // is read back then.
    std::shared_ptr<std::vector<char>> written;
    int next_read = 0;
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

// libtorrent's posix back-end, run on a disk thread of its own, with the
// hashing on workers. libtorrent calls in and is answered on the network
// thread; every posix job runs on the disk thread first in, first out, so the
// files are touched one job at a time in the order libtorrent asked, as on the
// network thread before. Jobs that act on a torrent's files as a whole (move,
// delete, check, rename, release, stop, removal) wait until that torrent's
// hashes are answered, and every later job of that torrent waits behind them,
// so libtorrent sees them complete in the order it asked.
class HashingDiskIo final : public lt::disk_interface {
public:
    HashingDiskIo(lt::io_context& ios, const lt::settings_interface& settings, lt::counters& counters,
                  int threads)
        : m_ios(ios),
          m_settings(settings),
          m_disk_work(m_disk_ios.get_executor()),
          m_inner(lt::posix_disk_io_constructor(m_disk_ios, settings, counters)),
          m_max_in_flight(2 * threads),
          m_pool(threads),
          m_disk_thread([this] { m_disk_ios.run(); }) {}

    ~HashingDiskIo() override {
        // What was handed to the disk thread runs; then the posix storages go.
        m_disk_work.reset();
        m_disk_thread.join();
    }

    HashingDiskIo(const HashingDiskIo&) = delete;
    HashingDiskIo& operator=(const HashingDiskIo&) = delete;

    lt::storage_holder new_torrent(const lt::storage_params& p,
                                   const std::shared_ptr<void>& torrent) override {
        std::size_t slot = m_storages.size();
        if (!m_free_slots.empty()) {
            slot = m_free_slots.back();
            m_free_slots.pop_back();
        } else {
            m_storages.emplace_back();
        }
        Storage& s = m_storages[slot];
        s = Storage{};
        s.files = &p.files;
        s.torrent = torrent;
        // The posix back-end's list of storages is the disk thread's alone:
        // the storage is made there, ahead of every job for it. The file lists
        // are the torrent's, kept alive by it; the rest is copied.
        on_disk([this, slot, files = &p.files, mapped = p.mapped_files, path = p.path, mode = p.mode,
                 prio = p.priorities, hash = p.info_hash, torrent] {
            const lt::storage_params params(*files, mapped, path, mode, prio, hash);
            if (m_inner_storages.size() <= slot) m_inner_storages.resize(slot + 1);
            m_inner_storages[slot] = m_inner->new_torrent(params, torrent);
        });
        return lt::storage_holder(lt::storage_index_t(int(slot)), *this);
    }

    void remove_torrent(lt::storage_index_t idx) override {
        drop_kept(idx);
        run_or_hold(idx, true, [this, idx] {
            const std::size_t slot = slot_of(idx);
            // Dropping the inner holder removes the storage from the posix back-end.
            on_disk([this, slot] { m_inner_storages[slot] = lt::storage_holder(); });
            storage(idx) = Storage{};
            m_free_slots.push_back(slot);
        });
    }

    void async_read(lt::storage_index_t idx, const lt::peer_request& r,
                    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                    lt::disk_job_flags_t flags) override {
        relay(idx, false, std::move(handler), [this, r, flags](lt::storage_index_t i, auto answer) {
            m_inner->async_read(i, r, std::move(answer), flags);
        });
    }

    bool async_write(lt::storage_index_t idx, const lt::peer_request& r, const char* buf,
                     std::shared_ptr<lt::disk_observer> o,
                     std::function<void(const lt::storage_error&)> handler,
                     lt::disk_job_flags_t flags) override {
        // The caller's buffer is only lent for this call: the block goes into
        // its piece's buffer, which the hash uses, or else a copy of its own.
        m_queued_bytes += r.length;
        WriteJob job;
        job.storage = idx;
        job.r = r;
        job.flags = flags;
        job.handler = std::move(handler);
        job.owed = owe();
        if (auto piece = keep_block(idx, r, buf)) {
            job.bytes = piece->data() + r.start;
            job.holder = std::move(piece);
        } else {
            auto copy = std::make_shared<std::vector<char>>(buf, buf + r.length);
            job.bytes = copy->data();
            job.holder = std::move(copy);
        }
        run_or_hold(idx, false, [this, job = std::move(job)]() mutable {
            job.seq = ++m_seq;
            const auto seq = job.seq;
            {
                std::lock_guard lock(m_writes_mutex);
                m_writes.push_back(std::move(job));
            }
            boost::asio::post(m_disk_ios, [this, seq] { run_writes(seq); });
        });
        // Past the queue's limit the peer stops sending until the disk
        // thread catches up (the observer is told then).
        if (m_queued_bytes <= queue_limit()) return false;
        if (o) m_observers.push_back(std::move(o));
        return true;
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
        if (auto it = m_kept.find({slot_of(idx), static_cast<int>(piece)}); it != m_kept.end()) {
            // Its bytes count against the limit until the hash is answered.
            if (it->second.blocks == job->blocks) {
                job->written = std::move(it->second.buffer);
                m_kept.erase(it);
            } else {
                forget_kept(it);
            }
        }
        run_or_hold(idx, false, [this, job] {
            ++storage(job->storage).busy;
            m_waiting.push_back(job);
            pump();
        });
    }

    void async_hash2(lt::storage_index_t idx, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
                     std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
                         handler) override {
        relay(idx, false, std::move(handler),
              [this, piece, offset, flags](lt::storage_index_t i, auto answer) {
                  m_inner->async_hash2(i, piece, offset, flags, std::move(answer));
              });
    }

    void async_move_storage(
        lt::storage_index_t idx, std::string p, lt::move_flags_t flags,
        std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler) override {
        relay(idx, true, std::move(handler),
              [this, p = std::move(p), flags](lt::storage_index_t i, auto answer) {
                  m_inner->async_move_storage(i, p, flags, std::move(answer));
              });
    }

    void async_release_files(lt::storage_index_t idx, std::function<void()> handler) override {
        drop_kept(idx);
        relay(idx, true, std::move(handler), [this](lt::storage_index_t i, auto answer) {
            m_inner->async_release_files(i, std::move(answer));
        });
    }

    void async_check_files(lt::storage_index_t idx, const lt::add_torrent_params* resume_data,
                           lt::aux::vector<std::string, lt::file_index_t> links,
                           std::function<void(lt::status_t, const lt::storage_error&)> handler) override {
        drop_kept(idx);
        // The resume data stays the caller's until the handler runs.
        relay(idx, true, std::move(handler),
              [this, resume_data, l = std::move(links)](lt::storage_index_t i, auto answer) {
                  m_inner->async_check_files(i, resume_data, l, std::move(answer));
              });
    }

    void async_stop_torrent(lt::storage_index_t idx, std::function<void()> handler) override {
        drop_kept(idx);
        relay(idx, true, std::move(handler), [this](lt::storage_index_t i, auto answer) {
            m_inner->async_stop_torrent(i, std::move(answer));
        });
    }

    void async_rename_file(lt::storage_index_t idx, lt::file_index_t index, std::string name,
                           std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)>
                               handler) override {
        relay(idx, true, std::move(handler),
              [this, index, n = std::move(name)](lt::storage_index_t i, auto answer) {
                  m_inner->async_rename_file(i, index, n, std::move(answer));
              });
    }

    void async_delete_files(lt::storage_index_t idx, lt::remove_flags_t options,
                            std::function<void(const lt::storage_error&)> handler) override {
        drop_kept(idx);
        relay(idx, true, std::move(handler), [this, options](lt::storage_index_t i, auto answer) {
            m_inner->async_delete_files(i, options, std::move(answer));
        });
    }

    void async_set_file_priority(
        lt::storage_index_t idx, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
        std::function<void(const lt::storage_error&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            handler) override {
        relay(idx, true, std::move(handler), [this, p = std::move(prio)](lt::storage_index_t i, auto answer) {
            m_inner->async_set_file_priority(i, p, std::move(answer));
        });
    }

    void async_clear_piece(lt::storage_index_t idx, lt::piece_index_t index,
                           std::function<void(lt::piece_index_t)> handler) override {
        // The piece failed its hash: its blocks come again.
        if (auto it = m_kept.find({slot_of(idx), static_cast<int>(index)}); it != m_kept.end())
            forget_kept(it);
        relay(idx, true, std::move(handler), [this, index](lt::storage_index_t i, auto answer) {
            m_inner->async_clear_piece(i, index, std::move(answer));
        });
    }

    // The posix back-end keeps no counters of its own and no open files.
    void update_stats_counters(lt::counters& c) const override { m_inner->update_stats_counters(c); }
    std::vector<lt::open_file_state> get_status(lt::storage_index_t) const override { return {}; }

    void abort(bool wait) override {
        if (!wait) return;
        // Everything handed to the disk thread so far is done on return.
        std::promise<void> drained;
        auto done = drained.get_future();
        boost::asio::post(m_disk_ios, [&drained] { drained.set_value(); });
        done.wait();
    }

    void submit_jobs() override {}

    void settings_updated() override {
        on_disk([this] { m_inner->settings_updated(); });
    }

private:
    using Priorities = lt::aux::vector<lt::download_priority_t, lt::file_index_t>;
    // Keeps the network thread running until the answer it is owed is given.
    using Owed = std::shared_ptr<WorkGuard>;

    struct Held {
        bool fence = false;
        std::function<void()> run;
    };
    struct Storage {
        const lt::file_storage* files = nullptr;
        std::weak_ptr<void> torrent;
        int busy = 0;  // hash jobs taken and not yet answered
        std::deque<Held> held;
    };

    Owed owe() { return std::make_shared<WorkGuard>(m_ios.get_executor()); }

    // Runs `call(posix index, answer)` on the disk thread once the torrent's
    // earlier jobs allow it (and its hashes, for a fence); `answer` hands
    // what the posix back-end answers to `handler` on the network thread.
    template <class Handler, class Call>
    void relay(lt::storage_index_t idx, bool fence, Handler handler, Call call) {
        run_or_hold(
            idx, fence, [this, idx, h = std::move(handler), call = std::move(call), owed = owe()]() mutable {
                on_disk([this, idx, h = std::move(h), call = std::move(call),
                         owed = std::move(owed)]() mutable {
                    call(inner(idx), [this, h = std::move(h), owed](auto&&... results) {
                        boost::asio::post(m_ios, [h, owed,
                                                  ... r = std::decay_t<decltype(results)>(
                                                      std::forward<decltype(results)>(results))]() mutable {
                            if (h) h(std::move(r)...);
                        });
                    });
                });
            });
    }

    template <class F>
    void on_disk(F&& job) {
        ++m_seq;
        boost::asio::post(m_disk_ios, std::forward<F>(job));
    }

    // A block on its way to the disk thread.
    struct WriteJob {
        std::uint64_t seq = 0;  // its place among all jobs handed to the disk thread
        lt::storage_index_t storage{0};
        lt::peer_request r;
        lt::disk_job_flags_t flags;
        const char* bytes = nullptr;
        std::shared_ptr<const void> holder;  // keeps `bytes` alive
        std::function<void(const lt::storage_error&)> handler;
        Owed owed;
    };

    // On the disk thread: writes the block handed over as job `seq`, with the
    // blocks after it that were handed over right after it and continue it
    // in the same piece's buffer, as one write (one open, seek and write of
    // the file instead of one per 16 KiB).
    void run_writes(std::uint64_t seq) {
        std::vector<WriteJob> run;
        {
            std::lock_guard lock(m_writes_mutex);
            // Written already, with the one before it.
            if (m_writes.empty() || m_writes.front().seq != seq) return;
            run.push_back(std::move(m_writes.front()));
            m_writes.pop_front();
            while (!m_writes.empty()) {
                const WriteJob& last = run.back();
                const WriteJob& next = m_writes.front();
                if (next.seq != last.seq + 1 || next.storage != last.storage ||
                    next.r.piece != last.r.piece || next.r.start != last.r.start + last.r.length ||
                    next.bytes != last.bytes + last.r.length)
                    break;
                run.push_back(std::move(m_writes.front()));
                m_writes.pop_front();
            }
        }
        lt::peer_request r = run.front().r;
        r.length = run.back().r.start + run.back().r.length - r.start;
        const char* bytes = run.front().bytes;
        auto done = std::make_shared<std::vector<WriteJob>>(std::move(run));
        m_inner->async_write(
            inner(done->front().storage), r, bytes, nullptr,
            [this, done](const lt::storage_error& e) {
                boost::asio::post(m_ios, [this, done, e] {
                    for (auto& job : *done) {
                        written(job.r.length);
                        job.handler(e);
                    }
                });
            },
            done->front().flags);
    }

    // The bytes of a piece being written, kept for its hash.
    struct KeptPiece {
        std::shared_ptr<std::vector<char>> buffer;
        std::vector<bool> have;
        int blocks = 0;  // distinct blocks written
    };

    // Copies a block into its piece's kept buffer and returns that buffer,
    // or null when the piece is not kept (no room left under the limit).
    std::shared_ptr<std::vector<char>> keep_block(lt::storage_index_t idx, const lt::peer_request& r,
                                                  const char* buf) {
        const Storage& s = storage(idx);
        if (!s.files || r.start % k_block != 0 || r.length > k_block) return nullptr;
        const std::pair<std::size_t, int> key{slot_of(idx), static_cast<int>(r.piece)};
        auto it = m_kept.find(key);
        if (it == m_kept.end()) {
            const int size = s.files->piece_size(r.piece);
            if (size <= 0 || r.start + r.length > size) return nullptr;
            make_room(size);
            if (m_kept_bytes + size > k_kept_limit) return nullptr;
            KeptPiece piece;
            piece.buffer = piece_buffer(size);
            piece.have.assign(std::size_t((size + k_block - 1) / k_block), false);
            it = m_kept.emplace(key, std::move(piece)).first;
            m_kept_order.push_back(key);
            m_kept_bytes += size;
            // Keys of pieces hashed meanwhile are left in the order: drop them now and then.
            if (m_kept_order.size() > 2 * m_kept.size() + 64) {
                std::erase_if(m_kept_order, [&](const auto& k) { return !m_kept.count(k); });
            }
        }
        KeptPiece& piece = it->second;
        if (std::size_t(r.start) + std::size_t(r.length) > piece.buffer->size()) return nullptr;
        std::memcpy(piece.buffer->data() + r.start, buf, std::size_t(r.length));
        // A short block ends its file: the pad bytes after it hash as zeros
        // (the buffer may have held another piece).
        if (r.length < k_block) {
            const auto end = std::min(piece.buffer->size(), std::size_t(r.start) + std::size_t(k_block));
            std::fill(piece.buffer->begin() + r.start + r.length, piece.buffer->begin() + std::ptrdiff_t(end),
                      0);
        }
        const auto block = std::size_t(r.start / k_block);
        if (!piece.have[block]) {
            piece.have[block] = true;
            ++piece.blocks;
        }
        return piece.buffer;
    }

    // A buffer for a piece of `size` bytes: one a hashed piece left if there
    // is one (a fresh one costs a page fault per 4 KiB on the network thread).
    std::shared_ptr<std::vector<char>> piece_buffer(int size) {
        for (auto it = m_free_pieces.begin(); it != m_free_pieces.end(); ++it) {
            if ((*it)->capacity() < std::size_t(size)) continue;
            auto buffer = std::move(*it);
            m_free_pieces.erase(it);
            buffer->resize(std::size_t(size));
            return buffer;
        }
        return std::make_shared<std::vector<char>>(std::size_t(size));
    }

    // Pieces whose blocks stopped coming (a peer left, the torrent stopped)
    // give way, oldest first, to a new one; theirs are read back for the hash.
    void make_room(int size) {
        while (m_kept_bytes + size > k_kept_limit && !m_kept_order.empty()) {
            auto key = m_kept_order.front();
            m_kept_order.pop_front();
            if (auto it = m_kept.find(key); it != m_kept.end()) forget_kept(it);
        }
    }

    void drop_kept(lt::storage_index_t idx) {
        const std::size_t slot = slot_of(idx);
        for (auto it = m_kept.lower_bound({slot, INT_MIN}); it != m_kept.end() && it->first.first == slot;)
            it = forget_kept(it);
    }

    using KeptMap = std::map<std::pair<std::size_t, int>, KeptPiece>;  // (storage slot, piece)
    KeptMap::iterator forget_kept(KeptMap::iterator it) {
        m_kept_bytes -= std::int64_t(it->second.buffer->size());
        return m_kept.erase(it);
    }

    static std::size_t slot_of(lt::storage_index_t idx) { return std::size_t(static_cast<int>(idx)); }

    // On the disk thread: the posix back-end's index of a storage.
    lt::storage_index_t inner(lt::storage_index_t idx) {
        return static_cast<lt::storage_index_t>(m_inner_storages[slot_of(idx)]);
    }

    Storage& storage(lt::storage_index_t idx) { return m_storages[slot_of(idx)]; }

    int queue_limit() const {
        return std::max(256 * 1024, m_settings.get_int(lt::settings_pack::max_queued_disk_bytes));
    }

    void written(int bytes) {
        m_queued_bytes -= bytes;
        if (m_observers.empty() || m_queued_bytes > queue_limit() / 2) return;
        auto observers = std::move(m_observers);
        m_observers.clear();
        for (auto& weak : observers)
            if (auto o = weak.lock()) o->on_disk();
    }

    bool free_to_run(lt::storage_index_t idx, bool fence) {
        const Storage& s = storage(idx);
        return s.held.empty() && (!fence || s.busy == 0);
    }

    template <class F>
    void run_or_hold(lt::storage_index_t idx, bool fence, F&& run) {
        if (free_to_run(idx, fence)) {
            run();
            return;
        }
        storage(idx).held.push_back({fence, std::function<void()>(std::forward<F>(run))});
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
        if (job->written) {
            // Nothing to read, but libtorrent must hear that the piece's
            // blocks are written before it hears their hash (else the piece
            // never counts as had): the answers of those writes are on their
            // way from the disk thread once a job handed over now has run,
            // and go to the network thread before anything a job handed
            // over after that sends.
            on_disk([this, job] { boost::asio::post(m_disk_ios, [this, job] { hash(job); }); });
            return;
        }
        const std::size_t size = static_cast<std::size_t>(job->blocks) * k_block;
        if (!m_spare.empty()) {
            job->data = std::move(m_spare.back());
            m_spare.pop_back();
        }
        job->data.resize(std::max(job->data.size(), size));
        job->next_read = 0;
        // The blocks are read back on the disk thread, in order with its
        // other jobs, one after the other so that one block buffer of the
        // posix back-end is out at a time.
        on_disk([this, job] { read_next(job); });
    }

    // On the disk thread.
    void read_next(const std::shared_ptr<HashJob>& job) {
        if (job->next_read == job->blocks) return hash(job);
        const int i = job->next_read++;
        const int offset = i * k_block;
        const int len = job->v1 ? std::min(k_block, job->piece_size - offset) : 0;
        const int len2 = i < job->blocks2 ? std::min(k_block, job->piece_size2 - offset) : 0;
        lt::peer_request r;
        r.piece = job->piece;
        r.start = offset;
        r.length = std::max(len, len2);
        m_inner->async_read(
            inner(job->storage), r,
            [this, job, offset](lt::disk_buffer_holder block, const lt::storage_error& error) {
                if (error && !job->error) job->error = error;
                if (block) std::memcpy(job->data.data() + offset, block.data(), std::size_t(block.size()));
                read_next(job);
            },
            {});
    }

    void hash(const std::shared_ptr<HashJob>& job) {
        m_pool.submit([this, job] {
            const char* data = job->written ? job->written->data() : job->data.data();
            if (job->v1) {
                lt::hasher h;
                h.update({data, job->piece_size});
                job->hash = h.final();
            }
            for (int i = 0; i < job->blocks2; ++i) {
                const int len = std::min(k_block, job->piece_size2 - i * k_block);
                job->v2[i] = lt::hasher256(data + i * k_block, len).final();
            }
            boost::asio::post(m_ios, [this, job] { answer(job); });
        });
    }

    void answer(const std::shared_ptr<HashJob>& job) {
        --m_in_flight;
        if (job->written) {
            m_kept_bytes -= std::int64_t(job->written->size());
            // Reused when nothing else holds it (its writes are answered).
            if (job->written.use_count() == 1 && m_free_pieces.size() < k_free_pieces &&
                job->written->capacity() <= k_kept_buffer)
                m_free_pieces.push_back(std::move(job->written));
            job->written.reset();
        }
        // Buffers are reused (a fresh one costs a page fault per 4 KiB), but
        // not those of huge pieces: they would stay resident for good.
        if (m_spare.size() < k_free_pieces && job->data.capacity() <= k_kept_buffer)
            m_spare.push_back(std::move(job->data));
        auto handler = std::move(job->handler);
        const auto idx = job->storage;
        const lt::sha1_hash hash = job->error ? lt::sha1_hash() : job->hash;
        handler(job->piece, hash, job->error);
        --storage(idx).busy;
        release(idx);
        pump();
    }

    // Network thread.
    lt::io_context& m_ios;
    const lt::settings_interface& m_settings;
    std::vector<Storage> m_storages;
    std::vector<std::size_t> m_free_slots;
    std::deque<std::shared_ptr<HashJob>> m_waiting;
    std::vector<std::vector<char>> m_spare;
    int m_in_flight = 0;
    std::int64_t m_queued_bytes = 0;  // written to the disk thread, not yet answered
    std::uint64_t m_seq = 0;          // jobs handed to the disk thread
    KeptMap m_kept;
    std::deque<std::pair<std::size_t, int>> m_kept_order;           // oldest first
    std::vector<std::shared_ptr<std::vector<char>>> m_free_pieces;  // buffers of hashed pieces
    std::int64_t m_kept_bytes = 0;  // kept pieces and those being hashed from memory
    std::vector<std::weak_ptr<lt::disk_observer>> m_observers;

    // Network thread to disk thread.
    std::mutex m_writes_mutex;
    std::deque<WriteJob> m_writes;

    // Disk thread (after the start).
    lt::io_context m_disk_ios{1};
    boost::asio::executor_work_guard<lt::io_context::executor_type> m_disk_work;
    std::unique_ptr<lt::disk_interface> m_inner;
    std::vector<lt::storage_holder> m_inner_storages;  // after m_inner: they remove themselves from it

    const int m_max_in_flight;
    // Its threads stop and join before anything they use goes.
    WorkerPool m_pool;
    // Last: it starts when everything it uses is there, and is joined first.
    std::thread m_disk_thread;
};

}  // namespace

lt::disk_io_constructor_type hashing_disk_io_constructor(int threads) {
    threads = std::max(1, threads);
    return [threads](lt::io_context& ios, const lt::settings_interface& settings, lt::counters& counters) {
        return std::unique_ptr<lt::disk_interface>(
            std::make_unique<HashingDiskIo>(ios, settings, counters, threads));
    };
}

// One a core, 2 to 8: while other programs keep the cores busy, each thread
// gets its share of them (with 14 busy loops on 15 cores, 8 hashed 14 %
// faster than 4; the memory stays bounded by the kept pieces).
int default_hashing_threads() { return std::clamp(int(std::thread::hardware_concurrency()), 2, 8); }

}  // namespace skelvan::engine
