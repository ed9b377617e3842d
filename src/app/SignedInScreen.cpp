#include "app/SignedInScreen.h"

#include "accounts/AuthenticationViewModel.h"
#include "app/Workspace.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/ProjectTempo.h"
#include "player/Player.h"
#include "ui/composer/ContentView.h"
#include "ui/composer/CountStepper.h"
#include "ui/composer/CreateButton.h"
#include "ui/composer/HeaderBar.h"
#include "ui/composer/PromptEditor.h"
#include "ui/composer/PromptInputSection.h"
#include "ui/composer/SignOutButton.h"
#include "ui/kit/Gradients.h"
#include "ui/kit/HeaderSurface.h"
#include "ui/kit/Palette.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryPane.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvel {

SignedInScreen::SignedInScreen(AuthenticationViewModel& auth, SoundLibraryModel& library,
                               GenerationRuns& runs, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_audioGenerator(std::make_unique<AudioGeneratorViewModel>(library, runs))
    , m_player(std::make_unique<Player>()) {
    setMinimumSize(minimumWidth, minimumHeight);

    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    m_header = new HeaderBar(this);
    m_header->setEmail(m_auth.currentUserEmail());
    // A failing sign-out changes nothing here: the user stays signed in, and the failure
    // that the returned future carries is dropped with it.
    connect(m_header->signOutButton(), &QAbstractButton::clicked, this,
            [this] { (void)m_auth.signOut(); });
    screen->addWidget(m_header);

    auto* mainRow = new QHBoxLayout;
    mainRow->setSpacing(0);
    m_composer = new ContentView(*m_audioGenerator, this);
    mainRow->addWidget(m_composer);
    m_divider = new QWidget(this);
    m_divider->setFixedWidth(1);
    mainRow->addWidget(m_divider);
    m_library = new LibraryPane(*m_audioGenerator, *m_player, this);
    mainRow->addWidget(m_library, 1);
    screen->addLayout(mainRow, 1);

    // The window's composer takes up the signed-in user's last loop choice.
    m_audioGenerator->setRemembersChoices(true);
    connect(m_composer, &ContentView::focusReleased, this, &SignedInScreen::releaseFocus);
    // A keyboard user who pressed Create goes on with the list, where the new card shows.
    connect(m_composer, &ContentView::createFocusLost, this,
            [this] { m_library->list()->setFocus(Qt::TabFocusReason); });
    // The cards' menus offer the composer's actions on their sounds.
    m_library->actions().setMenuExtras(
        [this](QMenu& menu, const AudioFile& sound) { m_composer->fillCardMenu(menu, sound); });
    auto* again = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    again->setContext(Qt::WidgetWithChildrenShortcut);
    connect(again, &QShortcut::activated, this, &SignedInScreen::againPressed);

    connect(&m_auth, &AuthenticationViewModel::currentUserEmailChanged, this,
            &SignedInScreen::sessionEmailChanged);
}

SignedInScreen::~SignedInScreen() {
    // The panes read the model and the player while they go, so they go first.
    const auto parts = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(parts);
}

void SignedInScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The window holds keyboard focus itself, so that the description editor does not take
    // it as the window's first focusable widget.
    if (!m_appeared && !m_composer->promptSection()->editor()->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_appeared = true;
    m_audioGenerator->setCurrentUserEmail(m_auth.currentUserEmail());
    m_player->project().setUserEmail(m_auth.currentUserEmail());
    m_audioGenerator->updatePromptWithBPM(m_composer->basePromptText());
}

void SignedInScreen::sessionEmailChanged() {
    m_header->setEmail(m_auth.currentUserEmail());
    // Until the screen has come into view nothing is handed to the model.
    if (m_appeared) {
        m_audioGenerator->setCurrentUserEmail(m_auth.currentUserEmail());
        m_player->project().setUserEmail(m_auth.currentUserEmail());
    }
}

// Again of the current card, else of the newest sound the list shows (whatever its order).
void SignedInScreen::againPressed() {
    if (const std::optional<AudioFile> sound = m_library->currentOrNewestSound())
        m_composer->again(*sound);
}

void SignedInScreen::releaseFocus() {
    // The screen takes the window's keyboard focus, so that no control holds it and the
    // description's insertion point goes.
    setFocus(Qt::OtherFocusReason);
}

void SignedInScreen::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took: on the backdrop, the bars, either column or the gaps
    // between the controls.
    m_composer->releaseFocus();
    event->accept();
}

