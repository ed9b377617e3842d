#pragma once

#include <QMessageBox>

namespace quorvel {

// The question put when quitting would stop a sound that is still being made: "A sound is
// still being made. Stop it and quit?" (with several runs, in flight or waiting their turn,
// "3 sounds are still being made (2 waiting). Stop them and quit?"), with Keep Making (the default,
// and what Escape and closing the question mean) and Stop and Quit. It stands over its window
// without blocking anything (shown with `open()`, no event loop of its own), answers through
// `stopAndQuitChosen`, and is deleted once answered.
class QuitQuestion : public QMessageBox {
    Q_OBJECT

public:
    // Over `window`, for `inFlight` runs at work and `waiting` runs waiting their turn.
    explicit QuitQuestion(QWidget* window, int inFlight = 1, int waiting = 0);
    static QString questionText(int inFlight, int waiting);

    QAbstractButton* keepMakingButton() const { return m_keepMaking; }
    QAbstractButton* stopAndQuitButton() const { return m_stopAndQuit; }

signals:
    void stopAndQuitChosen();

private:
    QAbstractButton* m_keepMaking;
    QAbstractButton* m_stopAndQuit;
};

} // namespace quorvel
