#pragma once

#include <QString>

namespace quorvel::platform {

// The folder of the application's resources (Config.plist, fonts, logo):
// QUORVEL_RESOURCES when set; else <prefix>/share/quorvel beside the installed program;
// else the source tree's resources/ folder (running from the build tree).
QString resourcesDirectory();

// Path of a resource by name and extension, or an empty text when the file is absent.
QString resourcePath(const QString& name, const QString& extension);

} // namespace quorvel::platform
