#include "ui/composer/ContentView.h"

#include "accounts/AuthenticationViewModel.h"
#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "ui/composer/ComposerPane.h"
#include "ui/composer/CreateButton.h"
#include "ui/composer/CustomBPMSlider.h"
#include "ui/composer/ErrorBox.h"
#include "ui/composer/HeaderBar.h"
#include "ui/composer/KeySection.h"
#include "ui/composer/PartsSection.h"
#include "ui/composer/PromptEditor.h"
#include "ui/composer/PromptInputSection.h"
#include "ui/composer/SignOutButton.h"
#include "ui/composer/TakeSection.h"
#include "ui/composer/TempoSection.h"
#include "ui/kit/Gradients.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/TextLabel.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryHeader.h"
#include "ui/library/PlaybackController.h"
#include "ui/library/TakeSession.h"
#include "ui/library/TakeView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvel {

namespace {

const Shadow barShadow{blackAt(0.08), 8, QPointF(0, 2)};
const Shadow columnShadow{blackAt(0.05), 20, QPointF(0, 4)};
const QColor ruleColour = grey(0.94);

// The two white glows over the composer column's gradient: size, offset of the centre from
// the column's centre, opacity and blur.
struct Glow {
    QSizeF size;
    QPointF offset;
    double opacity;
    qreal blur;
};
const Glow glows[] = {{QSizeF(200, 120), QPointF(-180, 300), 0.6, 40},
                      {QSizeF(160, 100), QPointF(-160, 280), 0.5, 35}};

} // namespace

