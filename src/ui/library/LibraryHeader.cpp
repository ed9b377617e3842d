/*
 * Keeps a row of search, sort and filter controls in step with a list model, lays them out by hand
 * and paints the title and count badge itself. User input goes from the controls to the model; the
 * model's signals come back through showSearch and showCounts, which refresh the controls, so the
 * model holds the state and the widgets mirror it. The counts pass through setCount or
 * setFilteredCount into two fields, from which the badge's text, its rectangle and the sort
 * button's place all follow. Whatever changes a text or a width must end in placeControls, since
 * no Qt layout manages the children. setListModel has to run before showSearch or showCounts,
 * which use the model unchecked.
 */
#include "ui/library/LibraryHeader.h"

#include "core/AudioFileListModel.h"
#include "core/ProjectTempo.h"
#include "core/SoundQuery.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MenuStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"
#include "ui/library/FilterChip.h"
#include "ui/library/LibrarySearchField.h"
#include "ui/library/ProjectTempoChip.h"

#include <QActionGroup>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const TextStyle titleStyle{10, QFont::DemiBold, grey(0.35)};
const TextStyle badgeStyle{9, QFont::Medium, Qt::white};
const QString title = QStringLiteral("LIBRARY");
constexpr qreal symbolPointSize = 11;
constexpr qreal groupSpacing = 10;
constexpr qreal badgePaddingX = 8;
constexpr qreal badgePaddingY = 3;

qreal symbolSide() {
    return icons::symbolRect(QPointF(), symbolPointSize).width();
}

// Counts as the screens write numbers: "10,000".
QString countText(qsizetype count) {
    // The fixed English locale keeps the comma grouping whatever the system's locale is.
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(count));
}

} // namespace

LibraryHeader::LibraryHeader(QWidget* parent)
    : QWidget(parent)
    , m_field(new LibrarySearchField(this))
    , m_sortButton(new FilterChip(soundsort::label(SoundSort::newest), this))
    , m_sortMenu(new QMenu(this))
    , m_syncButton(new FilterChip(QString(), this))
    , m_syncMenu(new QMenu(this))
    , m_syncSwitch(m_syncMenu->addAction(QStringLiteral("Sync This Computer's Library")))
    , m_badgeLabel(new QLabel(this)) {
    // The fixed vertical policy holds the header to the height that sizeHint computes; only the
    // width follows the window.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The badge is painted; the label without text only gives it to screen readers.
    m_badgeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badgeLabel->hide();
    for (const StemType stem : StemType::allCases()) {
        auto* chip = new FilterChip(stem.label(), this);
        chip->setCheckable(true);
        chip->setToolTip(QStringLiteral("Only %1 (stem:%2)").arg(stem.label(), stem.rawValue()));
        // A stem's integer value is its slot here and in chip(), so it must lie in 0 to 3. The tab
        // order, sizeHint and placeControls use all four slots without a null check.
        m_chips[static_cast<int>(stem)] = chip;
    }
    styleMenu(*m_sortMenu);
    styleMenu(*m_syncMenu);
    m_sortButton->setShowsChevron(true);
    m_sortButton->setToolTip(QStringLiteral("Order of the sounds"));
    m_sortButton->setAccessibleName(QStringLiteral("Sort by"));
    auto* sorts = new QActionGroup(m_sortMenu);
    for (const SoundSort sort : soundsort::all) {
        QAction* action = m_sortMenu->addAction(soundsort::label(sort));
        action->setCheckable(true);
        action->setChecked(sort == SoundSort::newest);
        // The order travels as an integer in the action's data; setListModel casts it back when
        // the action is triggered, and showSearch compares it to find the action to check.
        action->setData(static_cast<int>(sort));
        sorts->addAction(action);
    }
    connect(m_sortButton, &QAbstractButton::clicked, this, [this] {
        m_sortMenu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height() + 2)));
    });

    m_syncButton->setShowsChevron(true);
    m_syncButton->setToolTip(QStringLiteral("Where the library's sync stands"));
    m_syncButton->hide();
    m_syncSwitch->setCheckable(true);
    m_syncSwitch->setChecked(true);
    connect(m_syncButton, &QAbstractButton::clicked, this, [this] {
        // popup returns at once, unlike exec, so no nested event loop runs inside the click
        // handler.
        m_syncMenu->popup(m_syncButton->mapToGlobal(QPoint(0, m_syncButton->height() + 2)));
    });

    auto* find = new QShortcut(QKeySequence::Find, this);
    // With the window context the shortcut works wherever the focus is in the window, not only
    // inside the header.
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
    });
    // Tab goes from the field through the chips to the sort button.
    setTabOrder(m_field, m_chips[0]);
    for (int chip = 1; chip < 4; ++chip)
        setTabOrder(m_chips[chip - 1], m_chips[chip]);
    setTabOrder(m_chips[3], m_sortButton);
    setTabOrder(m_sortButton, m_syncButton);
    // Works without a model: the count is still 0, so there is no badge and the sort button takes
    // the trailing edge.
    placeControls();
}

