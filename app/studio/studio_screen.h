#pragma once
// The Studio page: how friends see the user. Three modes on one page: design a drawn person,
// become an animal, or make a picture with an outside image tool and wear it; plus leaving a
// worn picture for a drawn character and a library, on this computer, of earlier pictures that
// can be worn again. Looks are written through AppState::saveProfile, pictures through the
// avatar store; a worn picture set is kept in the library before anything replaces or removes it.

#include "avatars/avatar_library.h"
#include "avatars/avatar_store.h"
#include "studio/avatar_studio.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <df_core/json_limits.h>
#include <df_motion/character/look.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace df {

namespace kit {
class FrameClock;
}

using motion::CharacterLook;

class AppState;
class AvatarImage;
class CharacterDesigner;
class Clock;
class DevicePrefs;
class SettingsCard;
class ThumbTile;

class StudioScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { person, animal, ai };
    using Pictures = AvatarStore::Pictures;

    static constexpr int kMaxWidth = 1100;

    // What the page is made from; everything referred to outlives it.
    struct Parts
    {
        AppState &state;
        AvatarStore &avatars;
        DevicePrefs &device; // whether the drawings move
        kit::FrameClock &frames; // every animation ticks on it
        Clock &clock; // the picture library's times
        QString avatarSpec; // the avatar specification asset, for the AI mode
        QString appData; // the app-data folder; the picture library is kept there
        QImage fox; // what the AI mode shows before a picture is made
    };

    explicit StudioScreen(Parts parts, QWidget *parent = nullptr);
    ~StudioScreen() override;

    // Every character id a look may carry, with the name the animal picker shows.
    static const std::vector<std::pair<QString, QString>> &builtInCharacters();
    // The ids the animal picker offers, in order.
    static const QStringList &animals();
    // The avatar object written for `character` with `traits`: the three keys, the style taken
    // from `current` when it is a whole number, else 0.
    static Json avatarOf(const Json &current, const QString &character, const Json &traits);
    // A whole-number "style" of an avatar object (2 and 2.0 alike), else 0.
    static int styleOf(const Json &avatar);
    // The traits an animal pick keeps: the stored map with every value as text, or the choices
    // of the "human-1" preset when there is none.
    static Json keptTraits(const Json &avatar);
    // The mode a user who never picked one sees.
    static Mode derivedMode(bool wearsPicture, const CharacterLook &look);

    // None without an own profile.
    std::optional<Mode> mode() const;
    void pickMode(Mode mode);
    AvatarLibrary &library() { return _library; }

    QCoro::Task<std::optional<QString>> saveLook(CharacterLook look);
    QCoro::Task<> pickAnimal(QString id);
    // Copies the worn picture set into the library; true when it is kept (or nothing is worn).
    QCoro::Task<bool> keepCurrent();
    // Keeps it, or says why it could not; false then, or when the page has gone meanwhile.
    QCoro::Task<bool> keepOrSay();
    // Keeps, then removes the worn picture; none on success, else the sentence to show.
    QCoro::Task<std::optional<QString>> leavePicture();
    // "Go back to a drawn character": leaves the picture and says so when it could not.
    QCoro::Task<> leavePictureAndSay();
    QCoro::Task<std::optional<QString>> saveStudio(Pictures pictures);
    QCoro::Task<> wearSaved(SavedAvatar entry);

    static QString keepFailedMessage();

    // What tests reach for.
    CharacterDesigner *designer() const { return _designer; }
    AvatarStudio *studio() const { return _studio; }
    const std::vector<std::pair<QString, ThumbTile *>> &animalTiles() const { return _animalTiles; }
    const std::vector<QWidget *> &libraryTiles() const { return _libraryTiles; }
    SettingsCard *libraryCard() const { return _libraryCard; }
    SettingsCard *ownCard() const { return _ownCard; }
    QPushButton *backToDrawn() const { return _backToDrawn; }
    QLabel *note() const { return _note; }
    const std::vector<QPushButton *> &segments() const { return _segments; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::optional<QString> ownId() const;
    bool wearsPicture() const;
    CharacterLook currentLook() const;
    // The look the person designer starts from: the worn one, or the "human-1" preset in the
    // worn style while an animal is worn.
    CharacterLook personLook() const;
    void refresh();
    void showMode(std::optional<Mode> mode);
    QWidget *buildAnimals();
    QWidget *buildAi();
    void refreshAnimals();
    void refreshAi();
    void refreshLibrary();
    void loadLibrary();

    const Parts _parts;
    AvatarLibrary _library;
    std::optional<Mode> _mode; // picked by the user
    std::optional<Mode> _shown; // what the content holds now

    QScrollArea *_scroller = nullptr;
    QVBoxLayout *_content = nullptr;
    QLabel *_note = nullptr;
    std::vector<QPushButton *> _segments;
    QWidget *_body = nullptr;
    CharacterDesigner *_designer = nullptr;
    AvatarStudio *_studio = nullptr;
    std::vector<std::pair<QString, ThumbTile *>> _animalTiles;
    SettingsCard *_ownCard = nullptr;
    AvatarImage *_ownImage = nullptr;
    QPushButton *_backToDrawn = nullptr;
    SettingsCard *_libraryCard = nullptr;
    QWidget *_libraryHost = nullptr;
    std::vector<QWidget *> _libraryTiles;
    QList<SavedAvatar> _tilesOf;
};

} // namespace df