ContentView::ContentView(AuthenticationViewModel& auth, SoundLibraryModel& library,
                         GenerationRuns& runs, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_audioGenerator(std::make_unique<AudioGeneratorViewModel>(library, runs)) {
    setMinimumSize(minimumWidth, minimumHeight);

    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    m_header = new HeaderBar(this);
    m_header->setEmail(m_auth.currentUserEmail());
    connect(m_header->signOutButton(), &QAbstractButton::clicked, this,
            &ContentView::signOutPressed);
    screen->addWidget(m_header);

    auto* mainRow = new QHBoxLayout;
    mainRow->setSpacing(0);
    m_composerColumn = new ComposerPane(this);
    m_composerColumn->setFixedWidth(composerWidth);
    QWidget* sections = buildComposerContent();
    m_composerColumn->setContent(sections, buildComposerFoot());
    mainRow->addWidget(m_composerColumn);
    m_divider = new QWidget(this);
    m_divider->setFixedWidth(1);
    mainRow->addWidget(m_divider);
    mainRow->addWidget(buildLibraryColumn(), 1);
    screen->addLayout(mainRow, 1);

    connectModel();
    connectTakeSection();
    connect(&m_auth, &AuthenticationViewModel::currentUserEmailChanged, this,
            &ContentView::sessionEmailChanged);
    showReadiness();
    showError();
}

ContentView::~ContentView() {
    // The parts read the model while they go (the list stops its players), so they go first.
    const auto parts = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(parts);
}

QWidget* ContentView::buildComposerContent() {
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    // No margin below: the foot (Create) keeps the section spacing above itself.
    column->setContentsMargins(36, 36, 36, 0);
    column->setSpacing(24);
    outer->addLayout(column);
    // The sections keep their own heights; what the column has over stays below them.
    outer->addStretch(1);

    m_prompt = new PromptInputSection(
        m_basePromptText, [this](const QString& text) { descriptionChanged(text); }, maxCharacters,
        content);
    connect(m_prompt, &PromptInputSection::focusedChanged, this,
            [this](bool focused) { m_isPromptFocused = focused; });
    connect(m_prompt->editor(), &PromptEditor::submitRequested, this, [this] {
        if (isCreateReady() && !m_audioGenerator->isGenerating())
            m_audioGenerator->generateAudio();
    });
    column->addItem(new OverhangItem(m_prompt, m_prompt->overhang()));

    m_tempo = new TempoSection(
        m_audioGenerator->bpm(), [this] { tempoChanged(); }, content);
    column->addWidget(m_tempo);
    m_keys = new KeySection([this](MusicalKey key) { keyPressed(key); }, content);
    column->addWidget(m_keys);
    m_parts = new PartsSection([this](StemType stem) { stemPressed(stem); }, content);
    column->addWidget(m_parts);
    buildTakeSection(content, column);
    return content;
}

QWidget* ContentView::buildComposerFoot() {
    auto* foot = new QWidget;
    auto* column = new QVBoxLayout(foot);
    column->setContentsMargins(36, 24, 36, 36);
    column->setSpacing(24);

    auto* createBlock = new QVBoxLayout;
    createBlock->setSpacing(10);
    m_create = new CreateButton(foot);
    connect(m_create, &QAbstractButton::clicked, this, &ContentView::createPressed);
    createBlock->addItem(new OverhangItem(m_create, CreateButton::overhang()));
    m_describeHint = new TextLabel(QStringLiteral("describe your sound first"),
                                   TextStyle{9, QFont::Normal, grey(0.55)}, Qt::AlignCenter, foot);
    createBlock->addWidget(m_describeHint);
    column->addLayout(createBlock);

    m_error = new ErrorBox(foot);
    column->addWidget(m_error);
    return foot;
}

QWidget* ContentView::buildLibraryColumn() {
    m_libraryColumn = new QWidget(this);
    auto* column = new QVBoxLayout(m_libraryColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_libraryHeader = new LibraryHeader(m_libraryColumn);
    column->addWidget(m_libraryHeader);
    auto* listModel = new AudioFileListModel(m_audioGenerator.get(), this);
    m_list = new AudioFileListView(listModel, m_libraryColumn);
    // The header's search, part chips, sort menu and count work on the list's model.
    m_libraryHeader->setListModel(listModel);
    m_list->setOnDelete(
        [this](const AudioFile& file) { return m_audioGenerator->trashAudioFile(file); });
    m_list->setOnRestore(
        [this](const TrashedSound& sound) { return m_audioGenerator->restoreAudioFile(sound); });
    column->addWidget(m_list, 1);
    connect(m_list, &AudioFileListView::takeRequested, this, &ContentView::openTake);
    return m_libraryColumn;
}

// -- Takes: the stems of a run together, in the library column ---------------------------------

void ContentView::openTake(const AudioFile& sound) {
    closeTake();
    // The take plays on its own; the list's sound stops first.
    if (const QString playing = m_list->playback()->playingPath(); !playing.isEmpty())
        m_list->playback()->stop(playing);
    // The lanes' waveforms come from the list's store: the take's cards asked for them already.
    m_takeView = new TakeView(Take::of(sound, m_list->listModel()->records()), m_list->peakStore(),
                              m_libraryColumn);
    connect(m_takeView, &TakeView::closeRequested, this, &ContentView::closeTake,
            Qt::QueuedConnection);
    m_libraryHeader->hide();
    m_list->hide();
    m_libraryColumn->layout()->addWidget(m_takeView);
    m_takeView->show();
    update();
    m_takeView->setFocus(Qt::OtherFocusReason);
}

void ContentView::closeTake() {
    if (!m_takeView)
        return;
    const bool hadFocus =
        m_takeView->isAncestorOf(window()->focusWidget()) || m_takeView->hasFocus();
    delete m_takeView;
    m_takeView = nullptr;
    m_libraryHeader->show();
    m_list->show();
    update();
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
}

void ContentView::connectModel() {
    AudioGeneratorViewModel* model = m_audioGenerator.get();
    using M = AudioGeneratorViewModel;
    connect(model, &M::bpmChanged, this, [this] { m_tempo->setBpm(m_audioGenerator->bpm()); });
    connect(model, &M::selectedKeyChanged, this,
            [this] { m_keys->setSelectedKey(m_audioGenerator->selectedKey()); });
    connect(model, &M::selectedStemsChanged, this, &ContentView::showReadiness);
    connect(model, &M::isGeneratingChanged, this, &ContentView::showReadiness);
    connect(model, &M::errorMessageChanged, this, &ContentView::showError);
}

// -- Take section: loop mode, seed, what to avoid, and Again ----------------------------------

void ContentView::buildTakeSection(QWidget* content, QLayout* column) {
    m_take = new TakeSection(maxCharacters, content);
    column->addItem(new OverhangItem(m_take, TakeSection::overhang()));
}

void ContentView::connectTakeSection() {
    AudioGeneratorViewModel* model = m_audioGenerator.get();
    using M = AudioGeneratorViewModel;
    // The window's composer takes up the signed-in user's last loop choice.
    model->setRemembersChoices(true);
    connect(model, &M::loopReadyChanged, this, &ContentView::showTake);
    connect(model, &M::avoidTextChanged, this, &ContentView::showTake);
    connect(model, &M::seedChanged, this, &ContentView::showTake);
    connect(m_take, &TakeSection::loopReadyToggled, this, [this](bool on) {
        releaseFocus();
        m_audioGenerator->setLoopReady(on);
    });
    connect(m_take, &TakeSection::avoidTextChanged, model, &M::setAvoidText);
    connect(m_take, &TakeSection::seedTyped, this, [this](std::optional<qint64> seed) {
        if (seed)
            m_audioGenerator->lockSeed(seed);
        else
            m_audioGenerator->unlockSeed();
    });
    connect(m_take, &TakeSection::lockPressed, this, [this] {
        if (m_audioGenerator->isSeedLocked())
            m_audioGenerator->unlockSeed();
        else
            m_audioGenerator->lockSeed();
    });
    auto* again = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    again->setContext(Qt::WidgetWithChildrenShortcut);
    connect(again, &QShortcut::activated, this, &ContentView::againPressed);
    m_list->setCardMenu([this](QMenu& menu, const AudioFile& sound) { fillCardMenu(menu, sound); });
    showTake();
}

void ContentView::showTake() {
    m_take->setLoopReady(m_audioGenerator->loopReady());
    m_take->setAvoidText(m_audioGenerator->avoidText());
    m_take->setSeed(m_audioGenerator->lockedSeed(), m_audioGenerator->lastSeed());
}

// Again of the current card, else of the newest sound the list shows (whatever its order).
void ContentView::againPressed() {
    releaseFocus();
    const AudioFileListModel* list = m_list->listModel();
    int row = m_list->currentIndex().row();
    const auto stored = [&](int candidate) {
        return candidate >= 0 && candidate < list->rowCount() &&
               !list->index(candidate).data(AudioFileListModel::IsProcessingRole).toBool();
    };
    if (!stored(row)) {
        row = -1;
        for (int candidate = 0; candidate < list->rowCount(); ++candidate) {
            if (stored(candidate) &&
                (row < 0 || list->record(candidate).createdAt > list->record(row).createdAt))
                row = candidate;
        }
    }
    if (row >= 0)
        m_audioGenerator->generateAgain(list->record(row));
}

void ContentView::fillCardMenu(QMenu& menu, const AudioFile& sound) {
    QAction* again = menu.addAction(QStringLiteral("Again"), this, [this, sound] {
        releaseFocus();
        m_audioGenerator->generateAgain(sound);
    });
    again->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    again->setEnabled(!m_audioGenerator->isGenerating());
    if (const auto seed = AudioGeneratorViewModel::seedOf(sound)) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Copy seed %1").arg(*seed), this, [seed = *seed] {
            QGuiApplication::clipboard()->setText(QString::number(seed));
        });
        menu.addAction(QStringLiteral("Use seed %1").arg(*seed), this,
                       [this, seed = *seed] { m_audioGenerator->lockSeed(seed); });
    }
}

