// The separation client's readers of the service's answers: the upload, model lookup,
// prediction creation, status polls, the stems' locations and their downloads.
#include "FuzzSupport.h"
#include "core/AudioStems.h"
#include "platform/Failure.h"
#include "services/DemucsAPIService.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {

QString input;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    input = QDir::temp().filePath(QStringLiteral("quorvel-fuzz-%1.wav").arg(::getpid()));
    QFile file(input);
    if (file.open(QIODevice::WriteOnly))
        file.write("RIFF fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    auto http = std::make_shared<fuzz::ScriptedHttpClient>(fuzz::bytesOf(data, size));
    DemucsAPIService client(http, std::chrono::milliseconds(0), 4);
    try {
        const AudioStems stems = client.separateAudio(QUrl::fromLocalFile(input));
        for (const StemType stem : StemType::allCases()) {
            if (const auto& file = stems.file(stem))
                QFile::remove(file->toLocalFile());
        }
    } catch (const platform::Failure&) {
    }
    return 0;
}
