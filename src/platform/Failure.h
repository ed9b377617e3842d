#pragma once

#include <QString>
#include <exception>

namespace quorvel::platform {

// Base of every failure the layers hand on: it carries the human-readable description that
// callers show to the user. Failures travel as exceptions inside one worker's call chain and
// are turned into plain values before they cross a thread boundary.
class Failure : public std::exception {
public:
    explicit Failure(QString description);
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// The HTTP client could not complete an exchange (no connection, time-out, broken transfer).
class TransportError : public Failure {
public:
    using Failure::Failure;
};

// A body that was expected to be JSON could not be read as JSON.
class JsonError : public Failure {
public:
    using Failure::Failure;
};

// A file or folder could not be created, written, copied or removed.
class FileError : public Failure {
public:
    using Failure::Failure;
};

// `text`, the description of a failed write into `folder`, with "The disk is full" before it
// when the file system holding the folder has (next to) no room left, or less than the
// `needed` bytes the write was to take (its partial file may be gone by now): the platform's
// own texts for a full disk ("Failure to write block", "Unknown error") do not say so.
QString describeWriteFailure(const QString& folder, const QString& text, qint64 needed = 0);

// The surrounding run was asked to stop.
class Cancelled : public Failure {
public:
    Cancelled();
};

} // namespace quorvel::platform
