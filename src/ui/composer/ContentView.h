#pragma once

#include "core/MusicalKey.h"
#include "core/StemType.h"

#include <QString>
#include <QWidget>
#include <memory>

class QMenu;
class QPainter;

namespace quorvel {

class AudioFileListView;
class TakeView;
class AudioGeneratorViewModel;
class AuthenticationViewModel;
class CreateButton;
class GenerationRuns;
class SoundLibraryModel;
class ErrorBox;
class HeaderBar;
class KeySection;
class LibraryHeader;
class ComposerPane;
class PartsSection;
class PromptInputSection;
class TakeSection;
class TempoSection;
class TextLabel;
struct AudioFile;

// The composer screen, shown while a user is signed in: a header bar (logo, title, the
// account group), then the composer column (exactly 480 wide: description, tempo, key,
// parts, the take section, and at its foot, always in view, Create and the error box) beside the
// library column (its header with the count and the list of saved sounds).
//
// The screen owns one composer model for exactly its own life, on the application's shared
// library and runs; it forwards every choice to it and redraws from its state; from the shared
// session it reads the e-mail address, which it hands to the model when it comes into view and on
// every change after that, and it calls sign-out. A click that no control takes drops the
// description editor's keyboard focus, as do the key, part and Create buttons; a click in the
// description section never does.
//
// From the keyboard, Tab visits the description, the tempo slider, the key grid, the parts,
// Create, the library header's controls, the list and Sign Out, in that order; Ctrl+Enter in
// the description starts a run when Create could.
//
// The screen paints the surfaces of its parts in one pass (backdrop, bars with their
// shadows and rules, the column's gradient and glows), so that each shadow falls where it
// belongs; the parts themselves are transparent.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int composerWidth = 480;
    static constexpr int minimumWidth = 920;
    static constexpr int minimumHeight = 680;
    static constexpr int maxCharacters = 100;

    ContentView(AuthenticationViewModel& auth, SoundLibraryModel& library, GenerationRuns& runs,
                QWidget* parent = nullptr);
    ~ContentView() override;

    AudioGeneratorViewModel& audioGenerator() const { return *m_audioGenerator; }
    // The description as typed, without tempo or key.
    const QString& basePromptText() const { return m_basePromptText; }
    bool isPromptFocused() const { return m_isPromptFocused; }
    // Whether the description has more than white space.
    bool isDescriptionPresent() const;
    // A description and at least one part: Create may start a run (when none is running).
    bool isCreateReady() const;

    HeaderBar* headerBar() const { return m_header; }
    PromptInputSection* promptSection() const { return m_prompt; }
    TempoSection* tempoSection() const { return m_tempo; }
    KeySection* keySection() const { return m_keys; }
    PartsSection* partsSection() const { return m_parts; }
    // Loop-ready, the seed and what to avoid, under the parts.
    TakeSection* takeSection() const { return m_take; }
    CreateButton* createButton() const { return m_create; }
    TextLabel* describeHint() const { return m_describeHint; }
    ErrorBox* errorBox() const { return m_error; }
    // The column: the sections over the foot with Create and the error box, which stays in
    // view when the sections scroll.
    ComposerPane* composerColumn() const { return m_composerColumn; }
    QWidget* libraryColumn() const { return m_libraryColumn; }
    LibraryHeader* libraryHeader() const { return m_libraryHeader; }
    AudioFileListView* libraryList() const { return m_list; }
    // The take view open in the library column in place of the list, or null.
    TakeView* takeView() const { return m_takeView; }
    // Opens the take of `sound` in the library column (the list comes back with `closeTake`).
    void openTake(const AudioFile& sound);
    void closeTake();
    // The controls Tab visits, in order (visible and enabled ones only).
    QList<QWidget*> focusOrder() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* buildComposerContent();
    QWidget* buildComposerFoot();
    QWidget* buildLibraryColumn();
    void connectModel();

    void releaseFocus();
    void releaseDescriptionFocus();
    // The Tab stops in order, with `alsoThis` in its place even when it is no stop.
    QList<QWidget*> tabStops(const QWidget* alsoThis) const;
    void descriptionChanged(const QString& text);
    void tempoChanged();
    void keyPressed(MusicalKey key);
    void stemPressed(StemType stem);
    void createPressed();
    void signOutPressed();
    void sessionEmailChanged();

    // The take section: its controls, the model's state they show, and "Again".
    void buildTakeSection(QWidget* content, QLayout* column);
    void connectTakeSection();
    void showTake();
    void againPressed();
    void fillCardMenu(QMenu& menu, const AudioFile& sound);

    void showReadiness();
    void showError();
    void paintComposerSurface(QPainter& painter, const QRectF& column) const;

    AuthenticationViewModel& m_auth;
    std::unique_ptr<AudioGeneratorViewModel> m_audioGenerator;
    QString m_basePromptText;
    bool m_isPromptFocused = false;
    bool m_appeared = false;

    HeaderBar* m_header = nullptr;
    ComposerPane* m_composerColumn = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_libraryColumn = nullptr;
    LibraryHeader* m_libraryHeader = nullptr;
    AudioFileListView* m_list = nullptr;
    TakeView* m_takeView = nullptr;
    PromptInputSection* m_prompt = nullptr;
    TempoSection* m_tempo = nullptr;
    KeySection* m_keys = nullptr;
    PartsSection* m_parts = nullptr;
    TakeSection* m_take = nullptr;
    CreateButton* m_create = nullptr;
    TextLabel* m_describeHint = nullptr;
    ErrorBox* m_error = nullptr;
};

} // namespace quorvel
