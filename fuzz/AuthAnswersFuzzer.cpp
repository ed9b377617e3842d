// The auth client's readers of the service's answers (sessions, users, refusals) and of the
// session it stored itself: sign-up, sign-in, the start-up check with its renewal, sign-out.
#include "FuzzSupport.h"
#include "accounts/AuthClient.h"
#include "accounts/AuthLocalStorage.h"
#include "platform/Failure.h"

#include <QHash>

namespace {

class MemoryStorage final : public quorvel::AuthLocalStorage {
public:
    void store(const QString& key, const QByteArray& value) override {
        m_values.insert(key, value);
    }
    std::optional<QByteArray> retrieve(const QString& key) override {
        if (!m_values.contains(key))
            return std::nullopt;
        return m_values.value(key);
    }
    void remove(const QString& key) override { m_values.remove(key); }

private:
    QHash<QString, QByteArray> m_values;
};

template <typename Call> void attempt(Call call) {
    try {
        call();
    } catch (const quorvel::platform::Failure&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const QByteArray input = fuzz::bytesOf(data, size);
    const QUrl project(QStringLiteral("http://fuzz.example"));
    auto storage = std::make_shared<MemoryStorage>();
    AuthClient client(project, QStringLiteral("anon"),
                      {storage, std::make_shared<fuzz::ScriptedHttpClient>(input)});
    const QString email = QStringLiteral("ada@example.com");
    attempt([&] { client.signUp(email, QStringLiteral("pw")); });
    attempt([&] { client.signInWithPassword(email, QStringLiteral("pw")); });
    attempt([&] { client.session(); });
    attempt([&] { client.signOut(); });
    // The same bytes as a session the store kept from an earlier run.
    storage->store(client.storageKey(), input);
    attempt([&] { client.session(); });
    attempt([&] { client.signOut(); });
    return 0;
}
