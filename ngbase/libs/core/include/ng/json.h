#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ng {

class JsonValue;

namespace JsonDetail {

struct Private;
class Serializator;
class Deserializator;

// Fixed-size blocks for the many small heap objects of a document (values, strings, member
// nodes, short element vectors); larger requests go to the general allocator.
void* poolAllocate(std::size_t bytes);
void poolRelease(void* block, std::size_t bytes) noexcept;

template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(poolAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { poolRelease(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const PoolAllocator<U>&) const noexcept { return false; }
};

// Unsigned bytewise order of member names, a prefix first; compares the first bytes inline.
struct KeyLess {
    using is_transparent = void;
    static bool less(const char* a, std::size_t na, const char* b, std::size_t nb) noexcept
    {
        const std::size_t n = na < nb ? na : nb;
        if (n && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        const int c = n ? std::memcmp(a, b, n) : 0;
        return c < 0 || (c == 0 && na < nb);
    }
    bool operator()(std::string_view a, std::string_view b) const noexcept
    {
        return less(a.data(), a.size(), b.data(), b.size());
    }
    bool operator()(const std::string& a, const std::string& b) const noexcept
    {
        return less(a.data(), a.size(), b.data(), b.size());
    }
    bool operator()(const std::string& a, std::string_view b) const noexcept
    {
        return less(a.data(), a.size(), b.data(), b.size());
    }
    bool operator()(std::string_view a, const std::string& b) const noexcept
    {
        return less(a.data(), a.size(), b.data(), b.size());
    }
};

// Elements and members are separate heap values owned by their container, so references to
// them survive when other elements or members are added: an element is a heap value of its
// own, a member lives in its own map node next to its key.
using Array = std::vector<JsonValue*, PoolAllocator<JsonValue*>>;
// Ordered by unsigned bytewise comparison of the keys (a prefix comes first).
using Object = std::map<std::string, JsonValue, KeyLess,
                        PoolAllocator<std::pair<const std::string, JsonValue>>>;

} // namespace JsonDetail

// A JSON value with value semantics: null, boolean, number (double), string (bytes, UTF-8 by
// convention), array or object (members in key order). Misuse raises ng::require_failed.
class JsonValue {
public:
    enum Type { eNumber = 0, eString = 1, eBoolean = 2, eArray = 3, eObject = 4, eNull = 5 };

    class ObjectIterator {
    public:
        ObjectIterator() = default;
        const std::string& key() const { return it->first; }
        JsonValue& value() const { return it->second; }
        ObjectIterator& operator++() { ++it; return *this; }
        bool operator!=(const ObjectIterator& other) const { return it != other.it; }
        bool operator==(const ObjectIterator& other) const { return it == other.it; }

    private:
        friend class JsonValue;
        explicit ObjectIterator(JsonDetail::Object::iterator i) : it(i) {}
        JsonDetail::Object::iterator it;
    };

    class ConstObjectIterator {
    public:
        ConstObjectIterator() = default;
        const std::string& key() const { return it->first; }
        const JsonValue& value() const { return it->second; }
        ConstObjectIterator& operator++() { ++it; return *this; }
        bool operator!=(const ConstObjectIterator& other) const { return it != other.it; }
        bool operator==(const ConstObjectIterator& other) const { return it == other.it; }

    private:
        friend class JsonValue;
        explicit ConstObjectIterator(JsonDetail::Object::const_iterator i) : it(i) {}
        JsonDetail::Object::const_iterator it;
    };

    JsonValue();                        // null
    JsonValue(const JsonValue& other);  // deep copy
    JsonValue(const std::string& text); // a string value
    ~JsonValue();

    JsonValue& operator=(const JsonValue& other); // deep copy
    JsonValue& operator=(double value);
    JsonValue& operator=(bool value);
    JsonValue& operator=(const char* s); // s must not be null
    // Whole numbers of any integer type become numbers too (without this, int would be
    // ambiguous between double and bool).
    template <class T, typename std::enable_if<std::is_integral<T>::value &&
                                                   !std::is_same<T, bool>::value,
                                               int>::type = 0>
    JsonValue& operator=(T value)
    {
        return *this = static_cast<double>(value);
    }

    void swap(JsonValue& other) noexcept;
    void clear();
    void makeArray();
    void makeObject();

    bool isNull() const;
    bool isBoolean() const;
    bool isNumber() const;
    bool isString() const;
    bool isArray() const;
    bool isObject() const;
    const char* typeAsString() const;

    bool boolean() const;
    double number() const;
    const char* string() const; // valid until the value changes
    bool boolean(bool defaultValue) const;
    double number(double defaultValue) const;
    const char* string(const char* defaultValue) const;

    std::size_t size() const;

    // Modifiable access: a null value becomes an object; an absent member is created as null.
    JsonValue& operator[](const char* name);
    JsonValue& operator[](const std::string& name);
    // Modifiable access to an existing element; never grows the array.
    JsonValue& operator[](int idx);
    JsonValue& operator[](std::size_t idx);
    // Read-only access: the shared null value when absent.
    const JsonValue& operator[](const char* name) const;
    const JsonValue& operator[](const std::string& name) const;
    const JsonValue& operator[](int idx) const;
    const JsonValue& operator[](std::size_t idx) const;

    JsonValue& back();
    const JsonValue& back() const;
    void push_back(const JsonValue& value); // a null value becomes an array first
    void push_back(double value);
    void resize(std::size_t n);

    ObjectIterator beginObject();
    ObjectIterator endObject();
    ConstObjectIterator beginObject() const;
    ConstObjectIterator endObject() const;

    // Internal: binds the constant shared null value to its static content.
    struct SharedNullTag {};
    constexpr JsonValue(JsonDetail::Private* shared, SharedNullTag) : p(shared) {}

private:
    friend struct JsonDetail::Private;
    friend class JsonDetail::Serializator;
    friend class JsonDetail::Deserializator;

    JsonDetail::Private* p; // never null
};

// The null value that the read-only accessors return for an absent member or element; it is
// constant-initialised and never changes, so it may be read at any time by any thread.
extern const JsonValue sharedNullValue;

} // namespace ng
