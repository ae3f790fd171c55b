/*
 * Checked reads of JSON members and narrowing of JSON numbers. The required readers look the
 * member up, refuse null and then a wrong type by throwing through fail, and return the plain
 * value. Numbers stay double until toInt or toFloat narrows them, so range handling sits in one
 * place. The throws are meant to reach fromJsonText, which turns them into false and a message.
 */
#include "jsonfields.h"

#include <ng/json.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace tfw::detail {

void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

std::string nullMessage(const std::string& path)
{
    return "Value of required field is null: '" + path + "'";
}

std::string typeMessage(const std::string& path)
{
    return "Type of required field  is incorrect: '" + path + "'";
}

int toInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Limits are compared as double, which holds them exactly, so the final cast sees only values
    // that fit; casting others is undefined. 3e9 gives 2147483647, -2.7 gives -2.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

float toFloat(double value)
{
    // NaN stays NaN here, whereas toInt gives 0.
    if (std::isnan(value))
        return static_cast<float>(value);
    if (value > static_cast<double>(FLT_MAX))
        return FLT_MAX;
    if (value < -static_cast<double>(FLT_MAX))
        return -FLT_MAX;
    return static_cast<float>(value);
}

static const ng::JsonValue& member(const ng::JsonValue& object, const char* key)
{
    return object[key];
}

double requiredNumber(const ng::JsonValue& object, const char* key, const std::string& path)
{
    const ng::JsonValue& v = member(object, key);
    // Null goes first, or it would get the type message instead.
    if (v.isNull())
        fail(nullMessage(path));
    if (!v.isNumber())
        fail(typeMessage(path));
    return v.number();
}

int requiredInt(const ng::JsonValue& object, const char* key, const std::string& path)
{
    return toInt(requiredNumber(object, key, path));
}

std::string requiredString(const ng::JsonValue& object, const char* key, const std::string& path)
{
    const ng::JsonValue& v = member(object, key);
    if (v.isNull())
        fail(nullMessage(path));
    if (!v.isString())
        fail(typeMessage(path));
    return v.string();
}

bool requiredBool(const ng::JsonValue& object, const char* key, const std::string& path)
{
    const ng::JsonValue& v = member(object, key);
    if (v.isNull())
        fail(nullMessage(path));
    if (!v.isBoolean())
        fail(typeMessage(path));
    return v.boolean();
}

int optionalInt(const ng::JsonValue& object, const char* key, int defaultValue)
{
    // The default survives the trip through double unchanged; 12.9 reads as 12.
    return toInt(member(object, key).number(static_cast<double>(defaultValue)));
}

std::size_t arraySize(const ng::JsonValue& array)
{
    return static_cast<std::size_t>(array.size());
}

} // namespace tfw::detail
