#include "platform/CurlHttpClient.h"

#include "platform/Configuration.h"
#include "platform/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <curl/curl.h>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace quorvel::platform {

namespace {

// libcurl, loaded the first time a request is sent: it and what it pulls in (TLS, Kerberos,
// LDAP, SSH) are large, and the window's start and the companion's local commands (trim, list,
// delete) never need them. The functions used, each with its member below; they keep their
// own types, taken from curl's header.
#define QUORVEL_LIBCURL_FUNCTIONS(F)                                                               \
    F(curl_global_init, globalInit)                                                                \
    F(curl_easy_init, easyInit)                                                                    \
    F(curl_easy_cleanup, easyCleanup)                                                              \
    F(curl_easy_setopt, easySetopt)                                                                \
    F(curl_easy_getinfo, easyGetinfo)                                                              \
    F(curl_easy_perform, easyPerform)                                                              \
    F(curl_easy_strerror, easyStrerror)                                                            \
    F(curl_share_init, shareInit)                                                                  \
    F(curl_share_setopt, shareSetopt)                                                              \
    F(curl_share_cleanup, shareCleanup)                                                            \
    F(curl_slist_append, slistAppend)                                                              \
    F(curl_slist_free_all, slistFreeAll)

// The macro list makes one typed pointer per function: curl_easy_init becomes a member easyInit of
// type decltype(&::curl_easy_init). A function added to the list is therefore declared and looked
// up in one go.
struct Libcurl {
#define QUORVEL_LIBCURL_MEMBER(name, member) decltype(&::name) member = nullptr;
    QUORVEL_LIBCURL_FUNCTIONS(QUORVEL_LIBCURL_MEMBER)
#undef QUORVEL_LIBCURL_MEMBER
    // Every function was found.
    bool complete = false;
};

// A function-local static, so threads that arrive together wait for a single load. A failed load
// is remembered as well and is not tried again in this process.
const Libcurl& libcurl() {
    static const Libcurl loaded = [] {
        // Never closed: the functions are used until the process ends.
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return Libcurl{};
        Libcurl functions;
        // Starts true and turns false at the first symbol that is missing, so a library that lacks
        // even one function counts as not loaded.
        functions.complete = true;
        const auto resolve = [library, &functions](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(library, name));
            functions.complete = functions.complete && function != nullptr;
        };
#define QUORVEL_LIBCURL_RESOLVE(name, member) resolve(functions.member, #name);
        QUORVEL_LIBCURL_FUNCTIONS(QUORVEL_LIBCURL_RESOLVE)
#undef QUORVEL_LIBCURL_RESOLVE
        return functions;
    }();
    return loaded;
}

// Loads libcurl and sets it up, once; throws `TransportError` when it cannot be loaded.
const Libcurl& readyLibcurl() {
    // The check comes before the set-up because globalInit is a null pointer when loading failed.
    // call_once makes every sender wait until the global set-up is done before it creates a
    // handle.
    const Libcurl& curl = libcurl();
    if (!curl.complete)
        throw TransportError(QStringLiteral("The HTTP library (libcurl.so.4) could not be loaded"));
    static std::once_flag once;
    std::call_once(once, [&curl] { curl.globalInit(CURL_GLOBAL_DEFAULT); });
    return curl;
}

// The state of one exchange, handed to the callbacks as their user pointer. It lives in send's
// frame, which outlasts easyPerform and so every callback.
struct Transfer {
    const HttpRequest* request = nullptr;
    CURL* handle = nullptr;
    HttpResponse response;
    // The request's body file, once a successful answer's first bytes arrived.
    std::unique_ptr<QFile> file;
    QString fileError;
};

// Whether the body arriving now is a successful answer's that goes into the body file.
bool bodyGoesToFile(Transfer& transfer) {
    if (transfer.file)
        return true;
    if (transfer.request->bodyFile.isEmpty())
        return false;
    long status = 0;
    libcurl().easyGetinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return false;
    transfer.file = std::make_unique<QFile>(transfer.request->bodyFile);
    const bool appends = transfer.request->resumableBodyFile && status == 206;
    if (!transfer.file->open(QIODevice::WriteOnly |
                             (appends ? QIODevice::Append : QIODevice::Truncate)))
        transfer.fileError = transfer.file->errorString();
    return true;
}

