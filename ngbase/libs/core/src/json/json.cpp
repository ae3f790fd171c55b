#include "ng/json.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "jsonprivate.h"
#include "ng/formatter.h"
#include "ng/require.h"

#if defined(__SANITIZE_ADDRESS__)
#define NG_JSON_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NG_JSON_PLAIN_ALLOCATION 1
#endif
#endif

namespace ng {

namespace {

const char* const kFile = "ngbase/libs/core/src/json/json";

[[noreturn]] void fail(const char* cond, int line, const char* function, const char* msg = nullptr)
{
    throwRequireFailed(cond, kFile, line, function, msg);
}

// The content behind sharedNullValue: constant-initialised and never freed.
JsonDetail::Private sharedNullContent = {JsonValue::eNull, {0.0}};

} // namespace

const JsonValue sharedNullValue(&sharedNullContent, JsonValue::SharedNullTag{});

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

JsonValue* newValue()
{
    return poolNew<JsonValue>();
}

void deleteValue(JsonValue* value) noexcept
{
    poolDelete(value);
}

Private* Private::make(int type)
{
    Private* p = poolNew<Private>();
    p->vt = JsonValue::eNull;
    try {
        p->become(type);
    } catch (...) {
        poolDelete(p);
        throw;
    }
    return p;
}

void Private::destroy(Private* p) noexcept
{
    p->clear();
    poolDelete(p);
}

void Private::clear() noexcept
{
    switch (vt) {
    case JsonValue::eString:
        poolDelete(vu.s);
        break;
    case JsonValue::eArray: {
        // The elements are scattered on the heap: fetch the next ones while this one goes.
        JsonValue* const* e = vu.a->data();
        const std::size_t n = vu.a->size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 2 < n)
                __builtin_prefetch(e[i + 2]);
            if (i + 1 < n)
                __builtin_prefetch(*reinterpret_cast<void* const*>(e[i + 1]));
            deleteValue(e[i]);
        }
        poolDelete(vu.a);
        break;
    }
    case JsonValue::eObject:
        poolDelete(vu.o);
        break;
    default:
        break;
    }
    vt = JsonValue::eNull;
    vu.d = 0;
}

void Private::become(int type)
{
    clear();
    switch (type) {
    case JsonValue::eString:
        vu.s = poolNew<String>();
        break;
    case JsonValue::eArray:
        vu.a = poolNew<Array>();
        break;
    case JsonValue::eObject:
        vu.o = poolNew<Object>();
        break;
    default:
        break;
    }
    vt = type;
}

void Private::assignDirect(const Private& src)
{
    switch (src.vt) {
    case JsonValue::eNumber:
    case JsonValue::eString:
    case JsonValue::eBoolean:
    case JsonValue::eArray:
    case JsonValue::eObject:
    case JsonValue::eNull:
        break;
    default:
        throwRequireFailed("false", kFile, __LINE__, "ng::JsonDetail::Private::assignDirect",
                           nullptr);
    }
    if (vt != src.vt)
        become(src.vt);
    switch (src.vt) {
    case JsonValue::eNumber:
        vu.d = src.vu.d;
        break;
    case JsonValue::eBoolean:
        vu.b = src.vu.b;
        break;
    case JsonValue::eString:
        *vu.s = *src.vu.s;
        break;
    case JsonValue::eArray: {
        for (JsonValue* e : *vu.a)
            deleteValue(e);
        vu.a->clear();
        vu.a->reserve(src.vu.a->size());
        for (const JsonValue* from : *src.vu.a) {
            JsonValue* e = newValue();
            try {
                e->p->assignDirect(*from->p);
            } catch (...) {
                deleteValue(e);
                throw;
            }
            vu.a->push_back(e);
        }
        break;
    }
    case JsonValue::eObject: {
        vu.o->clear();
        for (const auto& member : *src.vu.o)
            vu.o->emplace_hint(vu.o->end(), member.first, member.second); // deep copy

        break;
    }
    default:
        break;
    }
}

void Private::resize(std::size_t n)
{
    if (!(vt == JsonValue::eArray))
        throwRequireFailed("vt == eArray", kFile, __LINE__, "ng::JsonDetail::Private::resize",
                           nullptr);
    Array& a = *vu.a;
    if (n < a.size()) {
        for (std::size_t i = n; i < a.size(); ++i)
            deleteValue(a[i]);
        a.resize(n);
        return;
    }
    a.reserve(n);
    while (a.size() < n)
        a.push_back(newValue());
}

} // namespace JsonDetail

