#pragma once

#include <new>
#include <string>

#include "ng/json.h"

namespace ng {
namespace JsonDetail {

// The text of a string value; its bytes come from the pool up to the pool's block size.
using String = std::basic_string<char, std::char_traits<char>, PoolAllocator<char>>;

// The content of one value.
struct Private {
    int vt;
    union {
        double d;
        bool b;
        String* s;
        Array* a;
        Object* o;
    } vu;

    void clear() noexcept;                 // frees the content; becomes null
    void assignDirect(const Private& src); // deep copy
    void resize(std::size_t n);
    void become(int type);                 // frees the content; an empty payload of type

    static Private* make(int type);
    static void destroy(Private* p) noexcept;
};

// Pooled construction of the heap objects of a document.
template <class T, class... Args>
T* poolNew(Args&&... args)
{
    void* mem = poolAllocate(sizeof(T));
    try {
        return new (mem) T(static_cast<Args&&>(args)...);
    } catch (...) {
        poolRelease(mem, sizeof(T));
        throw;
    }
}

template <class T>
void poolDelete(T* object) noexcept
{
    if (object) {
        object->~T();
        poolRelease(object, sizeof(T));
    }
}

// A new heap value holding null, owned by the caller.
JsonValue* newValue();
void deleteValue(JsonValue* value) noexcept;

} // namespace JsonDetail
} // namespace ng
