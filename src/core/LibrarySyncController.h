#pragma once

#include "core/LibrarySync.h"
#include "core/LibrarySyncSwitch.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace quorvel {

// Runs the library's sync passes for the window: one at start, then every `interval`, and
// whenever asked (a sound was stored, the switch was turned on), never two at once. It lives
// on the main thread; each pass runs on a worker (BackgroundTasks) and its summary comes back
// to the main thread. `statusText` is what the library header shows: "Uploading 3 of 12"
// while a pass is under way (read from the worker's progress by a timer of this thread, so
// nothing is ever posted to a controller that may be gone), else the last outcome
// ("Synced", "Offline — 5 waiting", "Sync is off: the bucket refuses access (policy?)").
// The per-computer switch turns it off and on; off, no pass runs and nothing is sent.
class LibrarySyncController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool isOn READ isOn WRITE setOn NOTIFY isOnChanged)

public:
    LibrarySyncController(std::shared_ptr<LibrarySync> sync, LibrarySyncSwitch onOff,
                          std::chrono::milliseconds interval = std::chrono::seconds(30),
                          QObject* parent = nullptr);
    ~LibrarySyncController() override;

    const QString& statusText() const { return m_statusText; }
    // The store's or the transport's own words after a pass that did not end synced (shown
    // as the status's tooltip); empty otherwise.
    const QString& detail() const { return m_detail; }
    bool isOn() const { return m_isOn; }
    void setOn(bool on);

    // Starts a pass now, or right after the one under way.
    void syncNow();
    bool isRunning() const { return m_running; }

    // Brings the audio of a sound only in the store (a card with `remoteOnly`) into place now,
    // whatever a pass is doing (LibrarySync::fetch, on a worker): `fetchChanged` tells how it
    // goes, `fetched` or `fetchFailed` how it ended. Asking again while it runs does nothing.
    void fetch(const QString& audioPath);
    // How that download goes: "Downloading…", then "Downloading 40%" as its bytes arrive,
    // "Download failed" after a failure; empty when none was asked for.
    QString fetchStatus(const QString& audioPath) const { return m_fetchStatus.value(audioPath); }

signals:
    void statusTextChanged();
    void isOnChanged();
    // A pass has ended; downloaded sounds are in the folder (the library's watch lists them).
    void passFinished(const LibrarySync::Summary& summary);
    void fetchChanged(const QString& audioPath);
    void fetched(const QString& audioPath);
    void fetchFailed(const QString& audioPath, const QString& reason);

private:
    struct Shared {
        std::mutex mutex;
        std::optional<LibrarySync::Progress> progress;
    };
    void finishPass(const LibrarySync::Summary& summary);
    void showProgress();
    void setStatusText(const QString& text);
    void setFetchStatus(const QString& audioPath, const QString& status);
    void showFetchProgress();

    std::shared_ptr<LibrarySync> m_sync;
    LibrarySyncSwitch m_switch;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QTimer m_interval;
    QTimer m_progressTimer;
    QString m_statusText;
    QString m_detail;
    // The downloads asked for that run, with the size each will have.
    QHash<QString, qint64> m_fetching;
    QHash<QString, QString> m_fetchStatus;
    bool m_isOn = true;
    bool m_running = false;
    bool m_again = false;
    std::stop_source m_stop;
};

} // namespace quorvel
