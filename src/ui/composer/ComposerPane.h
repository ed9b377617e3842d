#pragma once

#include <QWidget>

namespace quorvel {

class OverlayScrollArea;

// The composer column: the sections that are chosen from (in a scrolling area) over a foot
// that holds Create and what belongs to it (its hint, the error box). The foot follows the
// sections directly while the column has room for both; when it has not, the foot stays at
// the column's bottom and the sections scroll above it, so Create and an error are always in
// view, at every size of the window. Transparent: the screen paints the column's surface.
class ComposerPane : public QWidget {
    Q_OBJECT

public:
    explicit ComposerPane(QWidget* parent = nullptr);

    OverlayScrollArea* sections() const { return m_sections; }
    // Takes the sections' content and the foot.
    void setContent(QWidget* content, QWidget* foot);
    QWidget* foot() const { return m_foot; }
    // Whether the foot stands at the bottom with sections hidden above it.
    bool isFootPinned() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    OverlayScrollArea* m_sections;
    QWidget* m_content = nullptr;
    QWidget* m_foot = nullptr;
};

} // namespace quorvel