// curl takes any return value other than the number of bytes offered as a failure and stops the
// transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto bytes = static_cast<qsizetype>(size * count);
    if (!bodyGoesToFile(*transfer)) {
        transfer->response.body.append(data, bytes);
        return size * count;
    }
    if (!transfer->fileError.isEmpty())
        return 0; // ends the exchange with a write error
    if (transfer->file->write(data, bytes) != bytes) {
        transfer->fileError = transfer->file->errorString();
        return 0;
    }
    return size * count;
}

// A request body of `head`, a file and `tail`, read by curl piece by piece as it is sent.
class UploadBody {
public:
    UploadBody(const HttpRequest& request)
        : m_head(request.body)
        , m_tail(request.bodyTail)
        , m_file(request.uploadFile) {
        if (!m_file.open(QIODevice::ReadOnly))
            throw FileError(QStringLiteral("Could not read ") + request.uploadFile +
                            QStringLiteral(": ") + m_file.errorString());
        m_start = std::clamp<qint64>(request.uploadOffset, 0, m_file.size());
        m_fileSize = m_file.size() - m_start;
        if (request.uploadLength >= 0)
            m_fileSize = std::min(m_fileSize, request.uploadLength);
        if (!m_file.seek(m_start))
            throw FileError(QStringLiteral("Could not read ") + request.uploadFile +
                            QStringLiteral(": ") + m_file.errorString());
    }

    curl_off_t size() const { return m_head.size() + m_fileSize + m_tail.size(); }
    const QString& fileError() const { return m_fileError; }

    // Fills `target` with up to `bytes` bytes from the current offset; 0 at the end.
    size_t read(char* target, size_t bytes) {
        // With a head of 100 bytes, a file of 1000 and a tail of 20, a call for 64 bytes at offset
        // 1090 takes 10 from the file and 20 from the tail and returns 30; the next call returns
        // 0, which tells curl that the body is complete.
        size_t done = 0;
        while (done < bytes && m_offset < size()) {
            const auto want = static_cast<qint64>(bytes - done);
            qint64 got = 0;
            if (m_offset < m_head.size()) {
                got = std::min<qint64>(want, m_head.size() - m_offset);
                std::memcpy(target + done, m_head.constData() + m_offset, static_cast<size_t>(got));
            } else if (m_offset < m_head.size() + m_fileSize) {
                got = m_file.read(target + done,
                                  std::min<qint64>(want, m_head.size() + m_fileSize - m_offset));
                // Reading nothing before the recorded end means the file shrank. Returning 0 here
                // would look like a regular end of the body, so the upload is aborted instead.
                if (got <= 0) {
                    m_fileError = got < 0
                                      ? m_file.errorString()
                                      : QStringLiteral("the file got shorter while it was sent");
                    return CURL_READFUNC_ABORT;
                }
            } else {
                const qint64 at = m_offset - m_head.size() - m_fileSize;
                got = std::min<qint64>(want, m_tail.size() - at);
                std::memcpy(target + done, m_tail.constData() + at, static_cast<size_t>(got));
            }
            done += static_cast<size_t>(got);
            m_offset += got;
        }
        return done;
    }

    // Moves to `offset` from the start (curl rewinds to send the body again after a redirect).
    bool seek(curl_off_t offset) {
        if (offset < 0 || offset > size())
            return false;
        const qint64 inFile = std::clamp<qint64>(offset - m_head.size(), 0, m_fileSize);
        if (!m_file.seek(m_start + inFile))
            return false;
        m_offset = offset;
        return true;
    }

private:
    const QByteArray& m_head;
    const QByteArray& m_tail;
    QFile m_file;
    // The part of the file that is sent: from m_start, m_fileSize bytes.
    qint64 m_start = 0;
    qint64 m_fileSize = 0;
    qint64 m_offset = 0;
    QString m_fileError;
};

size_t onUploadRead(char* target, size_t size, size_t count, void* user) {
    return static_cast<UploadBody*>(user)->read(target, size * count);
}

// Offsets count from the start of the body, so any other origin is declined.
int onUploadSeek(void* user, curl_off_t offset, int origin) {
    return origin == SEEK_SET && static_cast<UploadBody*>(user)->seek(offset)
               ? CURL_SEEKFUNC_OK
               : CURL_SEEKFUNC_CANTSEEK;
}

