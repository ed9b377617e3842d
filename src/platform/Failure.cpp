#include "platform/Failure.h"

namespace quorvel::platform {

Failure::Failure(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8()) {
}

Cancelled::Cancelled()
    : Failure(QStringLiteral("Cancelled")) {
}

} // namespace quorvel::platform
