#pragma once

#include <cstdint>
#include <map>
#include <string>

// The machine description: a flat map from path-like keys ("display/0/res/x") to typed entries.
// Every value is kept as text together with the name of the setter that stored it, so the whole
// document can travel as a flat JSON object of strings and still be read back by type.
// Keys sort byte-wise ("cpu/10/name" before "cpu/2/name"); nothing is ever removed.
class SystemInfo
{
public:
    class Entry
    {
    public:
        Entry() = default;
        Entry(std::string text, std::string type);

        const std::string& text() const { return m_text; }
        // One of "bool", "int", "long", "double", "string".
        const std::string& type() const { return m_type; }

        // Parse the longest leading number of the text (after leading white space);
        // give 0 / false when none can be read. A bool is read as a whole number: only 1 is true.
        bool toBool() const;
        int toInt() const;
        int64_t toLong() const;
        double toDouble() const;

    private:
        friend class SystemInfo;
        std::string m_text;
        std::string m_type;
    };

    // Walks, in key order, the keys that begin with a prefix (plain bytes, "/" has no meaning).
    // Valid only while the document is not modified.
    class KeyIterator
    {
    public:
        KeyIterator(const SystemInfo& info, std::string prefix);

        bool atEnd() const;
        const std::string& key() const;
        void next();

    private:
        void stopUnlessPrefixed();

        const SystemInfo* m_info;
        std::map<std::string, Entry>::const_iterator m_pos;
        std::string m_prefix;
    };

    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int value);
    void setLong(const std::string& key, int64_t value);
    // Stored in the general format with 6 significant digits, always with "." as separator.
    void setDouble(const std::string& key, double value);
    // Stored up to the first NUL character.
    void setString(const std::string& key, const std::string& value);

    const Entry* find(const std::string& key) const;
    bool has(const std::string& key) const;
    KeyIterator keysWithPrefix(const std::string& prefix) const;

    // Each getter accepts its own type and "string"; anything else (or an absent key) gives the
    // zero value. getString returns the text of any entry.
    bool getBool(const std::string& key) const;
    int getInt(const std::string& key) const;
    int64_t getLong(const std::string& key) const;
    double getDouble(const std::string& key) const;
    std::string getString(const std::string& key) const;

    // A flat JSON object of strings, members in key order; an empty document gives "null".
    std::string toJson(bool compact) const;
    // Merges the members of a JSON object: booleans, numbers (as doubles) and strings overwrite
    // their keys; other members, and texts that are not an object, change nothing.
    void fromJson(const std::string& json);

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // The general format with the given number of significant digits ("%.*g"), independent of
    // the process locale.
    static std::string formatDouble(double value, int significantDigits = 6);

private:
    void store(const std::string& key, std::string text, const char* type);

    std::map<std::string, Entry> m_entries;
};

// prefix + "/" + index + "/" + subKey, as in "display/0/res/x".
std::string indexedKey(const std::string& prefix, int index, const std::string& subKey);
