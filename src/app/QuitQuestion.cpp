/*
 * Builds the question shown before quitting and reports only the choice to stop; any other answer
 * just closes it.
 */
#include "app/QuitQuestion.h"

#include <QPushButton>

namespace quorvel {

QString QuitQuestion::questionText(int inFlight, int waiting) {
    const int runs = inFlight + waiting;
    // A lone run gets the singular text even when it is waiting. Two in flight and none waiting
    // gives "2 sounds are still being made" with no bracket.
    if (runs <= 1)
        return QStringLiteral("A sound is still being made. Stop it and quit?");
    const QString waits = waiting > 0 ? QStringLiteral(" (%1 waiting)").arg(waiting) : QString();
    return QStringLiteral("%1 sounds are still being made%2. Stop them and quit?")
        .arg(runs)
        .arg(waits);
}

QuitQuestion::QuitQuestion(QWidget* window, int inFlight, int waiting)
    : QMessageBox(window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setIcon(QMessageBox::Question);
    setWindowTitle(QStringLiteral("Quorvel"));
    setText(questionText(inFlight, waiting));
    m_stopAndQuit = addButton(QStringLiteral("Stop and Quit"), QMessageBox::DestructiveRole);
    QPushButton* keepMaking = addButton(QStringLiteral("Keep Making"), QMessageBox::RejectRole);
    m_keepMaking = keepMaking;
    // Return keeps the run: stopping it throws away what it has made so far.
    setDefaultButton(keepMaking);
    setEscapeButton(keepMaking);
    // Compares against the stored button, so keeping the run emits nothing and the asker needs no
    // handler for it.
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
        if (button == m_stopAndQuit)
            emit stopAndQuitChosen();
    });
}

} // namespace quorvel
