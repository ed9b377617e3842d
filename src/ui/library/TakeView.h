#pragma once

#include "core/Take.h"
#include "ui/library/AudioExport.h"

#include <QList>
#include <QPoint>
#include <QWidget>

class QFileDialog;

namespace quorvel {

class FilterChip;
class PeakStore;
class Player;
class TakeLaneView;
class TakeSession;
class TextLabel;

// The take view, in the library column in place of the list: the take's title, tempo, key
// and date; one lane per stem (TakeLaneView); one transport (play or pause, the position and
// length, looping for loop-ready takes); "Export Mix…", and "Drag Mix", which drags the mix out of
// the window as a file. Keys: Space plays or pauses, Up and Down move between the lanes, M
// and S mute and solo the focused lane, Ctrl+E exports the mix, Escape goes back to the
// library. The take and what plays are the player's: the view is its client.
class TakeView : public QWidget {
    Q_OBJECT

public:
    // Shows the take open in `player` (there must be one); the view goes before the take does.
    TakeView(Player& player, PeakStore* peaks, QWidget* parent = nullptr);
    ~TakeView() override;

    TakeSession* session() const { return m_session; }
    const QList<TakeLaneView*>& lanes() const { return m_lanes; }
    FilterChip* playButton() const { return m_play; }
    FilterChip* loopButton() const { return m_loop; }
    FilterChip* exportButton() const { return m_export; }
    FilterChip* backButton() const { return m_back; }
    FilterChip* dragButton() const { return m_drag; }
    // The line under the lanes: loading, failures and the results of exports.
    QString message() const;

    // Opens the save panel for the mix and returns it (nothing, and a message instead, when
    // every lane is silent or the take is not loaded).
    QFileDialog* exportMix();
    // Puts the keyboard focus on the first lane (where the take opens), so that M and S act
    // on a lane that shows it has the focus.
    void focusFirstLane();

signals:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(const Take& take, PeakStore* peaks);
    void showLoaded();
    void showSession();
    void showPosition();
    void showMessage(const QString& text);
    void showExport(const AudioExport::Result& result);
    void dragMix();
    void focusLane(int step);

    Player& m_player;
    TakeSession* m_session;
    FilterChip* m_back = nullptr;
    FilterChip* m_play = nullptr;
    FilterChip* m_loop = nullptr;
    FilterChip* m_export = nullptr;
    TextLabel* m_time = nullptr;
    TextLabel* m_message = nullptr;
    FilterChip* m_drag = nullptr;
    QList<TakeLaneView*> m_lanes;
    QPoint m_pressPosition;
};

} // namespace quorvel
