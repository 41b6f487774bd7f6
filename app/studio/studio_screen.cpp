/*
 * Runs the page on which a user picks how friends see them: a designed person, an animal, or a
 * picture of their own. Changes in the app state, the avatar store, the library or the device
 * settings lead to refresh, which works out the mode, has showMode build the body for it when the
 * mode changed, and then updates that body. User actions run as coroutines that talk to the store,
 * the library and the app state, whose change signals bring the result back to the page. Before a
 * worn picture is removed or replaced, keepCurrent must have put it into the library.
 */
#include "studio/studio_screen.h"

#include "avatars/avatar_image.h"
#include "avatars/avatar_store.h"
#include "desktop/device_prefs.h"
#include "state/app_state.h"
#include "studio/character_designer.h"
#include "studio/character_thumb.h"
#include "studio/studio_style.h"
#include "widgets/flow_layout.h"
#include "widgets/message_area.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <df_core/async.h>
#include <df_core/log.h>
#include <df_motion/character/species.h>
#include <df_picture/picture_reader.h>

namespace df {
namespace {

using namespace Qt::StringLiterals;

// A picture set of the library: its main picture in a white box, and a close button.
class LibraryTile : public QAbstractButton
{
public:
    // Reads and decodes the picture right here, so making a tile costs a file read; refreshLibrary
    // therefore rebuilds tiles only when the list changed. A file that cannot be opened leaves the
    // picture null and the tile shows just its box.
    LibraryTile(const SavedAvatar &entry, QWidget *parent)
        : QAbstractButton(parent)
    {
        const StudioStyle style;
        setFixedSize(style.libraryTile);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Wear this picture again"));
        QFile file(entry.files.value(QStringLiteral("main")));
        if (file.open(QIODevice::ReadOnly))
            _picture = readPicture(file.read(AvatarLibrary::kMaxPictureBytes),
                                   { .formats = PictureFormat::png,
                                     .maxBytes = AvatarLibrary::kMaxPictureBytes })
                           .image;
        close = new QToolButton(this);
        close->setText(QStringLiteral("✕"));
        close->setToolTip(QStringLiteral("Remove from this computer"));
        close->setAccessibleName(QStringLiteral("Remove from this computer"));
        close->setAutoRaise(true);
        close->setFixedSize(22, 22);
        // Works because both fixed sizes are set by now. On a tile 120 wide the button of 22 goes
        // to x = 120 - 22 - 4 = 94.
        close->move(width() - close->width() - 4, 4);
    }

