#include "app/QuitQuestion.h"

#include <QPushButton>

namespace quorvel {

QuitQuestion::QuitQuestion(QWidget* window)
    : QMessageBox(window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setIcon(QMessageBox::Question);
    setWindowTitle(QStringLiteral("Quorvel"));
    setText(QStringLiteral("A sound is still being made. Stop it and quit?"));
    m_stopAndQuit = addButton(QStringLiteral("Stop and Quit"), QMessageBox::DestructiveRole);
    QPushButton* keepMaking = addButton(QStringLiteral("Keep Making"), QMessageBox::RejectRole);
    m_keepMaking = keepMaking;
    // Return keeps the run: stopping it throws away what it has made so far.
    setDefaultButton(keepMaking);
    setEscapeButton(keepMaking);
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
        if (button == m_stopAndQuit)
            emit stopAndQuitChosen();
    });
}

} // namespace quorvel