void LibraryHeader::setSyncStatus(const QString& text) {
    m_syncButton->setText(text);
    m_syncButton->setAccessibleName(QStringLiteral("Sync: ") + text);
    m_syncButton->setVisible(!text.isEmpty());
    placeControls();
}

// Connects both directions, then pulls the model's present state once, because its signals only
// report later changes. Connections add up and earlier ones are not dropped, so call it once per
// header.
void LibraryHeader::setListModel(AudioFileListModel* model) {
    m_model = model;
    connect(m_field, &QLineEdit::textChanged, model, &AudioFileListModel::setSearchText);
    for (const StemType stem : StemType::allCases()) {
        // Listens to clicked, not toggled: showSearch calls setChecked, which emits toggled but
        // not clicked, so a refresh from the model does not come back here as an edit. The stem
        // filter is part of the search text, so typing it and pressing the chip lead to the same
        // state.
        connect(chip(stem), &QAbstractButton::clicked, this, [this, stem](bool on) {
            m_model->setSearchText(SoundQuery::withStem(m_model->searchText(), stem, on));
        });
    }
    connect(m_sortMenu, &QMenu::triggered, this, [this](QAction* action) {
        m_model->setSoundSort(static_cast<SoundSort>(action->data().toInt()));
    });
    connect(model, &AudioFileListModel::searchChanged, this, &LibraryHeader::showSearch);
    connect(model, &AudioFileListModel::countsChanged, this, &LibraryHeader::showCounts);
    showSearch();
    showCounts();
}

// A second call replaces the chip; on the first, deleting the null pointer does nothing.
void LibraryHeader::setProjectTempo(ProjectTempo& tempo) {
    delete m_projectChip;
    m_projectChip = new ProjectTempoChip(tempo, this);
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    m_projectChip->show();
    // Slots the chip in right after the sort button, so Tab reaches the sync button after it.
    setTabOrder(m_sortButton, m_projectChip);
    // Its text changes with the setting, and so does its width.
    connect(&tempo, &ProjectTempo::changed, this, &LibraryHeader::placeControls);
    placeControls();
}

void LibraryHeader::showSearch() {
    // While the user types, the model's text usually equals the field's; setting it again would
    // throw the cursor to the end.
    if (m_field->text() != m_model->searchText())
        m_field->setText(m_model->searchText());
    const QSet<StemType>& stems = m_model->query().stems();
    for (const StemType stem : StemType::allCases())
        chip(stem)->setChecked(stems.contains(stem));
    m_sortButton->setText(soundsort::label(m_model->soundSort()));
    for (QAction* action : m_sortMenu->actions())
        action->setChecked(action->data().toInt() == static_cast<int>(m_model->soundSort()));
    // Needed even though showCounts may lay out too: showCounts stops early when the numbers are
    // unchanged, yet the sort button's new label can have another width.
    placeControls();
    showCounts();
}

