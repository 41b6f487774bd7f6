#pragma once
// Builds a drawn person trait by trait: a live preview with a few gestures to try, the 19
// traits in five tabs (each choice a thumbnail of the look wearing it, or a colour swatch),
// "Surprise me", undo, back to the saved look, a start from a preset, and saving through the
// page's callback. The designer changes the character id only through a preset and never the
// drawing style.

#include "studio/character_thumb.h"

#include <QStringList>
#include <QWidget>
#include <df_motion/character/look.h>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace df::kit {
class FrameClock;
}
namespace df::motion {
class DrawnCharacter;
}

namespace df {

class CharacterDesigner : public QWidget
{
    Q_OBJECT
public:
    // Saves a look; none when saved, else the sentence to show.
    using SaveLook = std::function<QCoro::Task<std::optional<QString>>(CharacterLook)>;
    // A number drawn uniformly in [0, 1).
    using Uniform = std::function<double()>;

    struct Group
    {
        QString label;
        QString icon;
        QStringList keys;
    };
    struct Gesture
    {
        QString id;
        QString title;
        QString emoji;
    };

    static constexpr int kHistoryLimit = 40;
    static constexpr int kPresets = 6;
    static constexpr int kSideBySideAbove = 820;

    CharacterDesigner(CharacterLook look,
                      SaveLook onSave,
                      bool reduced,
                      kit::FrameClock &frames,
                      QWidget *parent = nullptr,
                      Uniform uniform = {});
    ~CharacterDesigner() override;

    static const std::vector<Group> &groups();
    static const std::vector<Gesture> &gestures();
    // The trait's label, or the key itself.
    static QString label(const QString &key);
    // The value as the designer shows it.
    static QString shown(const QString &value);
    // The focus of a trait's thumbnails.
    static ThumbFocus focusOf(const QString &key);
    // Whether a trait's choices are colour swatches.
    static bool swatches(const QString &key);
    static bool _same(const CharacterLook &a, const CharacterLook &b);
    // A drawn person in the few words a person would say of them: "Woman with long curly brown
    // hair and glasses". A start tile is named so.
    static QString describe(const CharacterLook &look);
    // The human preset of a start tile: "human-0" to "human-5".
    static QString presetId(int index);

    // The update step: a new starting look from the page, taken over unless there are edits.
    void setStartingLook(const CharacterLook &look);
    void setReduced(bool reduced);

    const CharacterLook &look() const { return _look; }
    const CharacterLook &saved() const { return _saved; }
    bool dirty() const { return !_same(_look, _saved); }
    int historySize() const { return int(_history.size()); }
    const std::optional<QString> &error() const { return _error; }
    const QString &gesture() const { return _gesture; }
    int plays() const { return _plays; }
    bool saving() const { return _saving; }
    int openGroup() const { return _group; }
    bool sideBySide() const;

    void _choose(const QString &key, const QString &value);
    void _set(const CharacterLook &next);
    void _undo();
    void _surprise();
    void _play(const QString &gesture);
    QCoro::Task<> _save();
    void openTab(int group);

    // What tests reach for.
    motion::DrawnCharacter *preview() const { return _character; }
    QPushButton *saveButton() const { return _saveButton; }
    QToolButton *undoButton() const { return _undoButton; }
    QToolButton *restartButton() const { return _restartButton; }
    QPushButton *surpriseButton() const { return _surpriseButton; }
    QLabel *note() const { return _note; }
    const std::vector<ThumbTile *> &presetTiles() const { return _presets; }
    // The open tab's entries of a trait: tiles or swatches, in the choices' order.
    std::vector<ThumbTile *> tilesOf(const QString &key) const;
    std::vector<Swatch *> swatchesOf(const QString &key) const;
    QLabel *valueLabel(const QString &key) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Section
    {
        QString key;
        QLabel *value = nullptr;
        std::vector<std::pair<QString, ThumbTile *>> tiles;
        std::vector<std::pair<QString, Swatch *>> swatches;
    };

    QWidget *buildPreview();
    QWidget *buildChoices();
    void buildSections();
    Section buildSection(const QString &key, QWidget *parent);
    void refresh();
    void place();
    QString pick(const QString &key, double none);

    SaveLook _onSave;
    Uniform _uniform;
    kit::FrameClock &_frames;
    bool _reduced;
    CharacterLook _look;
    CharacterLook _saved;
    CharacterLook _start;
    std::vector<CharacterLook> _history;
    int _group = 0;
    QString _gesture = QStringLiteral("idle");
    int _plays = 0;
    bool _saving = false;
    std::optional<QString> _error;

    QBoxLayout *_panels = nullptr;
    QWidget *_previewPanel = nullptr;
    motion::DrawnCharacter *_character = nullptr;
    QPushButton *_surpriseButton = nullptr;
    QToolButton *_undoButton = nullptr;
    QToolButton *_restartButton = nullptr;
    QPushButton *_saveButton = nullptr;
    QLabel *_note = nullptr;
    std::vector<ThumbTile *> _presets;
    std::vector<QPushButton *> _tabs;
    QWidget *_sectionsHost = nullptr;
    std::vector<Section> _sections;
};

} // namespace df
