#include "analysis/AnalysisEntry.h"

#include <QtGlobal>

// The one symbol the module exports (the rest is hidden): the table of its functions.
extern "C" Q_DECL_EXPORT const quorvel::AnalysisFunctions* quorvel_analysis() {
    static const quorvel::AnalysisFunctions functions{
        quorvel::analysisModuleVersion, &quorvel::analysis::trackBeats,
        &quorvel::analysis::stretchLoop, &quorvel::analysis::stretchAndShift,
        &quorvel::analysis::makeFrameStretcher};
    return &functions;
}