// -- end of the take section -------------------------------------------------------------------

bool ContentView::isDescriptionPresent() const {
    return !m_basePromptText.trimmed().isEmpty();
}

bool ContentView::isCreateReady() const {
    return isDescriptionPresent() && !m_audioGenerator->selectedStems().isEmpty();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The window holds keyboard focus itself, so that the description editor does not take
    // it as the window's first focusable widget.
    if (!m_appeared && !m_prompt->editor()->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_appeared = true;
    m_audioGenerator->setCurrentUserEmail(m_auth.currentUserEmail());
    m_audioGenerator->updatePromptWithBPM(m_basePromptText);
}

void ContentView::sessionEmailChanged() {
    m_header->setEmail(m_auth.currentUserEmail());
    // Until the screen has come into view nothing is handed to the model.
    if (m_appeared)
        m_audioGenerator->setCurrentUserEmail(m_auth.currentUserEmail());
}

QList<QWidget*> ContentView::focusOrder() const {
    return tabStops(nullptr);
}

QList<QWidget*> ContentView::tabStops(const QWidget* alsoThis) const {
    // Tab follows the screen: the composer column top to bottom (its controls in the order
    // they were made, Create last), then the library column (the controls of its header,
    // then the list), then the header bar's Sign Out. The key grid is one stop: KeySection
    // hands the Tab focus to one key at a time.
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
    // Create stands in the column's foot, after whatever the column's sections hold.
    if (order.removeOne(m_create)) {
        const qsizetype library = std::find_if(order.cbegin(), order.cend(),
                                               [this](QWidget* control) {
                                                   return m_libraryColumn->isAncestorOf(control);
                                               }) -
                                  order.cbegin();
        order.insert(library, m_create);
    }
    return order + headerBar;
}

bool ContentView::focusNextPrevChild(bool next) {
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

void ContentView::releaseDescriptionFocus() {
    // A control pressed with the pointer takes the focus from the description only; one
    // pressed from the keyboard keeps it.
    if (m_prompt->editor()->hasFocus())
        releaseFocus();
}

void ContentView::releaseFocus() {
    m_isPromptFocused = false;
    // The screen takes the window's keyboard focus, so that no control holds it and the
    // editor's insertion point goes.
    setFocus(Qt::OtherFocusReason);
}

void ContentView::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took: on the backdrop, the bars, either column or the gaps
    // between the controls.
    releaseFocus();
    event->accept();
}

void ContentView::descriptionChanged(const QString& text) {
    m_basePromptText = text;
    m_audioGenerator->updatePromptWithBPM(text);
    showReadiness();
}

void ContentView::tempoChanged() {
    m_audioGenerator->setBpm(m_tempo->slider()->value());
    m_audioGenerator->updatePromptWithBPM(m_basePromptText);
}

void ContentView::keyPressed(MusicalKey key) {
    releaseDescriptionFocus();
    const bool wasSelected = m_audioGenerator->selectedKey() == key;
    m_audioGenerator->setSelectedKey(wasSelected ? std::nullopt : std::optional(key));
    m_audioGenerator->updatePromptWithBPM(m_basePromptText);
}

void ContentView::stemPressed(StemType stem) {
    releaseDescriptionFocus();
    m_audioGenerator->toggleStem(stem);
}

void ContentView::createPressed() {
    releaseDescriptionFocus();
    m_audioGenerator->generateAudio();
}

void ContentView::signOutPressed() {
    // A failing sign-out changes nothing here: the user stays signed in, and the failure
    // that the returned future carries is dropped with it.
    (void)m_auth.signOut();
}

void ContentView::showReadiness() {
    const bool ready = isCreateReady();
    const bool generating = m_audioGenerator->isGenerating();
    m_create->setState(ready, generating);
    const bool enabled = ready && !generating;
    // A keyboard user who pressed Create goes on with the list, where the new card shows.
    if (!enabled && m_create->hasFocus())
        m_list->setFocus(Qt::TabFocusReason);
    m_create->setEnabled(enabled);
    m_describeHint->setVisible(!isDescriptionPresent());
    m_parts->setSelectedStems(m_audioGenerator->selectedStems());
}

void ContentView::showError() {
    const auto& message = m_audioGenerator->errorMessage();
    // A failure to reach the service is said in plain words first, then the detail.
    m_error->setMessage(
        message && m_audioGenerator->isErrorUnreachable()
            ? QStringLiteral("Can't reach the sound service. Check your connection.") +
                  QChar(QChar::LineSeparator) + *message
            : message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ShadowCache& shadows = ShadowCache::shared();

    // Back to front, as the parts are stacked: the backdrop, the header bar, the composer
    // column (whose shadow reaches up onto the bar), the divider, the library column and
    // its header (whose shadow falls onto the list).
    painter.fillRect(rect(), radialGradient(QPointF(width() / 2.0, 0), 1000,
                                            {{0, rgb(0.96, 0.97, 0.99)},
                                             {0.4, rgb(0.94, 0.96, 0.98)},
                                             {0.7, rgb(0.92, 0.94, 0.97)},
                                             {1.0, rgb(0.90, 0.92, 0.96)}}));

    const QRectF header(m_header->geometry());
    shadows.drawShadow(painter, header, 0, barShadow);
    painter.fillRect(header, Qt::white);
    drawHairline(painter, header, Qt::BottomEdge, ruleColour);

    paintComposerSurface(painter, QRectF(m_composerColumn->geometry()));
    painter.fillRect(m_divider->geometry(), grey(0.96));

    const QRectF library(m_libraryColumn->geometry());
    painter.fillRect(library, Qt::white);
    // The take view stands in the header's place while it is open.
    if (m_libraryHeader->isHidden())
        return;
    const QRectF libraryHeader(QRectF(m_libraryHeader->geometry()).translated(library.topLeft()));
    painter.save();
    painter.setClipRect(library);
    shadows.drawShadow(painter, libraryHeader, 0, barShadow);
    painter.restore();
    painter.fillRect(libraryHeader, Qt::white);
    drawHairline(painter, libraryHeader, Qt::BottomEdge, ruleColour);
}

void ContentView::paintComposerSurface(QPainter& painter, const QRectF& column) const {
    ShadowCache& shadows = ShadowCache::shared();
    shadows.drawShadow(painter, column, 0, columnShadow);
    painter.fillRect(column, linearGradient(column.topLeft(), column.bottomLeft(),
                                            {{0, rgb(0.85, 0.92, 0.98)},
                                             {0.2, rgb(0.88, 0.94, 0.99)},
                                             {0.4, rgb(0.92, 0.96, 0.99)},
                                             {0.6, rgb(0.96, 0.98, 0.99)},
                                             {1.0, rgb(0.98, 0.99, 1.0)}}));
    painter.save();
    painter.setClipRect(column);
    for (const Glow& glow : glows) {
        shadows.drawBlurredEllipse(painter, column.center() + glow.offset, glow.size,
                                   QColor::fromRgbF(1, 1, 1, static_cast<float>(glow.opacity)),
                                   glow.blur);
    }
    painter.restore();
}

} // namespace quorvel
