#pragma once

#include "app/DesktopNotifier.h"
#include "core/GenerationRuns.h"

#include <QObject>

namespace quorvel {

// Tells the desktop of a run that ended while no window of the application was active (the
// user is working elsewhere): "Your sound is ready" with its prompt and how many stems were
// stored, or "Your sound could not be made" with why. A run the user stopped is not
// announced; nor is one that ends while a window is active, where its card shows the end.
class RunEndNotifier : public QObject {
    Q_OBJECT

public:
    RunEndNotifier(GenerationRuns& runs, DesktopNotifier notifier, QObject* parent = nullptr);

private:
    void runFinished(const GenerationRuns::Outcome& outcome);

    DesktopNotifier m_notifier;
};

} // namespace quorvel