void LibraryHeader::showCounts() {
    if (m_model->isFiltering())
        setFilteredCount(m_model->shownSoundCount(), m_model->soundCount());
    else
        setCount(m_model->soundCount()); // the card of a run in progress is no sound yet
}

void LibraryHeader::setCount(qsizetype count) {
    // An equal number is not enough to stop: leaving a search that showed 10 of 10 must still turn
    // the badge back into "10".
    if (count == m_count && !m_filteredShown)
        return;
    m_count = count;
    m_filteredShown.reset();
    placeControls();
    // Moving the child widgets does not repaint the badge, which the header paints itself.
    update();
}

void LibraryHeader::setFilteredCount(qsizetype shown, qsizetype total) {
    // An empty optional equals no number, so the first filtered count after setCount always gets
    // through, even with the same total.
    if (total == m_count && m_filteredShown == shown)
        return;
    m_count = total;
    m_filteredShown = shown;
    placeControls();
    update();
}

QString LibraryHeader::badgeText() const {
    // A filtered count gives a text even at zero, such as "0 of 12", while a plain count of 0
    // gives none and so hides the badge.
    if (m_filteredShown)
        return countText(*m_filteredShown) + QStringLiteral(" of ") + countText(m_count);
    return m_count > 0 ? countText(m_count) : QString();
}

qreal LibraryHeader::contentHeight() const {
    // The row is as tall as its tallest part, the badge whether it shows or not, so that the
    // header keeps its height when the first sound arrives.
    const qreal badge = badgeStyle.measure(QStringLiteral("0")).height() + 2 * badgePaddingY;
    return std::ceil(std::max({symbolSide(), titleStyle.measure(title).height(), badge}));
}

// The sort button can be taller than the title and badge; everything in the first row is centred
// in this height.
qreal LibraryHeader::firstRowHeight() const {
    return std::max<qreal>(contentHeight(), m_sortButton->sizeHint().height());
}

QSize LibraryHeader::sizeHint() const {
    const qreal titleWidth =
        2 * paddingX + symbolSide() + groupSpacing + titleStyle.measure(title).width();
    qreal chips = 0;
    for (const FilterChip* chip : m_chips)
        chips += chip->sizeHint().width() + chipSpacing;
    // Each chip was counted with one spacing, which covers the gaps between chips and the one next
    // to the field.
    const qreal searchWidth = 2 * paddingX + m_field->minimumSizeHint().width() + chips;
    const qreal height =
        paddingY + firstRowHeight() + rowSpacing + LibrarySearchField::height + bottomPadding;
    return {static_cast<int>(std::ceil(std::max(titleWidth, searchWidth))),
            static_cast<int>(std::ceil(height))};
}

QSize LibraryHeader::minimumSizeHint() const {
    return sizeHint();
}

QRectF LibraryHeader::symbolRect() const {
    const qreal side = symbolSide();
    return {paddingX, paddingY + (firstRowHeight() - side) / 2, side, side};
}

QRectF LibraryHeader::titleRect() const {
    const QSizeF size = titleStyle.measure(title);
    return {symbolRect().right() + groupSpacing, paddingY + (firstRowHeight() - size.height()) / 2,
            size.width(), size.height()};
}

QRectF LibraryHeader::badgeRect() const {
    const QString text = badgeText();
    if (text.isEmpty())
        return {};
    const QSizeF size = badgeStyle.measure(text);
    // Measured from the trailing edge: in a header 800 wide, a text 41.2 wide gives 42 + 16 = 58,
    // so the capsule spans 706 to 764.
    const QSizeF badge(std::ceil(size.width()) + 2 * badgePaddingX,
                       size.height() + 2 * badgePaddingY);
    return {width() - paddingX - badge.width(), paddingY + (firstRowHeight() - badge.height()) / 2,
            badge.width(), badge.height()};
}

void LibraryHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

