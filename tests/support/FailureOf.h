#pragma once

#include "platform/Failure.h"

#include <QString>

namespace quorvel::test {

// The description of the failure that `call` throws, or "<none>" when it returns.
template <typename Call> QString failureOf(Call call) {
    try {
        call();
    } catch (const platform::Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("<none>");
}

} // namespace quorvel::test
