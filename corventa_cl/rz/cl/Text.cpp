#include "rz/cl/Text.h"

std::string trim(const std::string& text, const std::string& set)
{
    const std::string::size_type first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string collapseWhitespace(const std::string& text, const std::string& fill,
                               const std::string& set)
{
    std::string result = trim(text, set);
    if (set.empty() || result.empty())
        return result;

    std::string::size_type pos = result.find_first_of(set);
    while (pos != std::string::npos) {
        std::string::size_type end = result.find_first_not_of(set, pos);
        if (end == std::string::npos) // cannot happen after trimming; stay in bounds anyway
            end = result.size();
        result.replace(pos, end - pos, fill);
        // Skip the fill so that set characters inside it are not replaced again.
        pos = result.find_first_of(set, pos + fill.size());
    }
    return result;
}

namespace rz {
namespace cl {

std::string cleanText(const std::string& text)
{
    return collapseWhitespace(text, " ", whitespace);
}

} // namespace cl
} // namespace rz