// Places the children from the trailing end inwards, each position depending on the one before, so
// the order of the steps matters. Runs on every resize and after each change of a text, count or
// chip.
void LibraryHeader::placeControls() {
    // First row: the sort button left of the badge.
    const QRectF badge = badgeRect();
    m_badgeLabel->setGeometry(badge.toAlignedRect());
    // The singular is only for a plain count of 1; a search reads "1 of 12 sounds".
    m_badgeLabel->setAccessibleName(badge.isEmpty()
                                        ? QString()
                                        : badgeText() + (m_count == 1 && !m_filteredShown
                                                             ? QStringLiteral(" sound")
                                                             : QStringLiteral(" sounds")));
    m_badgeLabel->setVisible(!badge.isEmpty());
    const QSize sort = m_sortButton->sizeHint();
    // With the capsule starting at 706 the button ends at 696; without a badge it ends at the
    // padding, 764 in a header 800 wide.
    const qreal sortRight = badge.isEmpty() ? width() - paddingX : badge.left() - groupSpacing;
    m_sortButton->setGeometry(
        static_cast<int>(std::round(sortRight - sort.width())),
        static_cast<int>(std::round(paddingY + (firstRowHeight() - sort.height()) / 2)),
        sort.width(), sort.height());
    // Left of it, the project tempo's chip.
    if (m_projectChip) {
        const QSize chip = m_projectChip->sizeHint();
        m_projectChip->setGeometry(
            static_cast<int>(std::round(sortRight - sort.width() - groupSpacing - chip.width())),
            static_cast<int>(std::round(paddingY + (firstRowHeight() - chip.height()) / 2)),
            chip.width(), chip.height());
    }
    // The sync chip after the title, as wide as its text or the room before the chips at the
    // trailing end.
    const QSize sync = m_syncButton->sizeHint();
    const qreal syncLeft = titleRect().right() + groupSpacing;
    // Reads the positions set just above, so the sort button and project chip must be placed
    // first.
    const qreal trailing = m_projectChip ? m_projectChip->x() : m_sortButton->x();
    const qreal syncWidth =
        std::max<qreal>(0, std::min<qreal>(sync.width(), trailing - groupSpacing - syncLeft));
    m_syncButton->setGeometry(
        static_cast<int>(std::round(syncLeft)),
        static_cast<int>(std::round(paddingY + (firstRowHeight() - sync.height()) / 2)),
        static_cast<int>(syncWidth), sync.height());
    // Second row: the chips at the trailing end, the field taking the rest.
    const qreal top = paddingY + firstRowHeight() + rowSpacing;
    qreal x = width() - paddingX;
    // Goes backwards because positions are known from the right. With four chips 60 wide in a
    // header 800 wide, their left edges are 704, 638, 572 and 506, and x ends at 500.
    for (auto chip = m_chips.rbegin(); chip != m_chips.rend(); ++chip) {
        const QSize size = (*chip)->sizeHint();
        x -= size.width();
        (*chip)->setGeometry(
            static_cast<int>(std::round(x)),
            static_cast<int>(std::round(top + (LibrarySearchField::height - size.height()) / 2)),
            size.width(), size.height());
        x -= chipSpacing;
    }
    // The loop already took one chipSpacing after the leading chip; the remaining 4 make the gap
    // to the field 10. In the example the field ends at 496, 10 before 506.
    const qreal fieldRight = x - (10 - chipSpacing);
    m_field->setGeometry(static_cast<int>(paddingX), static_cast<int>(top),
                         std::max(0, static_cast<int>(std::round(fieldRight - paddingX))),
                         static_cast<int>(LibrarySearchField::height));
}

void LibraryHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    icons::drawIcon(painter, icons::squareStack3dUp(), symbolRect(), grey(0.35));
    titleStyle.draw(painter, titleRect(), title);
    // Uses the same rectangle as placeControls, so the label for screen readers lies over the
    // painted capsule.
    if (const QRectF badge = badgeRect(); !badge.isEmpty()) {
        painter.fillPath(capsule(badge), ink());
        badgeStyle.draw(painter, badge, badgeText(), Qt::AlignCenter);
    }
}

} // namespace quorvel
