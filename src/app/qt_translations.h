#pragma once
// Qt's own dialogs (questions, the file chooser) in Japanese like the rest of the
// program, whatever language the system is set to.

namespace kr {

// Makes Japanese the default locale and loads Qt's Japanese translations from Qt's
// translations folder, else from "translations" beside the program. Needs the
// application object. False (and a line on standard error) when none was found; the
// dialogs then stay in English.
bool use_japanese_qt_dialogs();

}  // namespace kr
