/*
 * Shows one stem of a take and turns clicks, drags and keys on it into signals. The lane decides
 * nothing about the sound: a toggle, a slider move or a seek is only emitted, and the owner
 * answers through showLane, setPlacement and setPosition, which store the values that paintEvent
 * draws from. Times are in seconds and are mapped onto waveformArea, whose width stands for the
 * whole take. Until a positive take length has come through showLane, just the empty panel is
 * painted and seeking does nothing.
 */
#include "ui/library/TakeLaneView.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextLabel.h"
#include "ui/library/FilterChip.h"
#include "ui/library/PeakStore.h"
#include "ui/library/WaveformPainter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace quorvel {

// Screen readers meet a lane as a panel named by its stem, whose description says whether it
// is muted or soloed and what its keys do.
QUORVEL_ACCESSIBLE_INTERFACE(TakeLaneView, accessibility::GroupAccessible)

namespace {

// Given as the description at the start and put last by showLane, after the lane's state.
const QString laneKeys = QStringLiteral("M mutes, S solos; click the waveform to seek");

// resizeEvent and waveformArea both add up these widths, so a change to the controls' layout has
// to be made in both.
constexpr qreal nameWidth = 64;
constexpr qreal controlSpacing = 6;
constexpr qreal volumeWidth = 72;
constexpr qreal waveformGap = 12;

// The handle is 12 high on a groove of 4; the margin of -4 lets it stand out by 4 above and below.
const char* sliderStyle = "QSlider::groove:horizontal { height: 4px; border-radius: 2px;"
                          " background: #e0e0e0; }"
                          "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px;"
                          " background: #8a8a8a; }"
                          "QSlider::handle:horizontal { width: 12px; height: 12px;"
                          " margin: -4px 0; border-radius: 6px; background: #252525; }"
                          "QSlider::handle:horizontal:focus { background: #0a64d2; }";

} // namespace

TakeLaneView::TakeLaneView(const QString& stemName, const QString& path, double start,
                           double length, PeakStore* peaks, QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_start(start)
    , m_length(length)
    , m_peaks(peaks) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(stemName);
    setAccessibleDescription(laneKeys);
    m_name = new TextLabel(stemName, TextStyle{11, QFont::DemiBold, ink()},
                           Qt::AlignLeft | Qt::AlignVCenter, this);
    m_mute = new FilterChip(QStringLiteral("M"), this);
    m_mute->setCheckable(true);
    m_mute->setAccessibleName(QStringLiteral("Mute ") + stemName);
    m_mute->setToolTip(QStringLiteral("Mute (M)"));
    m_solo = new FilterChip(QStringLiteral("S"), this);
    m_solo->setCheckable(true);
    m_solo->setAccessibleName(QStringLiteral("Solo ") + stemName);
    m_solo->setToolTip(QStringLiteral("Solo (S)"));
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setRange(0, 100);
    // Set before valueChanged is connected, so making a lane emits no volumeMoved.
    m_volume->setValue(100);
    m_volume->setStyleSheet(QString::fromLatin1(sliderStyle));
    m_volume->setAccessibleName(stemName + QStringLiteral(" volume"));
    m_volume->setFocusPolicy(Qt::StrongFocus);
    connect(m_mute, &QAbstractButton::toggled, this, &TakeLaneView::muteToggled);
    connect(m_solo, &QAbstractButton::toggled, this, &TakeLaneView::soloToggled);
    // The slider's whole steps become a fraction: 35 is sent as 0.35.
    connect(m_volume, &QSlider::valueChanged, this,
            [this](int value) { emit volumeMoved(float(value) / 100.0f); });
    // The store may be null, and then the lane draws a flat line. The signal carries the path that
    // is ready, so lanes showing other files skip the repaint.
    if (m_peaks)
        connect(m_peaks, &PeakStore::peaksReady, this, [this](const QString& ready) {
            if (ready == m_path)
                update();
        });
}

QSize TakeLaneView::sizeHint() const {
    return {420, int(laneHeight)};
}

QSize TakeLaneView::minimumSizeHint() const {
    return {300, int(laneHeight)};
}

void TakeLaneView::showLane(const LaneSetting& setting, bool heard, double takeLength,
                            double position) {
    // Without the blocks, setting the controls would emit toggled and valueChanged, and the owner
    // would take its own state back as a new request from the user.
    const QSignalBlocker muteBlock(m_mute);
    const QSignalBlocker soloBlock(m_solo);
    const QSignalBlocker volumeBlock(m_volume);
    m_mute->setChecked(setting.muted);
    m_solo->setChecked(setting.soloed);
    // Rounded, not cut: a product of 56.99999 has to show as 57, not 56.
    m_volume->setValue(int(std::lround(setting.volume * 100)));
    QStringList state;
    if (setting.muted)
        state.append(QStringLiteral("Muted"));
    if (setting.soloed)
        state.append(QStringLiteral("Soloed"));
    // A muted lane is silent too, but "Muted" already says so.
    if (!heard && !setting.muted)
        state.append(QStringLiteral("Silent while another lane is soloed"));
    state.append(laneKeys);
    setAccessibleDescription(state.join(QStringLiteral(". ")));
    m_heard = heard;
    m_takeLength = takeLength;
    m_position = position;
    update();
}

