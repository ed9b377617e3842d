#include "accounts/AuthenticationViewModel.h"

#include "accounts/AuthClient.h"
#include "accounts/AuthError.h"
#include "accounts/UserDefaultsLocalStorage.h"
#include "platform/AppResources.h"
#include "platform/BackgroundTasks.h"
#include "platform/Configuration.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPromise>

namespace quorvel {

// What a request hands to the main thread: its failure, or whom it signed in.
struct AuthenticationViewModel::Outcome {
    std::exception_ptr failure;
    QString failureText;
    bool signedIn = false;
    std::optional<QString> email;
    // The start-up check failed while a session stays stored.
    bool sessionKept = false;
    // The failure was one of reaching the service (no connection, a time-out).
    bool unreachable = false;
};

namespace {

std::optional<QUrl> projectURL(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    const bool http = url.scheme() == u"https" || url.scheme() == u"http";
    if (!url.isValid() || !http || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

AuthenticationViewModel::AuthenticationViewModel(QObject* parent)
    : QObject(parent) {
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &AuthenticationViewModel::stopRequests);
    setupSupabase();
    if (m_supabase)
        checkAuthState();
    else
        setIsAuthenticated(false);
}

AuthenticationViewModel::~AuthenticationViewModel() {
    stopRequests();
}

void AuthenticationViewModel::stopRequests() {
    // The tasks hold nothing of the model, so none needs to be waited for: BackgroundTasks
    // joins them as the application quits, and the continuations bound to this model are
    // dropped with it. An outcome that still arrives finds no entry and is ignored.
    const auto requests = std::exchange(m_requests, {});
    for (const auto& [number, pending] : requests)
        pending.stop.request_stop();
    for (const auto& [number, pending] : requests) {
        pending.promise->future().cancel();
        pending.promise->finish();
    }
}

std::optional<QUrl> AuthenticationViewModel::getSupabaseURL() {
    if (auto url = projectURL(platform::environmentValue("SUPABASE_URL")))
        return url;
    return projectURL(platform::configPlistString(QStringLiteral("SUPABASE_URL")));
}

std::optional<QString> AuthenticationViewModel::getSupabaseKey() {
    if (auto key = platform::environmentValue("SUPABASE_ANON_KEY"))
        return key;
    return platform::configPlistString(QStringLiteral("SUPABASE_ANON_KEY"));
}

std::optional<QString> AuthenticationViewModel::configurationFault() {
    for (const char* name : {"SUPABASE_URL", "SUPABASE_ANON_KEY"}) {
        if (const auto problem = platform::environmentValueProblem(name))
            return *problem;
    }
    if (qEnvironmentVariableIsSet("SUPABASE_URL") &&
        !projectURL(platform::environmentValue("SUPABASE_URL")))
        return QStringLiteral("SUPABASE_URL is not an http(s) address");
    const QString plist =
        QDir(platform::resourcesDirectory()).filePath(QStringLiteral("Config.plist"));
    if (QFileInfo::exists(plist) && !platform::readPropertyList(plist))
        return QStringLiteral("%1 cannot be read").arg(plist);
    return std::nullopt;
}

QString AuthenticationViewModel::configurationProblem() {
    if (auto fault = configurationFault())
        return *fault;
    return QStringLiteral("neither SUPABASE_URL and SUPABASE_ANON_KEY nor %1 say where it is")
        .arg(QDir(platform::resourcesDirectory()).filePath(QStringLiteral("Config.plist")));
}

QString AuthenticationViewModel::confirmationPendingMessage() {
    return QStringLiteral("Check your email to confirm your account, then sign in.");
}

void AuthenticationViewModel::setupSupabase() {
    const QString missing = QStringLiteral("⚠️ Supabase configuration not found");
    const auto url = getSupabaseURL();
    const auto key = url ? getSupabaseKey() : std::nullopt;
    if (!url || !key) {
        platform::diagnostic(missing);
        m_configurationFault = configurationFault();
        return;
    }
    AuthClientOptions options;
    options.storage = std::make_shared<UserDefaultsLocalStorage>();
    m_supabase = std::make_shared<AuthClient>(*url, *key, std::move(options));
}

void AuthenticationViewModel::checkAuthState() {
    m_isCheckingSession = true;
    const quint64 changesAtStart = m_stateChanges;
    auto request = [](AuthClient& client, const std::stop_token& stop) {
        try {
            const AuthSession session = client.session(stop);
            return Outcome{{}, {}, true, session.user.email};
        } catch (const platform::Failure& failure) {
            Outcome outcome{std::current_exception(), failure.description()};
            outcome.sessionKept = client.storedSession().has_value();
            return outcome;
        }
    };
    auto apply = [this, changesAtStart](const Outcome& outcome) {
        m_isCheckingSession = false;
        if (outcome.failure && outcome.sessionKept)
            m_sessionCheckFailure = outcome.failureText;
        // A sign-in, sign-up or sign-out that ended meanwhile knows better.
        if (m_stateChanges == changesAtStart) {
            setIsAuthenticated(!outcome.failure);
            setCurrentUserEmail(outcome.failure ? std::nullopt : outcome.email);
        }
        emit sessionCheckFinished();
    };
    startRequest(request, apply, false);
}

QFuture<void> AuthenticationViewModel::signIn(const QString& email, const QString& password) {
    auto request = [email, password](AuthClient& client, const std::stop_token& stop) {
        const AuthSession session = client.signInWithPassword(email, password, stop);
        return Outcome{{}, {}, true, session.user.email};
    };
    return startRequest(request, {}, true);
}

QFuture<void> AuthenticationViewModel::signUp(const QString& email, const QString& password) {
    auto request = [email, password](AuthClient& client, const std::stop_token& stop) {
        const AuthSignUpResult result = client.signUp(email, password, stop);
        return Outcome{{}, {}, result.session.has_value(), result.user.email};
    };
    return startRequest(request, {}, true);
}

QFuture<void> AuthenticationViewModel::signOut() {
    auto request = [](AuthClient& client, const std::stop_token& stop) {
        client.signOut(stop);
        return Outcome{};
    };
    auto apply = [this](const Outcome& outcome) {
        if (outcome.failure)
            return;
        ++m_stateChanges;
        setIsAuthenticated(false);
        setCurrentUserEmail(std::nullopt);
    };
    return startRequest(request, apply, false);
}

// Runs `request` on a worker and hands its outcome to the main thread, where `apply` makes the
// property changes (a sign-in or sign-up's own when `apply` is empty) before the future ends.
QFuture<void> AuthenticationViewModel::startRequest(Request request, Apply apply, bool loading) {
    if (!m_supabase) {
        // A setting that cannot be used is said on the sign-in screen, in a person's words;
        // when nothing says where the service is, nothing is shown.
        const QString fault = m_configurationFault.value_or(QString());
        if (loading && !fault.isEmpty())
            setErrorMessage(AuthError(AuthError::configurationMissing, fault).description());
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(AuthError(AuthError::configurationMissing, fault)));
    }
    if (loading) {
        setIsLoading(true);
        setErrorMessage(std::nullopt);
    }
    if (!apply) {
        apply = [this](const Outcome& outcome) {
            if (outcome.failure) {
                setIsLoading(false);
                setErrorMessage(outcome.failureText, outcome.unreachable);
            } else if (outcome.signedIn) {
                ++m_stateChanges;
                setIsAuthenticated(true);
                setCurrentUserEmail(outcome.email);
                setIsLoading(false);
            } else {
                // The address awaits confirmation: nobody is signed in until it is.
                setIsLoading(false);
                setErrorMessage(confirmationPendingMessage());
            }
        };
    }

    // The task gets its own reference to the client and nothing of the model, so it may
    // outlive the model without touching it.
    auto started = platform::BackgroundTasks::run(
        [client = m_supabase, request = std::move(request)](std::stop_token stop) {
            Outcome outcome;
            try {
                outcome = request(*client, stop);
            } catch (const platform::Failure& failure) {
                outcome.failure = std::current_exception();
                outcome.failureText = failure.description();
                outcome.unreachable =
                    dynamic_cast<const platform::TransportError*>(&failure) != nullptr;
            } catch (const std::exception& failure) {
                outcome.failure = std::current_exception();
                outcome.failureText = QString::fromLocal8Bit(failure.what());
            }
            return outcome;
        });
    const quint64 number = ++m_lastRequest;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_requests.emplace(number, Pending{std::move(started.stop), promise});
    // The outcome arrives from the event loop, after the call that started it has returned.
    platform::BackgroundTasks::deliver(
        this, started.future, [this, number, apply = std::move(apply)](const Outcome& outcome) {
            finishRequest(number, outcome, apply);
        });
    return promise->future();
}

// On the main thread: the properties change, then the caller's future finishes.
void AuthenticationViewModel::finishRequest(quint64 number, const Outcome& outcome,
                                            const Apply& apply) {
    auto entry = m_requests.extract(number);
    if (entry.empty())
        return; // stopped meanwhile; its future has ended cancelled
    // Held here: what the caller's continuations do once the future finishes (start another
    // request, say) must not depend on the entry.
    const std::shared_ptr<QPromise<void>> promise = std::move(entry.mapped().promise);
    apply(outcome);
    if (outcome.failure)
        promise->setException(outcome.failure);
    promise->finish();
}

void AuthenticationViewModel::setIsAuthenticated(bool value) {
    m_isAuthenticated = value;
    emit isAuthenticatedChanged();
}

void AuthenticationViewModel::setIsLoading(bool value) {
    m_isLoading = value;
    emit isLoadingChanged();
}

void AuthenticationViewModel::setErrorMessage(std::optional<QString> value) {
    setErrorMessage(std::move(value), false);
}

void AuthenticationViewModel::setErrorMessage(std::optional<QString> value, bool unreachable) {
    m_errorUnreachable = value.has_value() && unreachable;
    m_errorMessage = std::move(value);
    emit errorMessageChanged();
}

void AuthenticationViewModel::setCurrentUserEmail(std::optional<QString> value) {
    m_currentUserEmail = std::move(value);
    emit currentUserEmailChanged();
}

} // namespace quorvel
