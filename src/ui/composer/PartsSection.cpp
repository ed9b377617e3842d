/*
 * Lays out a heading, a column of toggle buttons for the parts and a hint that at least one is
 * needed. A press travels from a button to the owner's callback and changes no selection here; the
 * owner answers with setSelectedStems(), which updates the buttons and the hint together. Until
 * its first call the buttons are unselected and the hint is not hidden.
 */
#include "ui/composer/PartsSection.h"

#include "ui/composer/StemSelectionButton.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(PartsSection, accessibility::GroupAccessible)

namespace {

// The 4-point round dot before the hint.
class HintDot : public QWidget {
public:
    explicit HintDot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(4, 4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgb(0.9, 0.6, 0.2));
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

PartsSection::PartsSection(std::function<void(StemType)> onStemPressed, QWidget* parent)
    : QWidget(parent)
    , m_onStemPressed(std::move(onStemPressed))
    , m_hint(new QWidget(this)) {
    setAccessibleName(QStringLiteral("Parts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new TextLabel(QStringLiteral("SELECT PARTS"),
                                    TextStyle{10, QFont::Medium, grey(0.4)},
                                    Qt::AlignLeft | Qt::AlignVCenter, this));
    auto* stems = new QVBoxLayout;
    stems->setSpacing(6);
    for (const StemType stem : StemType::allCases()) {
        // The stem is captured by value because the loop variable is gone by the time of a press;
        // the callback is checked only then.
        auto* button = new StemSelectionButton(
            stem, false,
            [this, stem] {
                if (m_onStemPressed)
                    m_onStemPressed(stem);
            },
            this);
        // The button is larger than its visible row by overhang(); handing that margin to the item
        // lets the 6-point gaps count between rows, not between shadows.
        stems->addItem(new OverhangItem(button, StemSelectionButton::overhang()));
        m_buttons.append(button);
    }
    column->addLayout(stems);

    auto* hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(0, 4, 0, 0);
    hintRow->setSpacing(6);
    hintRow->addWidget(new HintDot(m_hint), 0, Qt::AlignVCenter);
    hintRow->addWidget(new TextLabel(hintText(), TextStyle{9, QFont::Normal, rgb(0.7, 0.5, 0.2)},
                                     Qt::AlignLeft | Qt::AlignVCenter, m_hint));
    hintRow->addStretch(1);
    // sizePolicy() returns a copy, so the changed policy has to be set again for the row to keep
    // its room.
    QSizePolicy policy = m_hint->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_hint->setSizePolicy(policy);
    column->addWidget(m_hint);
}

void PartsSection::setSelectedStems(const QSet<StemType>& stems) {
    for (StemSelectionButton* button : std::as_const(m_buttons))
        button->setSelected(stems.contains(button->stem()));
    m_hint->setVisible(stems.isEmpty());
}

StemSelectionButton* PartsSection::button(StemType stem) const {
    for (StemSelectionButton* button : m_buttons) {
        if (button->stem() == stem)
            return button;
    }
    // Reached for a stem that allCases() does not list, so callers must allow for null.
    return nullptr;
}

} // namespace quorvel
