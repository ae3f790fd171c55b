#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "ng/json.h"

// AddressSanitizer builds allocate every object on its own (NG_JSON_PLAIN_ALLOCATION).
#ifndef NG_JSON_PLAIN_ALLOCATION
#if defined(__SANITIZE_ADDRESS__)
#define NG_JSON_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NG_JSON_PLAIN_ALLOCATION 1
#endif
#endif
#endif

namespace ng {
namespace JsonDetail {

#ifdef NG_JSON_PLAIN_ALLOCATION

// Under AddressSanitizer every object gets its own allocation, so misuse is caught.
void* poolAllocate(std::size_t bytes)
{
    return ::operator new(bytes ? bytes : 1);
}

void poolRelease(void* block, std::size_t) noexcept
{
    ::operator delete(block);
}

#else

namespace {

// Size classes of 16 bytes up to 128 bytes, carved from 64 KiB chunks whose header holds one
// bit per block (set: free). A thread claims a whole 64-bit word of free blocks at a time and
// hands them out in address order; its frees are buffered and written back to the bitmaps in
// batches. So a new document is laid out in address order on the blocks an old one left,
// which keeps reading and writing it cache friendly, and no block is touched while it is
// free. Chunks are kept for reuse and never returned to the system.
constexpr std::size_t kGranule = 16;
constexpr int kClasses = 8;
constexpr std::size_t kMaxPooled = kGranule * kClasses;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kHeaderBytes = 1024;
constexpr int kWords = 64;
constexpr int kPending = 512;
constexpr std::size_t kScanChunks = 64; // chunks looked at before a new one is made

struct Chunk {
    int cls;
    int blocks;
    std::uint64_t reciprocal; // ceil(2^32 / block size)
    std::atomic<std::uint64_t> bits[kWords];
};
static_assert(sizeof(Chunk) <= kHeaderBytes, "chunk header too large");
static_assert((kChunkBytes - kHeaderBytes) / kGranule <= kWords * 64, "bitmap too small");

inline std::size_t blockSize(int c)
{
    return kGranule * static_cast<std::size_t>(c + 1);
}

inline Chunk* chunkOf(const void* p)
{
    return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(p) & ~(kChunkBytes - 1));
}

inline char* blockBase(Chunk* ch)
{
    return reinterpret_cast<char*>(ch) + kHeaderBytes;
}

struct ClassPool {
    std::mutex mutex; // guards chunks
    std::vector<Chunk*> chunks;
    std::atomic<std::int64_t> freeBlocks{0}; // set bits over all chunks (a hint)
};

struct Pools {
    ClassPool cls[kClasses];
};

Pools& pools()
{
    static Pools* p = new Pools; // used by exiting threads until the end of the process
    return *p;
}

struct ThreadCache {
    std::uint64_t mask[kClasses]; // claimed, not yet handed out
    char* base[kClasses];         // the block of bit 0 of the claimed word
    std::size_t chunkIndex[kClasses];
    int wordIndex[kClasses];
    void* pending[kPending]; // frees not yet in the bitmaps
    int pendingCount;
};

enum CacheState : unsigned char { eFresh, eActive, eEnded };

thread_local ThreadCache tcache;     // trivially constructed: no access overhead
thread_local CacheState tcacheState; // zero: eFresh

// Writes freed blocks back to their bitmaps, one atomic operation per run of blocks that
// share a bitmap word.
void releaseToBitmaps(void* const* blocks, int n)
{
    std::int64_t freed[kClasses] = {};
    Chunk* runChunk = nullptr;
    int runWord = -1;
    std::uint64_t runMask = 0;
    auto flushRun = [&] {
        if (runMask)
            runChunk->bits[runWord].fetch_or(runMask, std::memory_order_release);
        runMask = 0;
    };
    for (int i = 0; i < n; ++i) {
        Chunk* ch = chunkOf(blocks[i]);
        // offset / block size by a reciprocal: exact for offsets below 64 KiB.
        const std::uint64_t offset =
            static_cast<std::uint64_t>(static_cast<char*>(blocks[i]) - blockBase(ch));
        const std::size_t index = static_cast<std::size_t>((offset * ch->reciprocal) >> 32);
        const int word = static_cast<int>(index / 64);
        if (ch != runChunk || word != runWord) {
            flushRun();
            runChunk = ch;
            runWord = word;
        }
        runMask |= std::uint64_t(1) << (index % 64);
        ++freed[ch->cls];
    }
    flushRun();
    Pools& ps = pools();
    for (int c = 0; c < kClasses; ++c)
        if (freed[c])
            ps.cls[c].freeBlocks.fetch_add(freed[c], std::memory_order_relaxed);
}

Chunk* newChunk(int c)
{
    void* mem = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (!mem)
        throw std::bad_alloc();
    auto* ch = static_cast<Chunk*>(mem);
    ch->cls = c;
    ch->blocks = static_cast<int>((kChunkBytes - kHeaderBytes) / blockSize(c));
    ch->reciprocal = ((std::uint64_t(1) << 32) + blockSize(c) - 1) / blockSize(c);
    for (int w = 0; w < kWords; ++w) {
        const int first = w * 64;
        const int count = ch->blocks - first;
        std::uint64_t bits = 0;
        if (count >= 64)
            bits = ~std::uint64_t(0);
        else if (count > 0)
            bits = (std::uint64_t(1) << count) - 1;
        new (&ch->bits[w]) std::atomic<std::uint64_t>(bits);
    }
    return ch;
}

// Claims a word of free blocks of class c into the cache: from the chunks after the thread's
// cursor, else from a new chunk.
void claim(int c)
{
    ClassPool& cp = pools().cls[c];
    std::size_t& ci = tcache.chunkIndex[c];
    int& wi = tcache.wordIndex[c];
    if (cp.freeBlocks.load(std::memory_order_relaxed) > 0) {
        for (std::size_t looked = 0; looked < kScanChunks; ++looked) {
            Chunk* ch;
            {
                std::lock_guard<std::mutex> lock(cp.mutex);
                if (cp.chunks.empty())
                    break;
                if (ci >= cp.chunks.size()) {
                    ci = 0;
                    wi = 0;
                }
                ch = cp.chunks[ci];
            }
            for (; wi < kWords; ++wi) {
                if (!ch->bits[wi].load(std::memory_order_relaxed))
                    continue;
                const std::uint64_t m = ch->bits[wi].exchange(0, std::memory_order_acquire);
                if (!m)
                    continue;
                cp.freeBlocks.fetch_sub(__builtin_popcountll(m), std::memory_order_relaxed);
                tcache.mask[c] = m;
                tcache.base[c] = blockBase(ch) + static_cast<std::size_t>(wi) * 64 * blockSize(c);
                ++wi;
                return;
            }
            ++ci;
            wi = 0;
        }
    }
    Chunk* ch = newChunk(c);
    // The first word is this thread's before other threads can see the chunk.
    const std::uint64_t first = ch->bits[0].exchange(0, std::memory_order_relaxed);
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(cp.mutex);
        try {
            cp.chunks.push_back(ch);
        } catch (...) {
            std::free(ch);
            throw;
        }
        index = cp.chunks.size() - 1;
    }
    const std::int64_t rest = ch->blocks - __builtin_popcountll(first);
    cp.freeBlocks.fetch_add(rest, std::memory_order_relaxed);
    tcache.mask[c] = first;
    tcache.base[c] = blockBase(ch);
    ci = index;
    wi = 1;
}

struct CacheFlusher {
    ~CacheFlusher()
    {
        releaseToBitmaps(tcache.pending, tcache.pendingCount);
        tcache.pendingCount = 0;
        Pools& ps = pools();
        for (int c = 0; c < kClasses; ++c) {
            const std::uint64_t m = tcache.mask[c];
            if (m) {
                chunkOf(tcache.base[c])
                    ->bits[(tcache.base[c] - blockBase(chunkOf(tcache.base[c]))) /
                           static_cast<std::ptrdiff_t>(64 * blockSize(c))]
                    .fetch_or(m, std::memory_order_release);
                ps.cls[c].freeBlocks.fetch_add(__builtin_popcountll(m), std::memory_order_relaxed);
            }
            tcache.mask[c] = 0;
        }
        tcacheState = eEnded;
    }
};

void activateCache()
{
    static thread_local CacheFlusher flusher;
    (void)flusher;
    tcacheState = eActive;
}

inline void* takeClaimed(int c)
{
    const std::uint64_t m = tcache.mask[c];
    tcache.mask[c] = m & (m - 1);
    return tcache.base[c] + static_cast<std::size_t>(__builtin_ctzll(m)) * blockSize(c);
}

void* refill(int c)
{
    if (tcacheState == eFresh)
        activateCache();
    claim(c);
    void* block = takeClaimed(c);
    if (tcacheState == eEnded) {
        // The thread is ending: what it claimed beyond this block goes back.
        if (tcache.mask[c]) {
            void* rest[64];
            int n = 0;
            while (tcache.mask[c])
                rest[n++] = takeClaimed(c);
            releaseToBitmaps(rest, n);
        }
    }
    return block;
}

} // namespace

void* poolAllocate(std::size_t bytes)
{
    if (bytes > kMaxPooled)
        return ::operator new(bytes);
    const int c = bytes ? static_cast<int>((bytes - 1) / kGranule) : 0;
    if (tcache.mask[c])
        return takeClaimed(c);
    return refill(c);
}

void poolRelease(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes > kMaxPooled) {
        ::operator delete(block);
        return;
    }
    if (tcacheState != eActive) {
        if (tcacheState == eFresh) {
            try {
                activateCache();
            } catch (...) {
                // Without a thread cache the block goes straight to its bitmap below.
            }
        }
        if (tcacheState != eActive) {
            releaseToBitmaps(&block, 1);
            return;
        }
    }
    tcache.pending[tcache.pendingCount++] = block;
    if (tcache.pendingCount == kPending) {
        releaseToBitmaps(tcache.pending, kPending);
        tcache.pendingCount = 0;
    }
}

#endif

} // namespace JsonDetail
} // namespace ng