void TakeLaneView::setPlacement(double start, double length) {
    m_start = start;
    m_length = length;
    update();
}

void TakeLaneView::setPosition(double position) {
    m_position = position;
    // The position changes often, so only the waveform is repainted. The margin of 2 takes in the
    // play head, which reaches 0.75 past the area when it stands at either end.
    update(waveformArea().toAlignedRect().adjusted(-2, -2, 2, 2));
}

QRectF TakeLaneView::waveformArea() const {
    // Both chips are counted at the Mute chip's width. With chips 24 wide the left edge is 64 + 60
    // + 72 + 12 = 208, which leaves 208 for the waveform in a lane 420 wide.
    const qreal left =
        nameWidth + 2 * (m_mute->sizeHint().width() + controlSpacing) + volumeWidth + waveformGap;
    return QRectF(left, 4, std::max<qreal>(0, width() - left - 4), height() - 8);
}

void TakeLaneView::resizeEvent(QResizeEvent*) {
    // The controls are placed by hand, as the lane has no layout: name, Mute, Solo and volume from
    // left to right, centred on the height.
    const int centre = height() / 2;
    m_name->setGeometry(0, 0, int(nameWidth), height());
    int x = int(nameWidth);
    for (FilterChip* chip : {m_mute, m_solo}) {
        const QSize size = chip->sizeHint();
        chip->setGeometry(x, centre - size.height() / 2, size.width(), size.height());
        x += size.width() + int(controlSpacing);
    }
    m_volume->setGeometry(x, centre - 10, int(volumeWidth), 20);
}

void TakeLaneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = waveformArea();
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey(0.97));
    painter.drawRoundedRect(area, 6, 6);
    // The divisions below need a positive length.
    if (m_takeLength <= 0)
        return;
    // The stem's own stretch of the take.
    const qreal x0 = area.left() + area.width() * (m_start / m_takeLength);
    // In a take of 200 seconds, a stem from 50 to 150 covers the second and third quarters of the
    // area. The end is held at the take's end, and a stem with no length yet still gets a width of
    // 1.
    const qreal x1 =
        area.left() + area.width() * std::min(1.0, (m_start + m_length) / m_takeLength);
    const QRectF stem(x0, area.top() + 3, std::max<qreal>(1, x1 - x0), area.height() - 6);
    const WaveformPeaks* peaks = m_peaks ? m_peaks->peaks(m_path) : nullptr;
    // How far the play head is through the stem, not the take: for that stem, position 75 gives
    // 0.25. It is below 0 before the stem starts and above 1 after it ends, hence the clamp when
    // painting.
    const double played = m_length > 0 ? (m_position - m_start) / m_length : -1;
    const QColor base = m_heard ? grey(0.72) : grey(0.88);
    const QColor done = m_heard ? grey(0.3) : grey(0.8);
    if (peaks && !peaks->isEmpty())
        WaveformPainter::paint(painter, stem, *peaks, std::clamp(played, 0.0, 1.0), base, done);
    else
        painter.fillRect(QRectF(stem.left(), stem.center().y() - 0.5, stem.width(), 1), base);
    // The play head.
    const qreal head = area.left() + area.width() * std::clamp(m_position / m_takeLength, 0.0, 1.0);
    painter.fillRect(QRectF(head - 0.75, area.top(), 1.5, area.height()), ink());
    if (hasFocus())
        drawFocusRing(painter, area, 6);
}

void TakeLaneView::seekTo(const QPointF& point) {
    const QRectF area = waveformArea();
    if (area.width() <= 0 || m_takeLength <= 0)
        return;
    // The clamp lets a drag run past either edge and stay at the take's start or end. A point a
    // quarter of the way along a take of 200 seconds asks for 50.
    const double fraction = std::clamp((point.x() - area.left()) / area.width(), 0.0, 1.0);
    emit seekRequested(fraction * m_takeLength);
}

void TakeLaneView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && waveformArea().contains(event->position())) {
        // Takes the focus so that M and S act on the lane just clicked.
        setFocus(Qt::MouseFocusReason);
        seekTo(event->position());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TakeLaneView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        seekTo(event->position());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TakeLaneView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_M) {
        // Toggling the chip sends muteToggled along the same path as a click on it.
        m_mute->toggle();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_S) {
        m_solo->toggle();
        return;
    }
    // QWidget ignores keys it has no use for, so they go on to the parent, which is how the take
    // view gets Up, Down and Space from a focused lane.
    QWidget::keyPressEvent(event);
}

} // namespace quorvel
