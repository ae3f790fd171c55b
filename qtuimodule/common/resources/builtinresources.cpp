#include "builtinresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void initBundles()
{
    Q_INIT_RESOURCE(pictures);
    Q_INIT_RESOURCE(texts);
    Q_INIT_RESOURCE(certificates);
    Q_INIT_RESOURCE(identifiers);
}

namespace QtUI {

void registerBuiltinResources()
{
    initBundles();
}

}  // namespace QtUI
