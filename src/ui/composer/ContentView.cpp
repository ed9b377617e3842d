#include "ui/composer/ContentView.h"

#include "core/AudioGeneratorViewModel.h"
#include "ui/composer/ComposerPane.h"
#include "ui/composer/CountStepper.h"
#include "ui/composer/CreateButton.h"
#include "ui/composer/CustomBPMSlider.h"
#include "ui/composer/ErrorBox.h"
#include "ui/composer/KeySection.h"
#include "ui/composer/PartsSection.h"
#include "ui/composer/PromptEditor.h"
#include "ui/composer/PromptInputSection.h"
#include "ui/composer/TakeSection.h"
#include "ui/composer/TempoSection.h"
#include "ui/kit/Gradients.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/TextLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const Shadow columnShadow{blackAt(0.05), 20, QPointF(0, 4)};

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

ContentView::ContentView(AudioGeneratorViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_audioGenerator(model) {
    setFixedWidth(composerWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_composerColumn = new ComposerPane(this);
    m_composerColumn->setContent(buildComposerContent(), buildComposerFoot());
    layout->addWidget(m_composerColumn);

    connectModel();
    connectTakeSection();
    showReadiness();
    showError();
}

ContentView::~ContentView() {
    // The controls read the model while they go, so they go first.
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
        if (isCreateReady())
            m_audioGenerator.generateAudio();
    });
    column->addItem(new OverhangItem(m_prompt, m_prompt->overhang()));

    m_tempo = new TempoSection(
        m_audioGenerator.bpm(), [this] { tempoChanged(); }, content);
    column->addWidget(m_tempo);
    m_keys = new KeySection([this](MusicalKey key) { keyPressed(key); }, content);
    column->addWidget(m_keys);
    m_parts = new PartsSection([this](StemType stem) { stemPressed(stem); }, content);
    column->addWidget(m_parts);
    m_take = new TakeSection(maxCharacters, content);
    column->addItem(new OverhangItem(m_take, TakeSection::overhang()));
    return content;
}

QWidget* ContentView::buildComposerFoot() {
    auto* foot = new QWidget;
    auto* column = new QVBoxLayout(foot);
    column->setContentsMargins(36, 24, 36, 36);
    column->setSpacing(24);

    auto* createBlock = new QVBoxLayout;
    createBlock->setSpacing(10);
    // Create, and beside it how many variations of the request it queues.
    auto* createRow = new QHBoxLayout;
    createRow->setSpacing(8);
    m_create = new CreateButton(foot);
    connect(m_create, &QAbstractButton::clicked, this, &ContentView::createPressed);
    createRow->addItem(new OverhangItem(m_create, CreateButton::overhang()));
    createRow->setStretch(0, 1);
    QList<int> counts;
    for (const int count : AudioGeneratorViewModel::variationChoices)
        counts.append(count);
    m_variations = new CountStepper(QString(), counts, QStringLiteral("\u00d7%1"), foot);
    m_variations->setAccessibleName(QStringLiteral("Variations"));
    m_variations->setToolTip(
        QStringLiteral("Variations: how many takes of the request Create queues, each with its "
                       "own seed"));
    m_variations->setFixedWidth(m_variations->minimumSizeHint().width());
    m_variations->setValue(m_audioGenerator.variations());
    connect(m_variations, &CountStepper::valueChosen, &m_audioGenerator,
            &AudioGeneratorViewModel::setVariations);
    createRow->addWidget(m_variations, 0, Qt::AlignVCenter);
    createBlock->addLayout(createRow);
    // Why Create is grey, under it; the parts' reason is repeated here, where it is in view
    // when the sections scroll. Each line keeps its room while hidden, so that Create and
    // the sections do not move when a reason comes or goes.
    const TextStyle hintStyle{9, QFont::Normal, grey(0.55)};
    m_describeHint = new TextLabel(QStringLiteral("describe your sound first"), hintStyle,
                                   Qt::AlignCenter, foot);
    m_partsHint = new TextLabel(PartsSection::hintText(), hintStyle, Qt::AlignCenter, foot);
    for (TextLabel* hint : {m_describeHint, m_partsHint}) {
        QSizePolicy policy = hint->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        hint->setSizePolicy(policy);
        createBlock->addWidget(hint);
    }
    column->addLayout(createBlock);

    m_error = new ErrorBox(foot);
    column->addWidget(m_error);
    return foot;
}

void ContentView::connectModel() {
    AudioGeneratorViewModel* model = &m_audioGenerator;
    using M = AudioGeneratorViewModel;
    connect(model, &M::bpmChanged, this, [this] { m_tempo->setBpm(m_audioGenerator.bpm()); });
    connect(model, &M::selectedKeyChanged, this,
            [this] { m_keys->setSelectedKey(m_audioGenerator.selectedKey()); });
    connect(model, &M::selectedStemsChanged, this, &ContentView::showReadiness);
    connect(model, &M::isGeneratingChanged, this, &ContentView::showReadiness);
    connect(model, &M::errorMessageChanged, this, &ContentView::showError);
}

// -- Take section: loop mode, seed, what to avoid, and Again ----------------------------------

