/*
 * Stores a JSON value as a handle around one pool-allocated node, whose tag vt says which member
 * of the union vu is live. Copying builds a fresh node and fills it recursively through
 * assignDirect, so two values share no content; the one shared node is the static null behind
 * sharedNullValue. Mutable calls such as push_back and operator[] by name turn a null into the
 * container they need and throw on other wrong types. Const lookups answer with the shared null
 * instead of throwing. Arrays hold pointers to separately allocated elements, while objects hold
 * their member values directly.
 */
#include "ng/json.h"

#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "jsonprivate.h"
#include "ng/formatter.h"
#include "ng/require.h"


namespace ng {

namespace {

const char* const kFile = "ngbase/libs/core/src/json/json";

// Being noreturn lets typeAsString and size end in this call without a return statement after it.
[[noreturn]] void fail(const char* cond, int line, const char* function, const char* msg = nullptr)
{
    throwRequireFailed(cond, kFile, line, function, msg);
}

// The content behind sharedNullValue: constant-initialised and never freed.
JsonDetail::Private sharedNullContent = {JsonValue::eNull, {0.0}};

} // namespace

// Const operator[] returns a reference to this when nothing is found, so lookups can be chained:
// on a const value without "a", v["a"]["b"] is simply null.
const JsonValue sharedNullValue(&sharedNullContent, JsonValue::SharedNullTag{});

namespace JsonDetail {


JsonValue* newValue()
{
    return poolNew<JsonValue>();
}

void deleteValue(JsonValue* value) noexcept
{
    poolDelete(value);
}

// The node comes back already holding an empty value of the requested type, or the exception
// leaves nothing allocated.
Private* Private::make(int type)
{
    Private* p = poolNew<Private>();
    // become starts with clear, which switches on vt, so the tag has to be valid before that call.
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

// Leaves the node as a valid null, so it can be cleared again or given a new type. Nested values
// are freed recursively.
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
            // Two distances are used because each element is two hops away. With n = 4 and i = 0,
            // element 2 itself is fetched, and for element 1, fetched earlier or about to be used,
            // the node it points to. The second fetch reads a pointer from the very start of the
            // element, so p has to stay at that position in JsonValue.
            if (i + 2 < n)
                __builtin_prefetch(e[i + 2]);
            if (i + 1 < n)
                __builtin_prefetch(*reinterpret_cast<void* const*>(e[i + 1]));
            deleteValue(e[i]);
        }
        poolDelete(vu.a);
        break;
    }
    // Members live inside the container, so destroying it runs each member's JsonValue destructor.
    case JsonValue::eObject:
        poolDelete(vu.o);
        break;
    default:
        break;
    }
    vt = JsonValue::eNull;
    vu.d = 0;
}

// Old content is dropped even when the type stays the same, so calling this with eArray on an
// array empties it.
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
    // The tag is set last: if an allocation above throws, the node is still the null that clear
    // left, not a string or container without storage.
    vt = type;
}

// Deep copy into an existing node. src must not be this node or lie beneath it, because the old
// array elements or members are freed before src is read; the callers pass a freshly made node as
// target.
void Private::assignDirect(const Private& src)
{
    // The source tag is checked before anything is modified, so an invalid type leaves the target
    // as it was.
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
    // With equal types the existing string or container is kept and refilled rather than
    // reallocated.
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
        // Room is reserved up front so that the push_back below cannot throw and lose an element
        // that the array does not own yet.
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
        // The source is walked in key order, so the end is always the right hint and no search is
        // needed. Copying member.second runs the JsonValue copy constructor, which comes back here
        // for the nested value.
        for (const auto& member : *src.vu.o)
            vu.o->emplace_hint(vu.o->end(), member.first, member.second); // deep copy

        break;
    }
    default:
        break;
    }
}

// Growing appends separate null values; shrinking frees the tail. From size 3, resize(1) deletes
// elements 1 and 2, and resize(5) adds two nulls.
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
    // After this reserve, push_back has no reallocation that could fail, so each new element is
    // owned by the array at once.
    a.reserve(n);
    while (a.size() < n)
        a.push_back(newValue());
}

} // namespace JsonDetail

using JsonDetail::Private;

JsonValue::JsonValue() : p(Private::make(eNull)) {}

JsonValue::JsonValue(const JsonValue& other) : p(Private::make(eNull))
{
    // A constructor that throws gets no destructor call, so the node must be released by hand.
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
        // Passing the length keeps zero bytes inside the text.
        p->vu.s->assign(text.data(), text.size());
    } catch (...) {
        Private::destroy(p);
        throw;
    }
}

JsonValue::~JsonValue()
{
    // The shared null's node is static storage and must never go back to the pool.
    if (p != &sharedNullContent)
        Private::destroy(p);
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this == &other)
        return *this;
    // Copying before the old content is released makes v = v[0] work, and a failed copy leaves
    // this value unchanged. The old node dies with copy.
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
    // Nothing from here on allocates, so the switch to the new string cannot stop halfway.
    p->clear();
    p->vu.s = text;
    p->vt = eString;
    return *this;
}

// Exchanges just the node pointers, so the cost does not depend on the content, and references to
// nested values stay valid but now belong to the other value.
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

// Any earlier content is discarded, including that of an existing array.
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

// The pointer refers to the stored text itself, so it is usable only until this value is changed
// or destroyed.
const char* JsonValue::string() const
{
    if (!isString())
        fail("isString()", __LINE__, "ng::JsonValue::string");
    return p->vu.s->c_str();
}

// The overloads with a default never throw on a type mismatch and do not convert: number(5) on the
// string "3" gives 5.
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

// Null is rejected here too, although push_back and resize treat it as an empty array.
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

// Finds or creates a member; a new one starts as null. A null name counts as the empty key.
JsonValue& JsonValue::operator[](const char* name)
{
    if (isNull())
        makeObject();
    if (!isObject())
        fail("isObject()", __LINE__, "ng::JsonValue::operator []");
    const std::string_view key(name ? name : "");
    JsonDetail::Object& o = *p->vu.o;
    // One search serves both lookup and insertion. With keys "a" and "c", asking for "b" stops at
    // "c"; the keys differ, so that position becomes the hint and "b" goes in just before it.
    auto it = o.lower_bound(key);
    if (it != o.end() && it->first == key)
        return it->second;
    it = o.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple());
    return it->second;
}

JsonValue& JsonValue::operator[](const std::string& name)
{
    // Going through c_str means the key ends at its first zero byte.
    return (*this)[name.c_str()];
}

JsonValue& JsonValue::operator[](int idx)
{
    if (!(isArray() && 0 <= idx && static_cast<std::size_t>(idx) < p->vu.a->size()))
        fail("isArray() && 0 <= idx && idx < p->vu.a->size()", __LINE__,
             "ng::JsonValue::operator []");
    // Elements are allocated one by one, so this reference survives later growth of the array,
    // until the element itself is removed.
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
    // The negative test comes before the cast, which would turn -1 into a huge index.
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
        // Converting after the copy matters for v.push_back(v) on a null v: the result is an array
        // holding one null.
        if (isNull())
            makeArray();
        p->vu.a->push_back(e);
    } catch (...) {
        // The array takes ownership only once push_back succeeds, so on failure the element is
        // still ours to free. A value that started as null may remain an empty array.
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

// Unlike operator[] by name, iteration does not turn a null into an object; it throws, so check
// isObject first.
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
