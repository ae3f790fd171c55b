#include <sysinfo/systeminfo.h>

#include <charconv>
#include <limits>
#include <system_error>

#include <ng/ascii.h>
#include <ng/deserialize.h>
#include <ng/json.h>
#include <ng/numbertext.h>
#include <ng/serialize.h>

namespace {

constexpr char kTypeBool[] = "bool";
constexpr char kTypeInt[] = "int";
constexpr char kTypeLong[] = "long";
constexpr char kTypeDouble[] = "double";
constexpr char kTypeString[] = "string";

// White space as the C locale knows it; the process locale must not change how texts read.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipBlanks(const char* p, const char* end)
{
    while (p != end && isBlank(*p))
        ++p;
    return p;
}

// The longest leading decimal integer (optional sign) of the text; 0 when there is none.
// Values beyond the type's range are clamped to it.
template <typename T>
T parseInteger(const std::string& text)
{
    const char* p = skipBlanks(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !ng::ascii::isDigit(*p))
        return 0;
    // Parse the digits unsigned so that the most negative value is reachable.
    unsigned long long magnitude = 0;
    auto result = std::from_chars(p, end, magnitude);
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1
                 : static_cast<unsigned long long>(std::numeric_limits<T>::max());
    if (result.ec == std::errc::result_out_of_range || magnitude > limit)
        return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    if (negative)
        return magnitude == 0 ? T(0) : static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
    return static_cast<T>(magnitude);
}

// The longest leading decimal floating-point number; 0.0 when there is none. Words such as
// "inf" and "nan" are not numbers here, and values out of the double range read as 0.
double parseDouble(const std::string& text)
{
    const char* end = text.data() + text.size();
    const char* p = skipBlanks(text.data(), end);
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !(ng::ascii::isDigit(*p) || *p == '.'))
        return 0.0;
    double value = 0.0;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

}  // namespace

SystemInfo::Entry::Entry(std::string text, std::string type)
    : m_text(std::move(text)), m_type(std::move(type))
{
}

bool SystemInfo::Entry::toBool() const
{
    // Read as a whole number: 1 is true; 0, other numbers and words are false.
    return parseInteger<long long>(m_text) == 1;
}

int SystemInfo::Entry::toInt() const
{
    return parseInteger<int>(m_text);
}

int64_t SystemInfo::Entry::toLong() const
{
    return parseInteger<int64_t>(m_text);
}

double SystemInfo::Entry::toDouble() const
{
    return parseDouble(m_text);
}

SystemInfo::KeyIterator::KeyIterator(const SystemInfo& info, std::string prefix)
    : m_info(&info), m_pos(info.m_entries.lower_bound(prefix)), m_prefix(std::move(prefix))
{
    stopUnlessPrefixed();
}

bool SystemInfo::KeyIterator::atEnd() const
{
    return m_pos == m_info->m_entries.end();
}

const std::string& SystemInfo::KeyIterator::key() const
{
    return m_pos->first;
}

void SystemInfo::KeyIterator::next()
{
    if (atEnd())
        return;
    ++m_pos;
    stopUnlessPrefixed();
}

void SystemInfo::KeyIterator::stopUnlessPrefixed()
{
    // Keys sharing the prefix are contiguous from lower_bound on, so the first key that does not
    // begin with it ends the walk.
    if (!atEnd() && m_pos->first.compare(0, m_prefix.size(), m_prefix) != 0)
        m_pos = m_info->m_entries.end();
}

void SystemInfo::store(const std::string& key, std::string text, const char* type)
{
    Entry& entry = m_entries[key];
    const auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    entry.m_text = std::move(text);
    entry.m_type = type;
}

void SystemInfo::setBool(const std::string& key, bool value)
{
    store(key, value ? "1" : "0", kTypeBool);
}

void SystemInfo::setInt(const std::string& key, int value)
{
    store(key, std::to_string(value), kTypeInt);
}

void SystemInfo::setLong(const std::string& key, int64_t value)
{
    store(key, std::to_string(value), kTypeLong);
}

void SystemInfo::setDouble(const std::string& key, double value)
{
    store(key, formatDouble(value), kTypeDouble);
}

void SystemInfo::setString(const std::string& key, const std::string& value)
{
    store(key, value, kTypeString);
}

const SystemInfo::Entry* SystemInfo::find(const std::string& key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

bool SystemInfo::has(const std::string& key) const
{
    return m_entries.count(key) != 0;
}

SystemInfo::KeyIterator SystemInfo::keysWithPrefix(const std::string& prefix) const
{
    return KeyIterator(*this, prefix);
}

namespace {
// The entry when it was stored with the given type or as a string; null otherwise.
const SystemInfo::Entry* accepted(const SystemInfo::Entry* entry, const char* type)
{
    if (entry && (entry->type() == type || entry->type() == kTypeString))
        return entry;
    return nullptr;
}
}  // namespace

bool SystemInfo::getBool(const std::string& key) const
{
    const Entry* entry = accepted(find(key), kTypeBool);
    return entry ? entry->toBool() : false;
}

int SystemInfo::getInt(const std::string& key) const
{
    const Entry* entry = accepted(find(key), kTypeInt);
    return entry ? entry->toInt() : 0;
}

int64_t SystemInfo::getLong(const std::string& key) const
{
    const Entry* entry = accepted(find(key), kTypeLong);
    return entry ? entry->toLong() : 0;
}

double SystemInfo::getDouble(const std::string& key) const
{
    const Entry* entry = accepted(find(key), kTypeDouble);
    return entry ? entry->toDouble() : 0.0;
}

std::string SystemInfo::getString(const std::string& key) const
{
    const Entry* entry = find(key);
    return entry ? entry->text() : std::string();
}

std::string SystemInfo::formatDouble(double value, int significantDigits)
{
    return ng::generalText(value, significantDigits);
}

std::string indexedKey(const std::string& prefix, int index, const std::string& subKey)
{
    std::string key = prefix;
    key += '/';
    key += std::to_string(index);
    key += '/';
    key += subKey;
    return key;
}

std::string SystemInfo::toJson(bool compact) const
{
    // Every value goes out as a string; an empty document stays a null value and exports "null".
    ng::JsonValue root;
    for (const auto& [key, entry] : m_entries)
        root[key] = entry.text().c_str();
    std::string text;
    ng::serialize(root, text, compact ? 1 : 0);
    return text;
}

void SystemInfo::fromJson(const std::string& json)
{
    ng::JsonValue root;
    ng::JsonError error;
    // A text that does not parse leaves root null, and with it the document unchanged.
    ng::deserialize(root, json.c_str(), &error);
    if (!root.isObject())
        return;
    for (auto it = root.beginObject(); it != root.endObject(); ++it) {
        const ng::JsonValue& value = it.value();
        if (value.isBoolean())
            setBool(it.key(), value.boolean());
        else if (value.isNumber())
            setDouble(it.key(), value.number());
        else if (value.isString())
            setString(it.key(), value.string());
    }
}