QList<QWidget*> SignedInScreen::focusOrder() const {
    return tabStops(nullptr);
}

QList<QWidget*> SignedInScreen::tabStops(const QWidget* alsoThis) const {
    // Tab follows the screen: the composer column top to bottom (its controls in the order
    // they were made, Create last), then the library pane (the controls of its header, then
    // the list), then the header bar's Sign Out. The key grid is one stop: KeySection hands
    // the Tab focus to one key at a time.
    QList<QWidget*> order;
    QList<QWidget*> headerBar;
    QWidget* widget = nextInFocusChain();
    for (int guard = 0; widget != this && guard < 100000; ++guard) {
        const bool stop = (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(this) &&
                          widget->isEnabled();
        if (isAncestorOf(widget) && (stop || widget == alsoThis))
            (m_header->isAncestorOf(widget) ? headerBar : order).append(widget);
        widget = widget->nextInFocusChain();
    }
    // Create and its count of variations stand in the column's foot, after whatever the
    // column's sections hold.
    for (QWidget* foot : {static_cast<QWidget*>(m_composer->createButton()),
                          static_cast<QWidget*>(m_composer->variationsStepper())}) {
        if (!order.removeOne(foot))
            continue;
        const qsizetype library =
            std::find_if(order.cbegin(), order.cend(),
                         [this](QWidget* control) { return m_library->isAncestorOf(control); }) -
            order.cbegin();
        order.insert(library, foot);
    }
    return order + headerBar;
}

bool SignedInScreen::focusNextPrevChild(bool next) {
    QWidget* focused = window()->focusWidget();
    if (focused != this && !isAncestorOf(focused))
        return QWidget::focusNextPrevChild(next);
    // The focused control keeps its place even when it can no longer take the focus
    // (Create turning to "Creating..." hands it on to what follows it).
    const QList<QWidget*> order = tabStops(focused);
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order.at(i) == focused || order.at(i)->isAncestorOf(focused))
            at = i;
    }
    const qsizetype count = order.size();
    // From the screen itself the first Tab goes to the first control, Shift+Tab to the last.
    const qsizetype target =
        at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    if (count == 0 || (order.at(target) == focused && !focused->isEnabled()))
        return QWidget::focusNextPrevChild(next);
    order.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SignedInScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Back to front, as the parts are stacked: the backdrop, the header bar, the composer
    // column (whose shadow reaches up onto the bar) and the divider; the library pane paints
    // its own surface over the rest.
    painter.fillRect(rect(), radialGradient(QPointF(width() / 2.0, 0), 1000,
                                            {{0, rgb(0.96, 0.97, 0.99)},
                                             {0.4, rgb(0.94, 0.96, 0.98)},
                                             {0.7, rgb(0.92, 0.94, 0.97)},
                                             {1.0, rgb(0.90, 0.92, 0.96)}}));

    drawHeaderSurface(painter, QRectF(m_header->geometry()));

    ContentView::paintSurface(painter, QRectF(m_composer->geometry()));
    painter.fillRect(m_divider->geometry(), grey(0.96));
}

QWidget* makeSignedInScreen(AuthenticationViewModel& auth, Workspace& workspace, QWidget* parent) {
    auto* screen = new SignedInScreen(auth, workspace.library(), workspace.runs(), parent);
    LibraryPane* pane = screen->libraryPane();
    pane->setSync(workspace.librarySync());
    QObject::connect(&workspace, &Workspace::librarySyncChanged, pane,
                     [pane, &workspace] { pane->setSync(workspace.librarySync()); });
    return screen;
}

} // namespace quorvel
