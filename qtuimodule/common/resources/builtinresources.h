#pragma once

namespace QtUI {

// Registers the four built-in resource bundles (pictures, texts, certificates, identifiers).
// The bundles register themselves when their objects are linked in; calling this makes sure
// they are, and registering twice is harmless.
void registerBuiltinResources();

}  // namespace QtUI