// curl calls this once per header line, the status line and the closing blank line included. Lines
// without a name before a colon are dropped. Only the first colon splits, so a value may contain
// more, and a repeated header keeps one entry per occurrence.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after a redirect or a 100 Continue) starts a fresh header set.
        transfer->response.headers.clear();
    } else if (const auto colon = line.indexOf(':'); colon > 0) {
        transfer->response.headers.append(
            {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

// A nonzero result makes easyPerform return CURLE_ABORTED_BY_CALLBACK, which send reports as
// Cancelled when a stop was requested. curl also calls this while no data moves, so a silent
// server does not hold up a stop.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(user);
    return transfer->request->stop.stop_requested() ? 1 : 0;
}

// What went wrong with an exchange, in a person's words; the library's text follows as the
// detail.
QString transportSummary(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("The service's address could not be found");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Could not connect to the service");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The service did not answer in time");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("The answer was cut off");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("The connection was closed before an answer came");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("A secure connection to the service could not be made");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("The service's address is not a usable URL");
    default:
        return QStringLiteral("The exchange with the service failed");
    }
}

struct EasyDeleter {
    void operator()(CURL* handle) const { libcurl().easyCleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { libcurl().slistFreeAll(list); }
};

} // namespace

// The share handle of one client and the locks curl asks for around each kind of shared data
// (connections, DNS entries, TLS sessions), since handles on several threads use it at once.
struct CurlHttpClient::Shared {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // Without a share handle the constructor leaves early, and send then runs its requests without
    // shared caches.
    Shared() {
        handle = libcurl().shareInit();
        if (!handle)
            return;
        libcurl().shareSetopt(handle, CURLSHOPT_LOCKFUNC, &lock);
        libcurl().shareSetopt(handle, CURLSHOPT_UNLOCKFUNC, &unlock);
        // The lock callbacks get this address back, so the object must stay where it was made; the
        // client holds it through a pointer.
        libcurl().shareSetopt(handle, CURLSHOPT_USERDATA, this);
        libcurl().shareSetopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        libcurl().shareSetopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        libcurl().shareSetopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // The body runs before the members are destroyed, so the mutexes still exist if curl locks
    // during the clean-up.
    ~Shared() {
        if (handle)
            libcurl().shareCleanup(handle);
    }
    // Shared and exclusive access are treated alike: a reader also takes the plain mutex for its
    // kind of data.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

CurlHttpClient::CurlHttpClient()
    : CurlHttpClient(Options{}) {
}

CurlHttpClient::CurlHttpClient(Options options)
    : m_options(std::move(options)) {
}

// Defaulted here because destroying m_shared needs the complete Shared type.
CurlHttpClient::~CurlHttpClient() = default;

// Made at the first send and not in the constructor, since Shared calls libcurl's functions and
// must come after readyLibcurl. Returns null when the options turn reuse off.
CurlHttpClient::Shared* CurlHttpClient::sharedCaches() {
    std::call_once(m_sharedMade, [this] {
        if (m_options.reuseConnections)
            m_shared = std::make_unique<Shared>();
    });
    return m_shared.get();
}

// Text such as "1500" gives 1500 ms; an unset variable, "0", "-5" or "2s" gives no cap.
std::optional<std::chrono::milliseconds> CurlHttpClient::timeoutCap() {
    bool ok = false;
    const qint64 value =
        environmentValue("QUORVEL_HTTP_TIMEOUT_MS").value_or(QString()).toLongLong(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

std::shared_ptr<HttpClient> CurlHttpClient::shared() {
    static const std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
    return client;
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    if (request.stop.stop_requested())
        throw Cancelled();
    const Libcurl& curl = readyLibcurl();
    Shared* const caches = sharedCaches();

    const std::unique_ptr<CURL, EasyDeleter> easy(curl.easyInit());
    if (!easy)
        throw TransportError(QStringLiteral("Could not start an HTTP request"));
    CURL* handle = easy.get();

    Transfer transfer;
    transfer.request = &request;
    transfer.handle = handle;
    const QByteArray url = request.url.toEncoded();
    curl.easySetopt(handle, CURLOPT_URL, url.constData());
    curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves TLS once a request has started on it.
    const bool secure = request.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    curl.easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl.easySetopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl.easySetopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl.easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    const QByteArray caFile = m_options.caFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl.easySetopt(handle, CURLOPT_CAINFO, caFile.constData());
    if (caches != nullptr && caches->handle)
        curl.easySetopt(handle, CURLOPT_SHARE, caches->handle);
    // The time-out is for silence, not for the whole exchange: a large upload or download on
    // a slow line goes on as long as bytes keep moving.
    static const auto cap = timeoutCap();
    const long timeoutMs =
        static_cast<long>(cap ? std::min(*cap, request.timeout).count() : request.timeout.count());
    curl.easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl.easySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easySetopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs / 1000));
    curl.easySetopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl.easySetopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl.easySetopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl.easySetopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl.easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl.easySetopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl.easySetopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const QByteArray method = request.method.toUpper();
    // libcurl sends a request once more, on a new connection, when a connection it reused
    // closes before any byte of the answer arrived: a server that made a prediction and then
    // lost the connection would make a second one, paid for twice, without this code ever
    // seeing the first answer go missing. A request that is not safe to repeat (a POST that
    // creates a prediction, uploads a file or cancels one) therefore goes out on a connection
    // of its own that is closed afterwards: with no reused connection libcurl never replays
    // it, and a lost answer reaches the caller, which looks for what the request made.
    const bool repeatable =
        method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE";
    if (!repeatable) {
        curl.easySetopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl.easySetopt(handle, CURLOPT_FORBID_REUSE, 1L);
    }
    if (method == "GET") {
        curl.easySetopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl.easySetopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        curl.easySetopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    std::optional<UploadBody> upload;
    if (!request.uploadFile.isEmpty()) {
        upload.emplace(request);
        curl.easySetopt(handle, CURLOPT_POST, 1L);
        curl.easySetopt(handle, CURLOPT_READFUNCTION, &onUploadRead);
        curl.easySetopt(handle, CURLOPT_READDATA, &*upload);
        curl.easySetopt(handle, CURLOPT_SEEKFUNCTION, &onUploadSeek);
        curl.easySetopt(handle, CURLOPT_SEEKDATA, &*upload);
        curl.easySetopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, upload->size());
    } else if (!request.body.isEmpty() || method == "POST" || method == "PUT" ||
               method == "PATCH") {
        curl.easySetopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
        curl.easySetopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.body.size()));
    }