void ContentView::connectTakeSection() {
    AudioGeneratorViewModel* model = &m_audioGenerator;
    using M = AudioGeneratorViewModel;
    // The window's composer takes up the signed-in user's last loop choice.
    model->setRemembersChoices(true);
    connect(model, &M::loopReadyChanged, this, &ContentView::showTake);
    connect(model, &M::avoidTextChanged, this, &ContentView::showTake);
    connect(model, &M::seedChanged, this, &ContentView::showTake);
    connect(model, &M::keepMixChanged, this, &ContentView::showTake);
    connect(model, &M::runsAtOnceChanged, this, &ContentView::showTake);
    connect(model, &M::variationsChanged, this,
            [this] { m_variations->setValue(m_audioGenerator.variations()); });
    connect(m_take, &TakeSection::keepMixToggled, this, [this](bool on) {
        releaseDescriptionFocus();
        m_audioGenerator.setKeepMix(on);
    });
    connect(m_take, &TakeSection::runsAtOnceChosen, model, &M::setRunsAtOnce);
    connect(m_take, &TakeSection::loopReadyToggled, this, [this](bool on) {
        releaseDescriptionFocus();
        m_audioGenerator.setLoopReady(on);
    });
    connect(m_take, &TakeSection::avoidTextChanged, model, &M::setAvoidText);
    connect(m_take, &TakeSection::seedTyped, this, [this](std::optional<qint64> seed) {
        if (seed)
            m_audioGenerator.lockSeed(seed);
        else
            m_audioGenerator.unlockSeed();
    });
    connect(m_take, &TakeSection::lockPressed, this, [this] {
        if (m_audioGenerator.isSeedLocked())
            m_audioGenerator.unlockSeed();
        else
            m_audioGenerator.lockSeed();
    });
    showTake();
}

void ContentView::showTake() {
    m_take->setLoopReady(m_audioGenerator.loopReady());
    m_take->setAvoidText(m_audioGenerator.avoidText());
    m_take->setSeed(m_audioGenerator.lockedSeed(), m_audioGenerator.lastSeed());
    m_take->setKeepMix(m_audioGenerator.keepMix());
    m_take->setRunsAtOnce(m_audioGenerator.runsAtOnce());
}

void ContentView::again(const AudioFile& sound) {
    // The focus stays where the user was: Again is a command, not a place.
    m_audioGenerator.generateAgain(sound);
}

void ContentView::fillCardMenu(QMenu& menu, const AudioFile& sound) {
    QAction* again =
        menu.addAction(QStringLiteral("Again"), this, [this, sound] { this->again(sound); });
    again->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    if (const auto seed = AudioGeneratorViewModel::seedOf(sound)) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Copy seed %1").arg(*seed), this, [seed = *seed] {
            QGuiApplication::clipboard()->setText(QString::number(seed));
        });
        menu.addAction(QStringLiteral("Use seed %1").arg(*seed), this,
                       [this, seed = *seed] { m_audioGenerator.lockSeed(seed); });
    }
}

// -- end of the take section -------------------------------------------------------------------

bool ContentView::isDescriptionPresent() const {
    return !m_basePromptText.trimmed().isEmpty();
}

bool ContentView::isCreateReady() const {
    return isDescriptionPresent() && !m_audioGenerator.selectedStems().isEmpty();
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
    if (isSignalConnected(QMetaMethod::fromSignal(&ContentView::focusReleased)))
        emit focusReleased();
    else
        setFocus(Qt::OtherFocusReason);
}

void ContentView::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took: on the column or the gaps between the controls.
    releaseFocus();
    event->accept();
}

void ContentView::descriptionChanged(const QString& text) {
    m_basePromptText = text;
    m_audioGenerator.updatePromptWithBPM(text);
    showReadiness();
}

void ContentView::tempoChanged() {
    m_audioGenerator.setBpm(m_tempo->slider()->value());
    m_audioGenerator.updatePromptWithBPM(m_basePromptText);
}

void ContentView::keyPressed(MusicalKey key) {
    releaseDescriptionFocus();
    const bool wasSelected = m_audioGenerator.selectedKey() == key;
    m_audioGenerator.setSelectedKey(wasSelected ? std::nullopt : std::optional(key));
    m_audioGenerator.updatePromptWithBPM(m_basePromptText);
}

void ContentView::stemPressed(StemType stem) {
    releaseDescriptionFocus();
    m_audioGenerator.toggleStem(stem);
}

void ContentView::createPressed() {
    releaseDescriptionFocus();
    const bool fromKeyboard = m_create->hasFocus();
    m_audioGenerator.generateAudio();
    // A keyboard user who pressed Create goes on with the list, where the new cards show.
    if (fromKeyboard)
        emit createFocusLost();
}

void ContentView::showReadiness() {
    const bool ready = isCreateReady();
    // Create while runs go adds to the queue: it never waits for them.
    m_create->setState(ready, false);
    if (!ready && m_create->hasFocus())
        emit createFocusLost();
    m_create->setEnabled(ready);
    const bool described = isDescriptionPresent();
    const bool parted = !m_audioGenerator.selectedStems().isEmpty();
    m_describeHint->setVisible(!described);
    m_partsHint->setVisible(!parted);
    m_parts->setSelectedStems(m_audioGenerator.selectedStems());
    // The tooltip says why Create is grey, or what it does.
    QStringList reasons;
    if (!described)
        reasons.append(QStringLiteral("Describe your sound first."));
    if (!parted)
        reasons.append(QStringLiteral("Select at least one part."));
    const qsizetype going = m_audioGenerator.runsInProgress().size();
    if (!reasons.isEmpty())
        m_create->setToolTip(reasons.join(u' '));
    else if (going > 0)
        m_create->setToolTip(
            QStringLiteral("Add to the queue (%1 in progress; Ctrl+Enter in the description)")
                .arg(going));
    else
        m_create->setToolTip(QStringLiteral("Create the sound (Ctrl+Enter in the description)"));
}

void ContentView::showError() {
    const auto& message = m_audioGenerator.errorMessage();
    // A failure to reach the service is said in plain words first, then the detail.
    m_error->setMessage(
        message && m_audioGenerator.isErrorUnreachable()
            ? QStringLiteral("Can't reach the sound service. Check your connection.") +
                  QChar(QChar::LineSeparator) + *message
            : message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

void ContentView::paintSurface(QPainter& painter, const QRectF& column) {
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
