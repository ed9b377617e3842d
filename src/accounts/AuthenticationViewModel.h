#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

namespace quorvel {

class AuthClient;

// The account session of the process: whether somebody is signed in, and sign-in, sign-up
// and sign-out with e-mail address and password against the hosted auth service.
//
// It lives on the main thread; its four properties are assigned there only, and every
// assignment notifies, even when the value stays the same. Requests run as background tasks
// (platform::BackgroundTasks) that hold the auth client but nothing of the model; each
// operation's property changes are made as one group on the main thread, and the operation's
// future finishes right after them, with the failure as its exception. The futures therefore
// need a running event loop to finish (await them with a QFutureWatcher or a continuation,
// not by blocking the main thread). Destroying the model, or the end of the application's
// event loop, asks the requests in flight to stop; futures that had not finished end
// cancelled at once, and a result that arrives later is dropped.
class AuthenticationViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(std::optional<QString> currentUserEmail READ currentUserEmail NOTIFY
                   currentUserEmailChanged)

public:
    // Reads the configuration, creates the auth client and starts the check for a session
    // stored by an earlier run (see isCheckingSession()).
    explicit AuthenticationViewModel(QObject* parent = nullptr);
    ~AuthenticationViewModel() override;
    AuthenticationViewModel(const AuthenticationViewModel&) = delete;
    AuthenticationViewModel& operator=(const AuthenticationViewModel&) = delete;

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& currentUserEmail() const { return m_currentUserEmail; }

    // A screen dismisses the shown error (the sign-in screen does when its mode changes).
    void setErrorMessage(std::optional<QString> value);
    // Whether errorMessage tells of a service that could not be reached (no connection, a
    // time-out), so a screen can say so in plain words before the detail.
    bool isErrorUnreachable() const { return m_errorUnreachable; }

    // True from construction until the start-up check has published its result
    // (sessionCheckFinished()); false at once when the backend is not configured.
    bool isCheckingSession() const { return m_isCheckingSession; }
    // Why the start-up check could not confirm a session that is still stored (the service
    // was unreachable or asked to wait, say): nobody counts as signed in, but the session is
    // kept for a later try. No value when the check found no session, signed the user in, or
    // the service refused the session for good.
    const std::optional<QString>& sessionCheckFailure() const { return m_sessionCheckFailure; }

    // Call these on the main thread. The texts pass unchanged. Without configuration they
    // fail at once with AuthError::configurationMissing and change nothing, except that a
    // sign-in or sign-up publishes in errorMessage what is wrong with a setting that cannot be
    // used (see configurationFault), so that the sign-in screen says it.
    QFuture<void> signIn(const QString& email, const QString& password);
    // A sign-up that the service answers with a session signs the user in. One answered with
    // a bare user record (the address must first be confirmed) signs nobody in: the future
    // finishes without failure and errorMessage says to confirm the address.
    QFuture<void> signUp(const QString& email, const QString& password);
    // Ends the user's sessions everywhere. The stored session is removed even when the
    // request then fails; the failure reaches the caller and the properties stay as they are.
    QFuture<void> signOut();

    // The project URL: SUPABASE_URL from the environment when it is an http(s) URL with a
    // host, else the same entry of Config.plist under the same rule, else none.
    static std::optional<QUrl> getSupabaseURL();
    // The anon key: SUPABASE_ANON_KEY from the environment when set (even empty), else the
    // text entry of Config.plist, else none.
    static std::optional<QString> getSupabaseKey();
    // Whether the account service's address and key were found, so that signing in can work.
    bool isConfigured() const { return m_supabase != nullptr; }
    // Why the account service's address or key was not found, in a person's words.
    static QString configurationProblem();
    // What is wrong with a setting that says where the account service is, when one does but
    // cannot be used (a line break or control character in SUPABASE_URL or SUPABASE_ANON_KEY,
    // a SUPABASE_URL that is not an http(s) address, a Config.plist that cannot be read); none
    // when the settings are usable or simply absent.
    static std::optional<QString> configurationFault();

    // The auth client, for the project's other services (the library's Storage asks it for
    // the access token); none without configuration.
    std::shared_ptr<AuthClient> authClient() const { return m_supabase; }

    // errorMessage after a sign-up that still awaits the confirmation of the address.
    static QString confirmationPendingMessage();

signals:
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void currentUserEmailChanged();
    // The start-up check has published its result.
    void sessionCheckFinished();

private:
    void setErrorMessage(std::optional<QString> value, bool unreachable);
    struct Outcome;
    using Request = std::function<Outcome(AuthClient&, const std::stop_token&)>;
    using Apply = std::function<void(const Outcome&)>;

    void setupSupabase();
    void checkAuthState();
    QFuture<void> startRequest(Request request, Apply apply, bool loading);
    void finishRequest(quint64 number, const Outcome& outcome, const Apply& apply);
    void stopRequests();

    void setIsAuthenticated(bool value);
    void setIsLoading(bool value);
    void setCurrentUserEmail(std::optional<QString> value);

    bool m_isAuthenticated = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_errorUnreachable = false;
    std::optional<QString> m_currentUserEmail;
    bool m_isCheckingSession = false;
    std::optional<QString> m_sessionCheckFailure;
    // Counts the sign-ins, sign-ups and sign-outs that changed the state, so that a start-up
    // check answered after one of them does not overwrite its result.
    quint64 m_stateChanges = 0;

    std::shared_ptr<AuthClient> m_supabase;
    // Without a client: what is wrong with the settings, if one cannot be used.
    std::optional<QString> m_configurationFault;
    // A request in flight: what asks its task to stop, and the future its caller holds.
    struct Pending {
        std::stop_source stop;
        std::shared_ptr<QPromise<void>> promise;
    };
    // By request number; an entry goes when its outcome has been applied, or when the model
    // stops its requests.
    std::map<quint64, Pending> m_requests;
    quint64 m_lastRequest = 0;
};

} // namespace quorvel