    curl_slist* rawList = nullptr;
    for (const auto& [name, value] : request.headers)
        rawList = curl.slistAppend(rawList, (name + ": " + value).constData());
    // curl would otherwise add "Expect: 100-continue" to larger uploads and wait for it, and
    // a form content type to a POST without a body.
    rawList = curl.slistAppend(rawList, "Expect:");
    const bool namesContentType =
        std::any_of(request.headers.cbegin(), request.headers.cend(), [](const auto& header) {
            return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
    if (!namesContentType)
        rawList = curl.slistAppend(rawList, "Content-Type:");
    const std::unique_ptr<curl_slist, ListDeleter> headerList(rawList);
    curl.easySetopt(handle, CURLOPT_HTTPHEADER, headerList.get());

    char errorText[CURL_ERROR_SIZE] = {};
    curl.easySetopt(handle, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl.easyPerform(handle);
    // A successful answer without a body still has its (empty) file.
    if (code == CURLE_OK)
        bodyGoesToFile(transfer);
    // What a failed write says, told while its partial file still takes its room: a disk
    // that filled up is no longer full once that file is gone.
    QString writeFailure;
    if (transfer.file) {
        const bool flushed = transfer.file->flush();
        if (!flushed && transfer.fileError.isEmpty())
            transfer.fileError = transfer.file->errorString();
        transfer.file->close();
        if (!transfer.fileError.isEmpty())
            writeFailure =
                describeWriteFailure(QFileInfo(request.bodyFile).path(),
                                     QStringLiteral("Could not write ") + request.bodyFile +
                                         QStringLiteral(": ") + transfer.fileError);
        // A body cut short, or not written whole, is no download (what arrived whole of a
        // resumable one is kept for the rest to follow).
        if (!transfer.fileError.isEmpty() || (code != CURLE_OK && !request.resumableBodyFile))
            transfer.file->remove();
        transfer.response.bodyInFile = true;
    }
    if (upload && !upload->fileError().isEmpty())
        throw FileError(QStringLiteral("Could not read ") + request.uploadFile +
                        QStringLiteral(": ") + upload->fileError());
    if (!writeFailure.isEmpty())
        throw FileError(writeFailure);
    if (code == CURLE_ABORTED_BY_CALLBACK && request.stop.stop_requested())
        throw Cancelled();
    if (code != CURLE_OK) {
        const QString detail = errorText[0] != '\0' ? QString::fromUtf8(errorText)
                                                    : QString::fromUtf8(curl.easyStrerror(code));
        throw TransportError(transportSummary(code) + QStringLiteral(" (") + detail + u')');
    }
    long status = 0;
    curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

} // namespace quorvel::platform
