/*
 * Points the home, XDG and temporary folder variables of the process into a fresh temporary
 * directory, where it creates the tmp folder.
 */
#include "support/IsolatedHome.h"

#include <QDir>

namespace quorvel::test {

IsolatedHome::IsolatedHome() {
    const QByteArray root = m_home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    qputenv("TMPDIR", root + "/tmp");
    QDir(m_home.path()).mkpath(QStringLiteral("tmp"));
}

} // namespace quorvel::test
