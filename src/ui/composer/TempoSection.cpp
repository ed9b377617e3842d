/*
 * Lays out the tempo header above the slider and its end labels, and keeps the number and the
 * slider on one tempo. Both start from the constructor's `bpm`, and setBpm() later moves them
 * together. A drag reaches the owner through `onValueChanged` and leaves the header's number as it
 * is, so the owner has to call setBpm() for the number to follow.
 */
#include "ui/composer/TempoSection.h"

#include "ui/composer/CustomBPMSlider.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const TextStyle captionStyle{10, QFont::Medium, ink()};
const TextStyle valueStyle{24, QFont::Light, ink()};
const TextStyle unitStyle{10, QFont::Medium, grey(0.4)};

// The cast drops the fraction instead of rounding: 119.9 shows as "119".
QString wholeNumber(double bpm) {
    return QString::number(static_cast<qint64>(bpm));
}

} // namespace

TempoSection::TempoSection(double bpm, std::function<void()> onValueChanged, QWidget* parent)
    : QWidget(parent)
    , m_slider(new CustomBPMSlider(bpm, lowest, highest, std::move(onValueChanged), this))
    , m_value(new TextLabel(wholeNumber(bpm), valueStyle, Qt::AlignLeft | Qt::AlignVCenter, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(
        new TextLabel(QStringLiteral("BPM"), captionStyle, Qt::AlignLeft | Qt::AlignVCenter, this));
    header->addStretch(1);
    auto* valueGroup = new QHBoxLayout;
    valueGroup->setSpacing(4);
    valueGroup->addWidget(m_value);
    // The unit sits 2 points lower than centred, as its frame has 2 points on top.
    auto* unit =
        new TextLabel(QStringLiteral("BPM"), unitStyle, Qt::AlignLeft | Qt::AlignVCenter, this);
    unit->setContentsMargins(0, 2, 0, 0);
    valueGroup->addWidget(unit);
    header->addLayout(valueGroup);
    column->addLayout(header);

    auto* sliderColumn = new QVBoxLayout;
    sliderColumn->setSpacing(6);
    // The slider goes in through an item that knows its overhang, so the 6-point spacing is meant
    // to count from its body.
    sliderColumn->addItem(new OverhangItem(m_slider, CustomBPMSlider::overhang()));
    auto* ends = new QHBoxLayout;
    ends->setSpacing(0);
    // These end labels are fixed text, so they must be changed together with `lowest` and
    // `highest`, which set the slider's range.
    ends->addWidget(
        new TextLabel(QStringLiteral("60"), captionStyle, Qt::AlignLeft | Qt::AlignVCenter, this));
    ends->addStretch(1);
    ends->addWidget(new TextLabel(QStringLiteral("200"), captionStyle,
                                  Qt::AlignRight | Qt::AlignVCenter, this));
    sliderColumn->addLayout(ends);
    column->addLayout(sliderColumn);
}

void TempoSection::setBpm(double bpm) {
    m_slider->setValue(bpm);
    m_value->setText(wholeNumber(bpm));
}

QString TempoSection::valueText() const {
    return m_value->text();
}

} // namespace quorvel
