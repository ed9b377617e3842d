// The generation client's readers of the service's answers: model lookup, prediction
// creation, status polls, the output's location and its download.
#include "FuzzSupport.h"
#include "platform/Failure.h"
#include "services/ReplicateAPIService.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    auto http = std::make_shared<fuzz::ScriptedHttpClient>(fuzz::bytesOf(data, size));
    ReplicateAPIService client(http, std::chrono::milliseconds(0), 4);
    try {
        const QUrl file =
            client.generateAudio(QStringLiteral("dark techno, 128 bpm"), std::nullopt);
        QFile::remove(file.toLocalFile());
    } catch (const platform::Failure&) {
    }
    return 0;
}
