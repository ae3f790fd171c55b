#pragma once

// Field helpers shared by the readers and writers of the tfw records.

#include <ng/deserialize.h>
#include <ng/json.h>

#include <exception>
#include <string>

namespace tfw::detail {

[[noreturn]] void fail(const std::string& message);

// "Value of required field is null: '<path>'"
std::string nullMessage(const std::string& path);
// "Type of required field  is incorrect: '<path>'" (the text has two blanks before "is")
std::string typeMessage(const std::string& path);

// Truncates toward zero. Values beyond the int range saturate at its ends; NaN gives 0.
int toInt(double value);
// Narrows to float. Values beyond the float range (infinities too) saturate at +-FLT_MAX.
float toFloat(double value);

// Required members: null gives nullMessage(path), another JSON type typeMessage(path).
double requiredNumber(const ng::JsonValue& object, const char* key, const std::string& path);
int requiredInt(const ng::JsonValue& object, const char* key, const std::string& path);
std::string requiredString(const ng::JsonValue& object, const char* key, const std::string& path);
bool requiredBool(const ng::JsonValue& object, const char* key, const std::string& path);

// Optional members: null or another JSON type gives the default.
int optionalInt(const ng::JsonValue& object, const char* key, int defaultValue);

// Number of elements of an array value.
std::size_t arraySize(const ng::JsonValue& array);

// Reads a record from JSON text with its fromJson: false and the reason when it fails. A text
// that does not parse reads as null, which the record's reader refuses with its own message.
template <typename Record>
bool fromJsonText(const std::string& json, Record& out, std::string* error)
{
    try {
        ng::JsonValue document;
        ng::deserialize(document, json.c_str(), nullptr);
        fromJson(document, out);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

} // namespace tfw::detail
