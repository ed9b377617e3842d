#pragma once

#include "core/MusicalKey.h"
#include "core/StemType.h"

#include <QString>
#include <QWidget>

class QMenu;
class QPainter;

namespace quorvel {

class AudioGeneratorViewModel;
class ComposerPane;
class CountStepper;
class CreateButton;
class ErrorBox;
class KeySection;
class PartsSection;
class PromptInputSection;
class TakeSection;
class TempoSection;
class TextLabel;
struct AudioFile;

// The composer, the signed-in screen's left column (exactly 480 wide): description, tempo,
// key, parts, the take section (loop mode, seed, what to avoid), and at its foot, always in
// view, Create, the reasons it is grey ("describe your sound first", "select at least one
// part", each keeping its room while hidden) and the error box. It forwards every choice to
// the composer model it is given and redraws from its state; it also offers the composer's
// actions on a stored sound (Again, the seed) for the library's card menu and Ctrl+R.
//
// A click that no control takes drops the description editor's keyboard focus, as do the key,
// part and Create buttons; a click in the description section never does. The focus then goes
// to whoever listens to `focusReleased` (the screen), else to the composer itself. Ctrl+Enter
// in the description starts a run when Create could.
//
// Transparent: the screen paints the column's surface (`paintSurface`), whose shadow reaches
// past the column.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int composerWidth = 480;
    static constexpr int maxCharacters = 100;

    // `model` is the caller's and must outlive the composer.
    explicit ContentView(AudioGeneratorViewModel& model, QWidget* parent = nullptr);
    ~ContentView() override;

    AudioGeneratorViewModel& audioGenerator() const { return m_audioGenerator; }
    // The description as typed, without tempo or key.
    const QString& basePromptText() const { return m_basePromptText; }
    bool isPromptFocused() const { return m_isPromptFocused; }
    // Whether the description has more than white space.
    bool isDescriptionPresent() const;
    // A description and at least one part: Create may start a run (when none is running).
    bool isCreateReady() const;

    PromptInputSection* promptSection() const { return m_prompt; }
    TempoSection* tempoSection() const { return m_tempo; }
    KeySection* keySection() const { return m_keys; }
    PartsSection* partsSection() const { return m_parts; }
    // Loop-ready, the seed and what to avoid, under the parts.
    TakeSection* takeSection() const { return m_take; }
    CreateButton* createButton() const { return m_create; }
    // How many variations Create queues (1, 2, 4), beside it.
    CountStepper* variationsStepper() const { return m_variations; }
    TextLabel* describeHint() const { return m_describeHint; }
    // "select at least one part" under Create, while no part is chosen.
    TextLabel* partsHint() const { return m_partsHint; }
    ErrorBox* errorBox() const { return m_error; }
    // The column: the sections over the foot with Create and the error box, which stays in
    // view when the sections scroll.
    ComposerPane* composerColumn() const { return m_composerColumn; }

    // Again: the request of `sound`'s run with a new seed.
    void again(const AudioFile& sound);
    // Adds Again and the seed's entries (copy, use) for `sound` to a card's menu.
    void fillCardMenu(QMenu& menu, const AudioFile& sound);
    // Drops the keyboard focus from whatever control of the composer holds it.
    void releaseFocus();

    // Paints the column's surface (its shadow, gradient and glows) at `column`.
    static void paintSurface(QPainter& painter, const QRectF& column);

signals:
    // A control gave up the keyboard focus: the screen takes it.
    void focusReleased();
    // Create was pressed from the keyboard, or lost the keyboard focus by turning grey: the
    // keyboard user goes on with the list.
    void createFocusLost();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* buildComposerContent();
    QWidget* buildComposerFoot();
    void connectModel();
    void connectTakeSection();

    void releaseDescriptionFocus();
    void descriptionChanged(const QString& text);
    void tempoChanged();
    void keyPressed(MusicalKey key);
    void stemPressed(StemType stem);
    void createPressed();

    void showTake();
    void showReadiness();
    void showError();

    AudioGeneratorViewModel& m_audioGenerator;
    QString m_basePromptText;
    bool m_isPromptFocused = false;

    ComposerPane* m_composerColumn = nullptr;
    PromptInputSection* m_prompt = nullptr;
    TempoSection* m_tempo = nullptr;
    KeySection* m_keys = nullptr;
    PartsSection* m_parts = nullptr;
    TakeSection* m_take = nullptr;
    CreateButton* m_create = nullptr;
    CountStepper* m_variations = nullptr;
    TextLabel* m_describeHint = nullptr;
    TextLabel* m_partsHint = nullptr;
    ErrorBox* m_error = nullptr;
};

} // namespace quorvel
