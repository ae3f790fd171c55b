#include "ng/deserialize.h"

#include <stdexcept>

namespace ng {

void deserialize(JsonValue&, const char*, JsonError*)
{
    throw std::runtime_error("ng::deserialize: not available yet");
}

} // namespace ng
