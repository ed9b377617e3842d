// The analysis module: nothing of aubio or Rubber Band is mapped until a run asks for the
// beat or a loop; a module that cannot be found is named in the error, and the next call, once
// it can be, loads it. (This program never analyses anything else, so it starts unloaded.)
#include "core/AnalysisModule.h"
#include "support/FailureOf.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

bool analysisLibrariesMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    return text.contains("libaubio") || text.contains("librubberband") ||
           text.contains("quorvel-analysis");
}

} // namespace

TEST(AnalysisModule, LoadedOnFirstUseAndNamedWhenMissing) {
    ASSERT_FALSE(isAnalysisModuleLoaded());
    EXPECT_FALSE(analysisLibrariesMapped());
    const platform::SampleBuffer silence(1, 48000);
    {
        test::ScopedEnvironment environment;
        environment.set("QUORVEL_ANALYSIS_MODULE", "/nonexistent/quorvel-analysis.so");
        const QString failure = test::failureOf([&] { analyseBeats(silence, 48000, 120); });
        EXPECT_TRUE(failure.contains(QStringLiteral("quorvel-analysis")) &&
                    failure.contains(QStringLiteral("/nonexistent/quorvel-analysis.so: not found")))
            << qPrintable(failure);
        EXPECT_FALSE(isAnalysisModuleLoaded());
        EXPECT_FALSE(analysisLibrariesMapped());
    }
    EXPECT_EQ(analyseBeats(silence, 48000, 120), std::nullopt); // too short to hold a beat
    EXPECT_TRUE(isAnalysisModuleLoaded());
    EXPECT_TRUE(analysisLibrariesMapped());
}