using JsonDetail::Private;

JsonValue::JsonValue() : p(Private::make(eNull)) {}

JsonValue::JsonValue(const JsonValue& other) : p(Private::make(eNull))
{
    try {
        p->assignDirect(*other.p);
    } catch (...) {
        Private::destroy(p);
        throw;
    }
}

JsonValue::JsonValue(const std::string& text) : p(Private::make(eString))
{
    try {
        p->vu.s->assign(text.data(), text.size());
    } catch (...) {
        Private::destroy(p);
        throw;
    }
}

JsonValue::~JsonValue()
{
    if (p != &sharedNullContent)
        Private::destroy(p);
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this == &other)
        return *this;
    JsonValue copy(other);
    swap(copy);
    return *this;
}

JsonValue& JsonValue::operator=(double value)
{
    p->become(eNumber);
    p->vu.d = value;
    return *this;
}

JsonValue& JsonValue::operator=(bool value)
{
    p->become(eBoolean);
    p->vu.b = value;
    return *this;
}

JsonValue& JsonValue::operator=(const char* s)
{
    if (!(s != NULL))
        fail("s != NULL", __LINE__, "ng::JsonValue::operator =");
    // Made before the old content goes: s may point into it.
    JsonDetail::String* text = JsonDetail::poolNew<JsonDetail::String>(s);
    p->clear();
    p->vu.s = text;
    p->vt = eString;
    return *this;
}

void JsonValue::swap(JsonValue& other) noexcept
{
    Private* t = p;
    p = other.p;
    other.p = t;
}

void JsonValue::clear()
{
    p->clear();
}

void JsonValue::makeArray()
{
    p->become(eArray);
}

void JsonValue::makeObject()
{
    p->become(eObject);
}

bool JsonValue::isNull() const { return p->vt == eNull; }
bool JsonValue::isBoolean() const { return p->vt == eBoolean; }
bool JsonValue::isNumber() const { return p->vt == eNumber; }
bool JsonValue::isString() const { return p->vt == eString; }
bool JsonValue::isArray() const { return p->vt == eArray; }
bool JsonValue::isObject() const { return p->vt == eObject; }

const char* JsonValue::typeAsString() const
{
    switch (p->vt) {
    case eNumber: return "number";
    case eString: return "string";
    case eBoolean: return "boolean";
    case eArray: return "array";
    case eObject: return "object";
    case eNull: return "null";
    default: break;
    }
    const std::string msg = Formatter("Invalid type: %s").arg(p->vt).str();
    fail("false", __LINE__, "ng::JsonValue::typeAsString", msg.c_str());
}

bool JsonValue::boolean() const
{
    if (!isBoolean())
        fail("isBoolean()", __LINE__, "ng::JsonValue::boolean");
    return p->vu.b;
}

double JsonValue::number() const
{
    if (!isNumber())
        fail("isNumber()", __LINE__, "ng::JsonValue::number");
    return p->vu.d;
}

const char* JsonValue::string() const
{
    if (!isString())
        fail("isString()", __LINE__, "ng::JsonValue::string");
    return p->vu.s->c_str();
}

bool JsonValue::boolean(bool defaultValue) const
{
    return isBoolean() ? p->vu.b : defaultValue;
}

double JsonValue::number(double defaultValue) const
{
    return isNumber() ? p->vu.d : defaultValue;
}

const char* JsonValue::string(const char* defaultValue) const
{
    return isString() ? p->vu.s->c_str() : defaultValue;
}

std::size_t JsonValue::size() const
{
    if (isArray())
        return p->vu.a->size();
    if (isObject())
        return p->vu.o->size();
    const std::string msg =
        Formatter("size method is not valid on values of type %s").arg(typeAsString()).str();
    fail("false", __LINE__, "ng::JsonValue::size", msg.c_str());
}

JsonValue& JsonValue::operator[](const char* name)
{
    if (isNull())
        makeObject();
    if (!isObject())
        fail("isObject()", __LINE__, "ng::JsonValue::operator []");
    const std::string_view key(name ? name : "");
    JsonDetail::Object& o = *p->vu.o;
    auto it = o.lower_bound(key);
    if (it != o.end() && it->first == key)
        return it->second;
    it = o.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple());
    return it->second;
}

