#pragma once

#include "core/Take.h"

#include <QWidget>
#include <functional>

class QSlider;

namespace quorvel {

class FilterChip;
class PeakStore;
class TextLabel;

// One lane of the take view: the stem's name, its Mute and Solo toggles and its volume on the
// left; on the right its waveform, placed where the stem sits in the take, with the played
// part darker and the play head. A click or drag on the waveform seeks the take. Keys while
// the lane (or one of its controls) has the focus: M mutes, S solos.
class TakeLaneView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal laneHeight = 46;

    // `stemName` ("Drums"), the stem's file, and where it lies in the take (seconds).
    TakeLaneView(const QString& stemName, const QString& path, double start, double length,
                 PeakStore* peaks, QWidget* parent = nullptr);

    // What the lane shows of the session: its setting, whether it is heard, the take's
    // length and position.
    void showLane(const LaneSetting& setting, bool heard, double takeLength, double position);
    void setPosition(double position);
    // Where the stem lies in the take, in seconds.
    void setPlacement(double start, double length);

    FilterChip* muteButton() const { return m_mute; }
    FilterChip* soloButton() const { return m_solo; }
    QSlider* volumeSlider() const { return m_volume; }
    // Where the waveform is drawn (the take's full length), in the lane's coordinates.
    QRectF waveformArea() const;
    const QString& path() const { return m_path; }

signals:
    void muteToggled(bool muted);
    void soloToggled(bool soloed);
    void volumeMoved(float volume);
    void seekRequested(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void seekTo(const QPointF& point);

    QString m_path;
    double m_start;
    double m_length;
    PeakStore* m_peaks;
    TextLabel* m_name;
    FilterChip* m_mute;
    FilterChip* m_solo;
    QSlider* m_volume;
    bool m_heard = true;
    double m_takeLength = 0;
    double m_position = 0;
};

} // namespace quorvel
