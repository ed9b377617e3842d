#pragma once

#include "core/SoundSort.h"
#include "core/StemType.h"

#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QMenu;

namespace quorvel {

class AudioFileListModel;
class FilterChip;
class LibrarySearchField;
class ProjectTempo;
class ProjectTempoChip;

// The content of the library column's header. The first row: the stack symbol and "LIBRARY"
// at the leading end (then the sync status chip, when the library syncs), the project tempo's
// chip (once it is given one), the sort menu's button and, only while the library holds sounds,
// a dark capsule with their number at the trailing end ("37 of 10,000" while a search is on).
// The second row: the search field and a chip for each of the four parts. Padding 36 at the
// sides. Like the header bar, its white surface, shadow and rule are painted by the screen;
// presses beside its controls pass on to the screen. Ctrl+F in the window focuses the field.
class LibraryHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal paddingX = 36;
    static constexpr qreal paddingY = 24;
    static constexpr qreal rowSpacing = 14;
    static constexpr qreal bottomPadding = 18;
    static constexpr qreal chipSpacing = 6;

    explicit LibraryHeader(QWidget* parent = nullptr);

    // Follows the list's search, sort and counts, and changes them from the controls.
    void setListModel(AudioFileListModel* model);
    // Shows the chip of the project tempo and key, which changes `tempo` (the caller's, which
    // must outlive the header).
    void setProjectTempo(ProjectTempo& tempo);
    ProjectTempoChip* projectTempoChip() const { return m_projectChip; }

    qsizetype count() const { return m_count; }
    // The number of sounds listed, while no search is on.
    void setCount(qsizetype count);
    // The sounds a search shows out of all of them.
    void setFilteredCount(qsizetype shown, qsizetype total);
    // The number as the badge shows it; empty while there is no badge.
    QString badgeText() const;
    // The capsule of the badge; empty while there is none.
    QRectF badgeRect() const;
    // What a screen reader reads of the badge ("37 of 10,000 sounds"): a label standing where
    // the badge is painted, hidden while there is none.
    QLabel* badgeLabel() const { return m_badgeLabel; }
    QRectF symbolRect() const;
    QRectF titleRect() const;

    LibrarySearchField* searchField() const { return m_field; }
    FilterChip* chip(StemType stem) const { return m_chips.at(static_cast<int>(stem)); }
    FilterChip* sortButton() const { return m_sortButton; }
    QMenu* sortMenu() const { return m_sortMenu; }

    // Where the library's sync stands ("Synced", "Uploading 3 of 12", ...), on a chip after
    // the title whose menu holds the computer's sync switch; hidden while the text is empty
    // (no sync for this library).
    void setSyncStatus(const QString& text);
    FilterChip* syncButton() const { return m_syncButton; }
    // The checkable "Sync This Computer's Library" of the chip's menu.
    QAction* syncSwitch() const { return m_syncSwitch; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal contentHeight() const;
    qreal firstRowHeight() const;
    void placeControls();
    void showSearch();
    void showCounts();

    qsizetype m_count = 0;
    std::optional<qsizetype> m_filteredShown;
    AudioFileListModel* m_model = nullptr;
    LibrarySearchField* m_field;
    std::array<FilterChip*, 4> m_chips{};
    FilterChip* m_sortButton;
    QMenu* m_sortMenu;
    FilterChip* m_syncButton;
    QMenu* m_syncMenu;
    QAction* m_syncSwitch;
    ProjectTempoChip* m_projectChip = nullptr;
    QLabel* m_badgeLabel;
};

} // namespace quorvel