JsonValue& JsonValue::operator[](const std::string& name)
{
    return (*this)[name.c_str()];
}

JsonValue& JsonValue::operator[](int idx)
{
    if (!(isArray() && 0 <= idx && static_cast<std::size_t>(idx) < p->vu.a->size()))
        fail("isArray() && 0 <= idx && idx < p->vu.a->size()", __LINE__,
             "ng::JsonValue::operator []");
    return *(*p->vu.a)[static_cast<std::size_t>(idx)];
}

JsonValue& JsonValue::operator[](std::size_t idx)
{
    if (!(isArray() && idx < p->vu.a->size()))
        fail("isArray() && 0 <= idx && idx < p->vu.a->size()", __LINE__,
             "ng::JsonValue::operator []");
    return *(*p->vu.a)[idx];
}

const JsonValue& JsonValue::operator[](const char* name) const
{
    if (!isObject())
        return sharedNullValue;
    const JsonDetail::Object& o = *p->vu.o;
    auto it = o.find(std::string_view(name ? name : ""));
    return it == o.end() ? sharedNullValue : it->second;
}

const JsonValue& JsonValue::operator[](const std::string& name) const
{
    return (*this)[name.c_str()];
}

const JsonValue& JsonValue::operator[](int idx) const
{
    if (!isArray() || idx < 0 || static_cast<std::size_t>(idx) >= p->vu.a->size())
        return sharedNullValue;
    return *(*p->vu.a)[static_cast<std::size_t>(idx)];
}

const JsonValue& JsonValue::operator[](std::size_t idx) const
{
    if (!isArray() || idx >= p->vu.a->size())
        return sharedNullValue;
    return *(*p->vu.a)[idx];
}

JsonValue& JsonValue::back()
{
    if (!(isArray() && !p->vu.a->empty()))
        fail("isArray() && !p->vu.a->empty()", __LINE__, "ng::JsonValue::back");
    return *p->vu.a->back();
}

const JsonValue& JsonValue::back() const
{
    if (!(isArray() && !p->vu.a->empty()))
        fail("isArray() && !p->vu.a->empty()", __LINE__, "ng::JsonValue::back");
    return *p->vu.a->back();
}

void JsonValue::push_back(const JsonValue& value)
{
    if (!isNull() && !isArray())
        fail("isArray()", __LINE__, "ng::JsonValue::push_back");
    // The copy is made first: value may be this value or lie inside it.
    JsonValue* e = JsonDetail::newValue();
    try {
        e->p->assignDirect(*value.p);
        if (isNull())
            makeArray();
        p->vu.a->push_back(e);
    } catch (...) {
        JsonDetail::deleteValue(e);
        throw;
    }
}

void JsonValue::push_back(double value)
{
    if (!isNull() && !isArray())
        fail("isArray()", __LINE__, "ng::JsonValue::push_back");
    JsonValue* e = JsonDetail::newValue();
    try {
        *e = value;
        if (isNull())
            makeArray();
        p->vu.a->push_back(e);
    } catch (...) {
        JsonDetail::deleteValue(e);
        throw;
    }
}

void JsonValue::resize(std::size_t n)
{
    if (isNull())
        makeArray();
    p->resize(n);
}

JsonValue::ObjectIterator JsonValue::beginObject()
{
    if (!isObject())
        fail("isObject()", __LINE__, "ng::JsonValue::beginObject");
    return ObjectIterator(p->vu.o->begin());
}

JsonValue::ObjectIterator JsonValue::endObject()
{
    if (!isObject())
        fail("isObject()", __LINE__, "ng::JsonValue::endObject");
    return ObjectIterator(p->vu.o->end());
}

JsonValue::ConstObjectIterator JsonValue::beginObject() const
{
    if (!isObject())
        fail("isObject()", __LINE__, "ng::JsonValue::beginObject");
    return ConstObjectIterator(p->vu.o->cbegin());
}

JsonValue::ConstObjectIterator JsonValue::endObject() const
{
    if (!isObject())
        fail("isObject()", __LINE__, "ng::JsonValue::endObject");
    return ConstObjectIterator(p->vu.o->cend());
}

} // namespace ng
