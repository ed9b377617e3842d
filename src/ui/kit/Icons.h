#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QStringView>

// Our own vector glyphs for the symbols the screens name. Each function returns the glyph as
// one filled outline in a 24 × 24 box (y grows downwards); drawIcon scales it into a rect.
namespace quorvel::icons {

// The side of the square every glyph is designed in.
inline constexpr qreal designSize = 24;

QPainterPath micFill();                   // "mic.fill"
QPainterPath circleGrid2x2Fill();         // "circle.grid.2x2.fill"
QPainterPath waveform();                  // "waveform"
QPainterPath musicNote();                 // "music.note"
QPainterPath checkmark();                 // "checkmark"
QPainterPath boltFill();                  // "bolt.fill"
QPainterPath exclamationmarkCircleFill(); // "exclamationmark.circle.fill"
QPainterPath squareStack3dUp();           // "square.stack.3d.up"
QPainterPath playFill();                  // "play.fill"
QPainterPath pauseFill();                 // "pause.fill"
QPainterPath clock();                     // "clock"
QPainterPath trash();                     // "trash"
QPainterPath squareAndArrowDown();        // "square.and.arrow.down"
QPainterPath eyeFill();                   // "eye.fill"
QPainterPath eyeSlashFill();              // "eye.slash.fill"
QPainterPath arrowRight();                // "arrow.right"
QPainterPath personBadgePlus();           // "person.badge.plus"
QPainterPath lockFill();                  // "lock.fill"
QPainterPath lockOpenFill();              // "lock.open.fill"
QPainterPath repeat();                    // "repeat"
QPainterPath magnifyingglass();           // "magnifyingglass"
QPainterPath chevronDown();               // "chevron.down"
QPainterPath xmarkCircleFill();           // "xmark.circle.fill"

// The glyph for a system symbol name (as listed above), or an empty path for a name we
// have no glyph for.
QPainterPath named(QStringView systemName);

// Fills `glyph` (a path of the 24 × 24 box) into the largest square centred in `rect`.
void drawIcon(QPainter& painter, const QPainterPath& glyph, const QRectF& rect,
              const QColor& colour);

// The square a symbol takes when it is set at a text size of `pointSize` points, centred
// at `centre`: symbols stand a little taller than the capitals of the same size.
QRectF symbolRect(const QPointF& centre, qreal pointSize);

} // namespace quorvel::icons
