#pragma once

#include <QTemporaryDir>

namespace quorvel::test {

// Gives the test process a home, configuration, data, cache and temporary folder of its own
// for its lifetime, so no test reads or writes the developer's documents, settings or
// downloads. Create it before the application object.
class IsolatedHome {
public:
    IsolatedHome();
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

} // namespace quorvel::test
