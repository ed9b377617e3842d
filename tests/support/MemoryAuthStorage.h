#pragma once

#include "accounts/AuthLocalStorage.h"

#include <map>

namespace quorvel::test {

// A session store that keeps its values in memory, for a client whose session must not touch
// the user's defaults (tests and benchmarks that sign in against the development server).
class MemoryAuthStorage final : public AuthLocalStorage {
public:
    void store(const QString& key, const QByteArray& value) override { m_values[key] = value; }
    std::optional<QByteArray> retrieve(const QString& key) override {
        const auto found = m_values.find(key);
        return found == m_values.end() ? std::nullopt : std::optional(found->second);
    }
    void remove(const QString& key) override { m_values.erase(key); }

private:
    std::map<QString, QByteArray> m_values;
};

} // namespace quorvel::test
