#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <stop_token>

namespace quorvel::platform {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // How long the exchange may go without any byte moving (not a limit on its whole length).
    std::chrono::milliseconds timeout{60'000};
    // Whether redirects are followed. Requests that carry credentials in their own headers
    // or body turn it off: a redirect to another host would hand those on.
    bool followRedirects = true;
    // A stop request aborts the exchange in flight with `Cancelled`.
    std::stop_token stop;
    // When set, the body of a successful (2xx) answer goes into this file as it arrives
    // (created, or emptied first), so a large download never sits in memory; the answer's
    // `body` stays empty. The file is removed again when the exchange fails part-way or the
    // file cannot be written (`FileError`). Other answers keep their body in `body`.
    QString bodyFile;
    // With `bodyFile`: a download that can go on later. A 206 answer (to a "Range" request)
    // is added at the end of the file instead of replacing it, and what arrived of a body cut
    // short stays in the file, so that a later request can ask for the rest.
    bool resumableBodyFile = false;
    // When set, the request's body is `body`, then this whole file, then `bodyTail`, the file
    // read as it goes out, so that a large upload never sits in memory. `FileError` when the
    // file cannot be read.
    QString uploadFile;
    // Only this part of `uploadFile` is sent: from `uploadOffset`, at most `uploadLength`
    // bytes (to the file's end when negative), as the chunk of a resumable upload.
    qint64 uploadOffset = 0;
    qint64 uploadLength = -1;
    QByteArray bodyTail;
};

struct HttpResponse {
    // The HTTP status code; 0 when the answer was not an HTTP response.
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // The body went into the request's `bodyFile`.
    bool bodyInFile = false;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // The first header of that name, compared without regard to letter case.
    QByteArray header(const QByteArray& name) const;
};

// One blocking HTTP exchange. `send` returns the whole answer, whatever its status, or
// throws `TransportError` with a readable text when no answer arrived (and `Cancelled` when
// the request's stop token fired). Implementations are safe to call from several threads.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

} // namespace quorvel::platform
