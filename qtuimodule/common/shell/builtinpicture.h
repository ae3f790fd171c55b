#pragma once

#include <QString>

namespace QtUI {

// The built-in picture named `name` + ".png", as the resource tree spells it, or an empty text
// when the resources hold none. Names from the data (a test id) are looked up here rather than
// put into a style sheet: what a sheet gets is always a name the build put into the resources,
// so no text of the data can close the sheet's url() or add a rule of its own.
QString builtinPicture(const QString& name);

}  // namespace QtUI
