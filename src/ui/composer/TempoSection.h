#pragma once

#include <QWidget>
#include <functional>

namespace quorvel {

class CustomBPMSlider;
class TextLabel;

// The composer's tempo section: a header row of "BPM" and the tempo as a large whole number
// with its unit, then the slider over 60...200 with "60" and "200" under its ends. Clicks
// anywhere in it except on the slider's thumb pass to the screen behind it.
class TempoSection : public QWidget {
    Q_OBJECT

public:
    static constexpr double lowest = 60;
    static constexpr double highest = 200;

    // `onValueChanged` is told after every drag update of the slider, whose value is then
    // slider()->value().
    TempoSection(double bpm, std::function<void()> onValueChanged, QWidget* parent = nullptr);

    // Shows a tempo set from outside (the model's): the number and the slider.
    void setBpm(double bpm);
    CustomBPMSlider* slider() const { return m_slider; }
    // The tempo as the header shows it ("120").
    QString valueText() const;

private:
    CustomBPMSlider* m_slider;
    TextLabel* m_value;
};

} // namespace quorvel
