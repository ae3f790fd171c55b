#include "ng/serialize.h"

#include <stdexcept>

namespace ng {

void serialize(const JsonValue&, std::string& out, int)
{
    out.clear();
    throw std::runtime_error("ng::serialize: not available yet");
}

} // namespace ng