    // Public so that the screen can connect it to the removal; the tile itself does not know the
    // library.
    QToolButton *close = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors colors;
        QPainter canvas(this);
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        canvas.setPen(QPen(colors.lineGrey, 1));
        // Tiles are disabled while the avatar store is busy, and the cream box shows it.
        canvas.setBrush(isEnabled() ? colors.white : colors.cream);
        const int radius = ThemeShapes {}.libraryTileRadius;
        // Half a pixel of inset keeps the 1 pixel pen within the tile.
        canvas.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        if (_picture.isNull())
            return;
        const QRectF room = QRectF(rect()).adjusted(8, 8, -8, -8);
        drawPictureFitted(canvas, _picture, room);
    }

private:
    QImage _picture;
};

QString textOf(const Json &value)
{
    // A string is taken bare, because dump would put quotes around it. Other values become their
    // JSON text: 3 gives "3" and true gives "true".
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

Json traitsJson(const CharacterLook::TraitList &traits)
{
    Json map = Json::object();
    for (const auto &[name, value] : traits)
        map[name.toStdString()] = value.toStdString();
    return map;
}

QString orFallback(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

StudioScreen::StudioScreen(Parts parts, QWidget *parent)
    : QWidget(parent)
    , _parts(std::move(parts))
    , _library(_parts.appData, _parts.clock)
{
    const StudioStyle style;
    const ThemeColors colors;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroller = new QScrollArea(this);
    _scroller->setFrameShape(QFrame::NoFrame);
    _scroller->setWidgetResizable(true);
    _scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(_scroller);
    auto *page = new QWidget(_scroller);
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(
        style.pageMargin, style.pageMargin, style.pageMargin, style.pageMargin);
    auto *column = new QWidget(page);
    // Takes both margins off, so that the column and its margins together stay within kMaxWidth.
    // The stretch added after the column takes the room beyond that.
    column->setMaximumWidth(kMaxWidth - 2 * style.pageMargin);
    pageRow->addWidget(column, 1);
    pageRow->addStretch(0);
    _scroller->setWidget(page);
    _content = new QVBoxLayout(column);
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(14);

    auto *title = new QLabel(QStringLiteral("Studio"), column);
    QFont big = title->font();
    big.setBold(true);
    big.setPixelSize(ThemeType {}.title);
    title->setFont(big);
    _content->addWidget(title);
    _content->addWidget(
        mutedText(QStringLiteral("Choose how your friends see you."), ThemeType {}.text, column));

    auto *segments = new QWidget(column);
    // The segments wrap rather than be cut when the page is narrow.
    auto *segmentRow = new FlowLayout(segments, 4);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    const std::pair<QString, QString> names[] = {
        { QStringLiteral("👤  "), QStringLiteral("Design a person") },
        { QStringLiteral("🐾  "), QStringLiteral("Animal friends") },
        { QStringLiteral("✨  "), QStringLiteral("Make with AI") },
    };
    // The position in the list is cast to Mode, and refresh compares the same number to check a
    // segment. The order of the names must therefore match the values of the enum.
    for (int i = 0; i < 3; ++i) {
        auto *segment = new QPushButton(names[i].first + names[i].second, segments);
        segment->setCheckable(true);
        segment->setProperty("variant", QStringLiteral("chip"));
        segment->setAccessibleName(names[i].second);
        // A checkable button toggles itself when clicked, so a click on the current segment would
        // uncheck it. The refresh inside pickMode sets the check marks again from the mode.
        connect(segment, &QPushButton::clicked, this, [this, i] { pickMode(Mode(i)); });
        segmentRow->addWidget(segment);
        _segments.push_back(segment);
    }
    _content->addWidget(segments);

    _note = new QLabel(QStringLiteral("You are using your own picture right now. Saving a look "
                                      "here switches you back to a drawn character."),
                       column);
    _note->setTextFormat(Qt::PlainText);
    _note->setWordWrap(true);
    QPalette accent = _note->palette();
    accent.setColor(QPalette::WindowText, colors.plum);
    _note->setPalette(accent);
    _content->addWidget(_note);
    // This stretch has to stay the last item, since showMode inserts the body just before it.
    _content->addStretch(1);

    connect(&_parts.state, &AppState::changed, this, &StudioScreen::refresh);
    connect(&_parts.avatars, &AvatarStore::changed, this, &StudioScreen::refresh);
    connect(&_library, &AvatarLibrary::changed, this, &StudioScreen::refresh);
    connect(&_parts.device, &DevicePrefs::changed, this, &StudioScreen::refresh);
    // Only starts the loading. The page is drawn at once by the refresh below, and the library's
    // changed signal refreshes it again later.
    loadLibrary();
    refresh();
}

StudioScreen::~StudioScreen() = default;

const std::vector<std::pair<QString, QString>> &StudioScreen::builtInCharacters()
{
    // Built once on the first call and then shared, so the returned reference stays valid. The
    // species rows follow the twelve fixed entries, and animals() keeps this order for the tiles.
    static const std::vector<std::pair<QString, QString>> table = [] {
        std::vector<std::pair<QString, QString>> list = {
            { u"human-0"_s, u"Curly daydreamer"_s },
            { u"human-1"_s, u"Coffee companion"_s },
            { u"human-2"_s, u"Happy wanderer"_s },
            { u"human-3"_s, u"Moonlight dreamer"_s },
            { u"human-4"_s, u"Gentle storyteller"_s },
            { u"human-5"_s, u"Sunny sidekick"_s },
            { u"fox"_s, u"Little fox"_s },
            { u"cat"_s, u"Cozy cat"_s },
            { u"dragon"_s, u"Pocket dragon"_s },
            { u"bunny"_s, u"Mochi bunny"_s },
            { u"panda"_s, u"Boba panda"_s },
            { u"penguin"_s, u"Pip penguin"_s },
        };
        for (const motion::SpeciesRow &row : motion::speciesTable())
            list.emplace_back(row.id, row.species.name);
        return list;
    }();
    return table;
}

const QStringList &StudioScreen::animals()
{
    static const QStringList ids = [] {
        QStringList list;
        for (const auto &[id, name] : builtInCharacters())
            if (!id.startsWith(QLatin1String("human-")))
                list << id;
        return list;
    }();
    return ids;
}

// Reads the style number leniently and gives 0 for anything unusable. So 2 stays 2 and 3.0 becomes
// 3, while 2.5, the text "2" and a missing entry give 0.
int StudioScreen::styleOf(const Json &avatar)
{
    // The check for the key must come first: indexing a const JSON object with a key it lacks is
    // undefined.
    if (!avatar.is_object() || !avatar.contains("style"))
        return 0;
    const Json &style = avatar["style"];
    if (style.is_number_integer())
        return int(std::clamp<long long>(style.get<long long>(), INT_MIN, INT_MAX));
    // A float counts only when it is a finite whole number within int range, which keeps the cast
    // below defined. Integers out of range are clamped above instead: 5000000000 becomes INT_MAX,
    // but 5e9 gives 0.
    if (style.is_number_float()) {
        const double value = style.get<double>();
        if (std::isfinite(value) && value == std::floor(value) && std::abs(value) <= INT_MAX)
            return int(value);
    }
    return 0;
}

// Gives the traits that pickAnimal stores next to the animal's id, so the profile still holds the
// person's choices while an animal is worn. An empty traits object is kept empty; the choices of
// human-1 step in only when there is no traits object at all.
Json StudioScreen::keptTraits(const Json &avatar)
{
    if (avatar.is_object() && avatar.contains("traits") && avatar["traits"].is_object()) {
        Json kept = Json::object();
        for (const auto &[key, value] : avatar["traits"].items())
            kept[key] = textOf(value).toStdString();
        return kept;
    }
    return traitsJson(CharacterLook(QStringLiteral("human-1")).choices());
}

// Builds a fresh object of exactly these three entries. Of the current avatar only the style
// number is carried over, so neither a new person nor an animal changes the drawing style.
Json StudioScreen::avatarOf(const Json &current, const QString &character, const Json &traits)
{
    Json avatar = Json::object();
    avatar["character"] = character.toStdString();
    avatar["style"] = styleOf(current);
    avatar["traits"] = traits;
    return avatar;
}

StudioScreen::Mode StudioScreen::derivedMode(bool wearsPicture, const CharacterLook &look)
{
    if (wearsPicture)
        return Mode::ai;
    return look.character().startsWith(QLatin1String("human-")) ? Mode::person : Mode::animal;
}

QString StudioScreen::keepFailedMessage()
{
    return QStringLiteral(
        "Could not keep your current picture on this computer. Please try again.");
}

std::optional<QString> StudioScreen::ownId() const
{
    // Without a snapshot there is no id, hence no mode: refresh then hides the segments and
    // showMode removes the body.
    const auto &snapshot = _parts.state.snapshot();
    if (!snapshot)
        return std::nullopt;
    return snapshot->profile.id();
}

bool StudioScreen::wearsPicture() const
{
    const std::optional<QString> id = ownId();
    return id && _parts.avatars.hasMain(*id);
}

CharacterLook StudioScreen::currentLook() const
{
    const auto &snapshot = _parts.state.snapshot();
    return snapshot ? CharacterLook::fromAvatar(snapshot->profile.avatar())
                    : CharacterLook(CharacterLook::fallbackId());
}

CharacterLook StudioScreen::personLook() const
{
    const CharacterLook look = currentLook();
    // While an animal is worn, the designer starts from human-1 in the current style, as it can
    // only edit a person.
    return look.isHuman() ? look : CharacterLook(QStringLiteral("human-1"), look.style());
}

std::optional<StudioScreen::Mode> StudioScreen::mode() const
{
    if (!ownId())
        return std::nullopt;
    // A segment picked by the user wins from then on. Until one is picked the mode follows the
    // profile, so putting on a picture can move the page to the AI mode by itself.
    return _mode ? *_mode : derivedMode(wearsPicture(), currentLook());
}

void StudioScreen::pickMode(Mode mode)
{
    _mode = mode;
    refresh();
}

void StudioScreen::loadLibrary()
{
    if (const std::optional<QString> id = ownId())
        detach(_library.load(*id), QStringLiteral("loading the avatar library"));
}

void StudioScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored. Only a show from within the app, like opening this page, reloads the library.
    if (!event->spontaneous())
        loadLibrary();
}

void StudioScreen::refresh()
{
    const std::optional<Mode> now = mode();
    for (int i = 0; i < int(_segments.size()); ++i)
        _segments[size_t(i)]->setChecked(now && int(*now) == i);
    for (QPushButton *segment : _segments)
        segment->setVisible(now.has_value());
    // The hint that saving switches back to a drawn character matters only on the two drawn pages,
    // and only while a picture is worn.
    _note->setVisible(now && *now != Mode::ai && wearsPicture());
    // Must come before the switch, which uses the designer, tiles and cards that this call
    // creates.
    showMode(now);
    if (!now)
        return;
    switch (*now) {
    case Mode::person: {
        // Runs on every refresh in this mode, so a look saved elsewhere reaches the designer; the
        // designer itself holds on to unsaved edits.
        _designer->setStartingLook(personLook());
        _designer->setReduced(_parts.device.settings().reducesMotion());
        break;
    }
    case Mode::animal:
        refreshAnimals();
        break;
    case Mode::ai:
        refreshAi();
        break;
    }
}

void StudioScreen::showMode(std::optional<Mode> mode)
{
    // An unchanged mode keeps the existing body. Without this, any state change would throw away
    // the edits in the designer.
    if (mode == _shown)
        return;
    _shown = mode;
    // Deletes the child widgets too, so the pointers and tile lists below, which point into the
    // old body, have to be reset with it.
    delete _body;
    _body = nullptr;
    _designer = nullptr;
    _studio = nullptr;
    _animalTiles.clear();
    _ownCard = nullptr;
    _ownImage = nullptr;
    _backToDrawn = nullptr;
    _libraryCard = nullptr;
    _libraryHost = nullptr;
    _libraryTiles.clear();
    // The list must be forgotten along with the tiles. If it still equalled the library's entries,
    // refreshLibrary would see no change and leave the new host empty.
    _tilesOf.clear();
    if (!mode)
        return;
    switch (*mode) {
    case Mode::person: {
        _designer = new CharacterDesigner(
            personLook(),
            [this](CharacterLook next) { return saveLook(std::move(next)); },
            _parts.device.settings().reducesMotion(),
            _parts.frames);
        _body = _designer;
        break;
    }
    case Mode::animal:
        _body = buildAnimals();
        break;
    case Mode::ai:
        _body = buildAi();
        break;
    }
    // With no body the layout holds the title, the subtitle, the segments, the note and the
    // stretch, five items, so the body goes in at index 4, ahead of the stretch.
    _content->insertWidget(_content->count() - 1, _body);
}

QWidget *StudioScreen::buildAnimals()
{
    const StudioStyle style;
    auto *card = new SettingsCard(
        QStringLiteral("Pick an animal friend"),
        QStringLiteral("Tap one to become it. You can come back and design a person any time."),
        nullptr);
    auto *tiles = new QWidget(card);
    auto *flow = new FlowLayout(tiles, style.tileGap);
    flow->setContentsMargins(0, 0, 0, 0);
    const int styleNumber = currentLook().style();
    ThumbTile::Look look;
    look.radius = 16;
    look.padding = 8;
    look.labelPixels = 12;
    look.fillOpacity = 0.5;
    look.rest = ThemeColors {}.white;
    look.restOpacity = 1;
    QMap<QString, QString> names;
    for (const auto &[id, name] : builtInCharacters())
        names.insert(id, name);
    for (const QString &id : animals()) {
        // Made without a parent; the tile takes it over in its constructor.
        auto *thumb = new CharacterThumb(CharacterLook(id, styleNumber), ThumbFocus::full);
        auto *tile
            = new ThumbTile(style.animalTile, thumb, names.value(id), _parts.frames, tiles, look);
        tile->setToolTip(names.value(id));
        tile->setAccessibleName(names.value(id));
        // The id is copied into the handler, since the loop variable is only a reference. Which
        // tile is selected is left to refreshAnimals, which refresh calls right after building.
        connect(tile, &ThumbTile::clicked, this, [this, id] {
            detach(pickAnimal(id), QStringLiteral("picking an animal"));
        });
        flow->addWidget(tile);
        _animalTiles.emplace_back(id, tile);
    }
    card->body()->addWidget(tiles);
    return card;
}

void StudioScreen::refreshAnimals()
{
    const CharacterLook look = currentLook();
    const bool picture = wearsPicture();
    for (auto &[id, tile] : _animalTiles) {
        // Needed in case the style number changed; setThumb drops its image only if the picture
        // would differ.
        tile->thumb()->setThumb(CharacterLook(id, look.style()), ThumbFocus::full);
        // While a picture is worn no animal is marked, even though the profile may still name one.
        tile->setSelected(!picture && look.character() == id);
    }
}

QWidget *StudioScreen::buildAi()
{
    const StudioStyle style;
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    _ownCard = new SettingsCard(QStringLiteral("Your own picture"),
                                QStringLiteral("This is how you look to your friends right now."),
                                box);
    auto *ownRow = new QHBoxLayout;
    ownRow->setSpacing(style.ownGap);
    // The snapshot can be read without a check: showMode gets a mode only when ownId found a
    // snapshot, and this runs in the same call.
    _ownImage = new AvatarImage(_parts.state.snapshot()->profile, style.ownPicture, _ownCard);
    _ownImage->setFixedSize(style.ownPicture, style.ownPicture);
    ownRow->addWidget(_ownImage);
    _backToDrawn = new QPushButton(QStringLiteral("Go back to a drawn character"), _ownCard);
    _backToDrawn->setProperty("variant", QStringLiteral("outlined"));
    connect(_backToDrawn, &QPushButton::clicked, this, [this] {
        detach(leavePictureAndSay(), QStringLiteral("going back to a drawn character"));
    });
    ownRow->addWidget(_backToDrawn);
    ownRow->addStretch(1);
    _ownCard->body()->addLayout(ownRow);
    column->addWidget(_ownCard);

    _libraryCard = new SettingsCard(QStringLiteral("Your AI avatars"),
                                    QStringLiteral("Kept on this computer. Tap one to wear it "
                                                   "again."),
                                    box);
    _libraryHost = new QWidget(_libraryCard);
    auto *flow = new FlowLayout(_libraryHost, style.tileGap);
    flow->setContentsMargins(0, 0, 0, 0);
    _libraryCard->body()->addWidget(_libraryHost);
    column->addWidget(_libraryCard);

    _studio = new AvatarStudio(
        _parts.avatarSpec.toUtf8(),
        [this](Pictures pictures) { return saveStudio(std::move(pictures)); },
        _parts.fox,
        _parts.frames,
        box);
    column->addWidget(_studio);
    return box;
}

void StudioScreen::refreshAi()
{
    const bool picture = wearsPicture();
    _ownCard->setVisible(picture);
    if (_ownImage->profile() != _parts.state.snapshot()->profile)
        _ownImage->setProfile(_parts.state.snapshot()->profile);
    refreshLibrary();
}

void StudioScreen::refreshLibrary()
{
    // The library may still hold another user's entries, for example before loading has finished.
    // Those are treated as an empty list, which also hides the card.
    const bool ownLibrary = _library.userId() == ownId();
    const QList<SavedAvatar> entries = ownLibrary ? _library.avatars() : QList<SavedAvatar>();
    _libraryCard->setVisible(!entries.isEmpty());
    if (entries != _tilesOf) {
        for (QWidget *tile : _libraryTiles)
            delete tile;
        _libraryTiles.clear();
        _tilesOf = entries;
        for (const SavedAvatar &entry : entries) {
            auto *tile = new LibraryTile(entry, _libraryHost);
            // The handlers keep their own copy of the entry, because the list they come from is a
            // local that ends with this function.
            connect(tile, &LibraryTile::clicked, this, [this, entry] {
                detach(wearSaved(entry), QStringLiteral("wearing a saved avatar"));
            });
            connect(tile->close, &QToolButton::clicked, this, [this, entry] {
                detach(_library.remove(entry), QStringLiteral("removing a saved avatar"));
            });
            _libraryHost->layout()->addWidget(tile);
            _libraryTiles.push_back(tile);
        }
    }
    // Done on every refresh, not just after a rebuild, since the store can become busy or idle
    // while the list stays the same. A disabled tile disables its close button too.
    for (QWidget *tile : _libraryTiles)
        tile->setEnabled(!_parts.avatars.busy());
}

// Copies the worn picture into the library so that it can be worn again. True means there was
// nothing to keep or the copy was made; on false the callers stop before they remove or replace
// the picture.
QCoro::Task<bool> StudioScreen::keepCurrent()
{
    const std::optional<QString> id = ownId();
    if (!id || !_parts.avatars.hasMain(*id))
        co_return true;
    // A local of the coroutine lives on across the waits below, so the lambdas can capture it by
    // reference.
    const QString userId = *id;
    AvatarStore &avatars = _parts.avatars;
    const std::optional<Pictures> pictures
        = co_await whileAlive(this, [&avatars, &userId] { return avatars.picturesOf(userId); });
    if (!pictures)
        co_return false;
    const bool hasMain = std::any_of(pictures->cbegin(), pictures->cend(), [](const auto &p) {
        return p.first == AvatarStore::kMain;
    });
    // The fetched set may lack the main picture. That counts as a failure, since going on would
    // lose the picture the user wears.
    if (!hasMain) {
        logLine(QStringLiteral("The worn picture could not be fetched to keep it"));
        co_return false;
    }
    try {
        const Pictures set = *pictures;
        const bool added = co_await whileAlive(
            this, [this, &userId, &set] { return _library.add(userId, set); });
        // The library reports a failed write by throwing, which the handler below turns into a
        // logged false.
        co_return added;
    } catch (const LibraryError &e) {
        logLine(QStringLiteral("The worn picture could not be kept: %1")
                    .arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

// Serves pickAnimal and wearSaved, which have no result to carry an error, so the sentence is
// shown here. Their callers need only stop on false. An empty result from whileAlive also gives
// false, but without a message.
QCoro::Task<bool> StudioScreen::keepOrSay()
{
    const std::optional<bool> kept = co_await whileAlive(this, [this] { return keepCurrent(); });
    if (!kept)
        co_return false;
    if (!*kept)
        say(this, keepFailedMessage());
    co_return *kept;
}

// Returns none when the picture is gone, else the sentence to show. The order matters: the picture
// is removed only after keepCurrent has succeeded.
QCoro::Task<std::optional<QString>> StudioScreen::leavePicture()
{
    const bool kept = co_await keepCurrent();
    if (!kept)
        co_return keepFailedMessage();
    AvatarStore &avatars = _parts.avatars;
    const std::optional<bool> removed
        = co_await whileAlive(this, [&avatars] { return avatars.removeMine(); });
    if (!removed)
        co_return QStringLiteral("Could not switch away from your picture.");
    // The store's own error text is preferred, and the general sentence is used when that text is
    // empty.
    if (!*removed)
        co_return orFallback(avatars.error(),
                             QStringLiteral("Could not switch away from your picture."));
    co_return std::nullopt;
}

QCoro::Task<> StudioScreen::leavePictureAndSay()
{
    const std::optional<std::optional<QString>> failure
        = co_await whileAlive(this, [this] { return leavePicture(); });
    // The outer optional is empty when whileAlive gave no result, the inner one when leaving
    // succeeded. Only when both are filled is there a sentence to show.
    if (failure && *failure)
        say(this, **failure);
}

// The designer's save callback: none means saved, else the sentence the designer shows. A worn
// picture is left first, and if that fails the look is not saved, so the profile stays as it was.
QCoro::Task<std::optional<QString>> StudioScreen::saveLook(CharacterLook look)
{
    if (wearsPicture()) {
        const std::optional<QString> left = co_await leavePicture();
        if (left)
            co_return left;
    }
    // Read after the wait, because the profile may have changed while the picture was being
    // removed.
    const auto &snapshot = _parts.state.snapshot();
    if (!snapshot)
        co_return QStringLiteral("Could not save your look.");
    Json changes = Json::object();
    changes["avatar"]
        = avatarOf(snapshot->profile.avatar(), look.character(), traitsJson(look.choices()));
    AppState &state = _parts.state;
    const std::optional<bool> saved
        = co_await whileAlive(this, [&state, &changes] { return state.saveProfile(changes); });
    if (saved && *saved)
        co_return std::nullopt;
    // Reached both when the save failed and when there was no result at all.
    co_return orFallback(state.error(), QStringLiteral("Could not save your look."));
}

QCoro::Task<> StudioScreen::pickAnimal(QString id)
{
    // Unlike saveLook, this goes on to save the animal when the removal fails. It stops only if
    // the picture could not be kept or the wait gave no result.
    if (wearsPicture()) {
        const bool kept = co_await keepOrSay();
        if (!kept)
            co_return;
        AvatarStore &avatars = _parts.avatars;
        const std::optional<bool> removed
            = co_await whileAlive(this, [&avatars] { return avatars.removeMine(); });
        if (!removed)
            co_return;
        // The animal is saved all the same; the user hears why the picture stays.
        if (!*removed)
            say(this,
                orFallback(avatars.error(),
                           QStringLiteral("Could not switch away from your picture.")));
    }
    const auto &snapshot = _parts.state.snapshot();
    if (!snapshot)
        co_return;
    // A copy, so that the style and traits used below come from one state of the profile.
    const Json current = snapshot->profile.avatar();
    Json changes = Json::object();
    changes["avatar"] = avatarOf(current, id, keptTraits(current));
    AppState &state = _parts.state;
    const std::optional<bool> saved
        = co_await whileAlive(this, [&state, &changes] { return state.saveProfile(changes); });
    if (saved && !*saved)
        say(this, orFallback(state.error(), QStringLiteral("Could not change your character.")));
}

// Keeps the old picture, uploads the new one, then adds the new one to the library. The old one
// has to be kept first because the upload replaces it.
QCoro::Task<std::optional<QString>> StudioScreen::saveStudio(Pictures pictures)
{
    const bool kept = co_await keepCurrent();
    if (!kept)
        co_return keepFailedMessage();
    AvatarStore &avatars = _parts.avatars;
    const std::optional<bool> uploaded
        = co_await whileAlive(this, [&avatars, &pictures] { return avatars.upload(pictures); });
    if (!uploaded || !*uploaded)
        co_return orFallback(avatars.error(), QStringLiteral("Could not save your avatar."));
    // Asked for after the upload, so the copy goes to the user signed in at that point; without
    // one, the library step is skipped.
    const std::optional<QString> id = ownId();
    if (id) {
        const QString userId = *id;
        try {
            co_await whileAlive(
                this, [this, &userId, &pictures] { return _library.add(userId, pictures); });
        } catch (const LibraryError &e) {
            // The picture is worn; only the copy on this computer is missing.
            logLine(QStringLiteral("A new picture could not be kept on this computer: %1")
                        .arg(QString::fromUtf8(e.what())));
        }
    }
    // Also reached when the library copy failed: the upload decides whether the save counts as
    // done.
    co_return std::nullopt;
}

// Takes the entry by value. Keeping the current picture can change the library, after which
// refreshLibrary deletes the tile whose handler started this, along with that handler's copy.
QCoro::Task<> StudioScreen::wearSaved(SavedAvatar entry)
{
    const bool kept = co_await keepOrSay();
    if (!kept)
        co_return;
    std::optional<Pictures> pictures;
    try {
        // The saved set is read in full before anything is uploaded, so an entry that cannot be
        // read leaves the current picture worn.
        const std::optional<Pictures> read
            = co_await whileAlive(this, [this, &entry] { return _library.read(entry); });
        if (!read)
            co_return;
        pictures = read;
    } catch (const LibraryError &e) {
        logLine(QStringLiteral("A saved avatar could not be read: %1")
                    .arg(QString::fromUtf8(e.what())));
        say(this, QStringLiteral("Could not switch to that avatar."));
        co_return;
    }
    AvatarStore &avatars = _parts.avatars;
    const Pictures set = *pictures;
    const std::optional<bool> uploaded
        = co_await whileAlive(this, [&avatars, &set] { return avatars.upload(set); });
    // Success needs no message, since the store's changed signal refreshes the page; an empty
    // result stays silent too.
    if (uploaded && !*uploaded)
        say(this, orFallback(avatars.error(), QStringLiteral("Could not switch to that avatar.")));
}

} // namespace df
