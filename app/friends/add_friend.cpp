/*
 * Builds the dialog for adding a friend and the smaller one for changing the user's own ID.
 * AppState holds the handle, the busy flag and the last error, and refresh() reads them again
 * whenever the state reports a change. Typed text goes from typed() through a pause timer to
 * search(), whose answer becomes _results, and showResults() builds the rows from that. Both ways
 * of adding end in AppState::addFriend. The panel's coroutines wait under whileAlive and stop if
 * the panel did not outlast the wait.
 */
#include "add_friend.h"

#include "avatars/avatar_image.h"
#include "state/app_state.h"
#include "widgets/chat_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_result.h"
#include "widgets/drawn_icon.h"
#include "widgets/glyphs.h"
#include "widgets/message_area.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"
#include "widgets/wait_ring.h"

#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <df_api/backend_config.h>
#include <df_core/async.h>

namespace df {
namespace {

// Sizes in pixels and the colours shared by the panel and both dialogs. Each function that needs
// them makes its own default instance, so a changed default reaches them all.
struct PanelStyle
{
    ThemeColors colors;
    int widest = 440;
    int tallest = 600;
    int inset = 24; // between the dialog and the window's edges
    int padding = 20;
    int spacing = 12;
    int cardPadding = 14;
    int titlePixels = ThemeType {}.addFriendTitle;
    int captionPixels = ThemeType {}.small;
    int linkPixels = ThemeType {}.addFriendLink;
    int handlePixels = ThemeType {}.addFriendHandle;
    int linePixels = ThemeType {}.addFriendLine;
    int rowTitlePixels = ThemeType {}.addFriendRowTitle;
    int avatar = 44;
    int rowGap = 10;
    int icon = 18;
    int ring = 16;
    qreal ringStroke = 2;
};

// Changes the weight on a copy of the label's font, which keeps its size and family. Returning the
// same label lets calls nest around plainText.
QLabel *weighted(QLabel *label, QFont::Weight weight)
{
    QFont font = label->font();
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QLabel *muted(QLabel *label)
{
    label->setProperty("variant", QStringLiteral("muted"));
    return label;
}

// The button has no text, so the tip also serves as the name a screen reader reads.
QToolButton *iconButton(const QIcon &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QIcon linkIcon(const QColor &colour, int side)
{
    return drawnIcon(
        [](QPainter &p) {
            // Arc angles count in sixteenths of a degree, anticlockwise from three o'clock. This
            // one starts at the top and runs 180 degrees through the left side to the bottom. Its
            // box spans x 2.5 to 12.5, so both ends lie at x 7.5, where the two straight lines
            // take over.
            p.drawArc(QRectF(2.5, 7.5, 10, 9), 90 * 16, 180 * 16);
            p.drawLine(QPointF(7.5, 7.5), QPointF(10, 7.5));
            p.drawLine(QPointF(7.5, 16.5), QPointF(10, 16.5));
            // The mirror image: from the bottom through the right side to the top. The box spans x
            // 11.5 to 21.5, so the ends lie at x 16.5, where the lines below stop.
            p.drawArc(QRectF(11.5, 7.5, 10, 9), -90 * 16, 180 * 16);
            p.drawLine(QPointF(14, 7.5), QPointF(16.5, 7.5));
            p.drawLine(QPointF(14, 16.5), QPointF(16.5, 16.5));
            p.drawLine(QPointF(8, 12), QPointF(16, 12));
        },
        colour,
        side,
        2);
}

QIcon pencilIcon(const QColor &colour, int side)
{
    return drawnIcon(
        [](QPainter &p) {
            p.drawPolygon(QPolygonF({ QPointF(4, 20),
                                      QPointF(5, 15.5),
                                      QPointF(16, 4.5),
                                      QPointF(19.5, 8),
                                      QPointF(8.5, 19) }));
            p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
        },
        colour,
        side,
        1.8);
}

QIcon searchIcon(const QColor &colour, int side)
{
    return drawnIcon(
        [](QPainter &p) {
            p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
            p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
        },
        colour,
        side,
        2);
}

// The text searched for: trimmed, its first "@" gone (as the state sends it).
QString queryOf(const QString &typed)
{
    // Trimming comes first, so " @mia " gives "mia". Only one "@" goes: "@@mia" gives "@mia", and
    // a space right after the "@" stays.
    QString query = typed.trimmed();
    if (const qsizetype at = query.indexOf(QLatin1Char('@')); at >= 0)
        query.remove(at, 1);
    return query;
}

// The person behind a result, to draw: its id, name and avatar as far as they can be read.
api::Profile personOf(const api::PersonResult &result)
{
    Json object = { { "id", result.id().toStdString() } };
    const QString name = result.name();
    if (!name.isEmpty())
        object["name"] = name.toStdString();
    if (!result.avatar().empty())
        object["avatar"] = result.avatar();
    // The object is moved into the attempt, so the fallback builds a new one from the id alone;
    // the name is dropped together with the avatar.
    try {
        return api::Profile(std::make_shared<Json>(std::move(object)));
    } catch (const api::ReplyReadError &) {
        // An avatar the views cannot read: the default character stands in.
        return api::Profile(std::make_shared<Json>(Json { { "id", result.id().toStdString() } }));
    }
}

// The text at the end of a row, empty when the row should offer an Add button. The status in the
// result wins over `added`: someone added here whom a later search reports as "requested" reads
// "Requested", not "Sent ✓".
QString endOf(const api::PersonResult &result, bool added)
{
    const QString status = result.status();
    if (status == QLatin1String("friend"))
        return QStringLiteral("Friends");
    if (status == QLatin1String("requested"))
        return QStringLiteral("Requested");
    return added ? QStringLiteral("Sent ✓") : QString();
}

// Saves the typed handle; the dialog closes when it is taken and shows the relay's answer when not.
QCoro::Task<> saveHandle(AppState &state,
                         QString typed,
                         QPointer<AlertDialog> dialog,
                         QLabel *problem,
                         QPushButton *save)
{
    // The dialog draws an "@" in front of the field, so one typed as well is taken out: "@mia" is
    // saved as "mia".
    if (const qsizetype at = typed.indexOf(QLatin1Char('@')); at >= 0)
        typed.remove(at, 1);
    const std::optional<QString> refused = co_await state.setHandle(typed);
    // The dialog can close during the wait, and the problem label is its child. The QPointer is
    // therefore checked before any of the raw pointers is used.
    if (!dialog)
        co_return;
    // The button was disabled when the save began; a refused handle can now be corrected and sent
    // again.
    save->setEnabled(true);
    if (!refused) {
        dialog->accept();
        co_return;
    }
    problem->setText(*refused);
    problem->show();
}

} // namespace

QString siteAddress(const QString &siteHost)
{
    // A local build's site is the stand-in on this machine, which speaks plain http.
    QUrl authority;
    // QUrl splits off a port, so "localhost:8080" is tested as "localhost". The returned address
    // keeps the port, because it is built from siteHost itself.
    authority.setAuthority(siteHost);
    const bool local = api::BackendConfig::isLoopbackHost(authority.host());
    return (local ? QStringLiteral("http://") : QStringLiteral("https://")) + siteHost;
}

// Takes the handle without its "@": "mia" ends the link with "/?add=mia".
QString friendLink(const QString &siteHost, const QString &handle)
{
    return siteAddress(siteHost) + QStringLiteral("/?add=") + handle;
}

AddFriendPanel::AddFriendPanel(AppState &state,
                               Clock &clock,
                               kit::FrameClock &frames,
                               QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _pause(clock.createTimer())
{
    const PanelStyle style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(style.padding, style.padding, style.padding, style.padding);
    column->setSpacing(style.spacing);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(
        weighted(plainText(QStringLiteral("Add a friend"), style.titlePixels, this), QFont::Bold),
        1);
    QToolButton *close
        = iconButton(chatIcon(ChatGlyph::cross, style.colors.ink), QStringLiteral("Close"), this);
    // The panel does not close anything itself; showAddFriend connects this signal to the dialog's
    // reject().
    connect(close, &QToolButton::clicked, this, &AddFriendPanel::closeRequested);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    column->addWidget(buildLinkCard());
    column->addWidget(buildHandleCard());
    column->addWidget(buildSearchField(frames));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _rows = new QWidget(scroll);
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(style.rowGap);
    _empty = muted(plainText(QString(), style.linePixels, _rows));
    // The empty line and the stretch after it are the two fixed items at the end of this layout.
    // showResults() counts on exactly these two, so another permanent item would change its loop.
    _rowsLayout->addWidget(_empty);
    _rowsLayout->addStretch(1);
    scroll->setWidget(_rows);
    column->addWidget(scroll, 1);

    _messageLine = plainText(QString(), style.linePixels, this);
    _messageLine->setProperty("variant", QStringLiteral("errorLine"));
    _messageLine->hide();
    column->addWidget(_messageLine);

    auto *divider = new QFrame(this);
    divider->setProperty("variant", QStringLiteral("divider"));
    column->addWidget(divider);
    column->addWidget(buildOtherRow());

    // The search takes the text saved by the latest typed() call, which restarts this timer on
    // each edit.
    connect(_pause.get(), &Timer::timeout, this, [this] {
        detach(search(_pending), QStringLiteral("searching people"));
    });
    connect(&_state, &AppState::changed, this, &AddFriendPanel::refresh);
    // Both calls reach into widgets made by the build functions and the code above, so they can
    // run only once all of those exist.
    refresh();
    showResults();
    _search->setFocus();
    // Until the handle is known, refresh() shows "…" in both cards and keeps their buttons
    // disabled.
    if (!_state.handle())
        detach(_state.loadHandle(), QStringLiteral("loading the Dovel ID"));
}

AddFriendPanel::~AddFriendPanel() = default;

// The link label starts empty; refresh() fills it in, as it does the handle in the next card.
QWidget *AddFriendPanel::buildLinkCard()
{
    const PanelStyle style;
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("friendLinkCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(
        style.cardPadding, style.cardPadding, style.cardPadding, style.cardPadding);
    column->addWidget(
        muted(plainText(QStringLiteral("Your friend link"), style.captionPixels, card)));
    _link = weighted(plainText(QString(), style.linkPixels, card), QFont::DemiBold);
    _link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_link);
    _copyLink = new QPushButton(
        linkIcon(style.colors.onPlum, style.icon), QStringLiteral("Copy link"), card);
    _copyLink->setAccessibleName(QStringLiteral("Copy link"));
    _copyLink->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // could then click one. With this off, Enter in the search field copies nothing.
    _copyLink->setAutoDefault(false);
    connect(_copyLink, &QPushButton::clicked, this, &AddFriendPanel::copyLink);
    column->addWidget(_copyLink, 0, Qt::AlignLeft);
    return card;
}

QWidget *AddFriendPanel::buildHandleCard()
{
    const PanelStyle style;
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("handleCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(
        style.cardPadding, style.cardPadding, style.cardPadding, style.cardPadding);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(muted(plainText(QStringLiteral("Your Dovel ID"), style.captionPixels, card)));
    _handle = weighted(plainText(QString(), style.handlePixels, card), QFont::Bold);
    text->addWidget(_handle);
    row->addLayout(text, 1);
    _copyHandle = iconButton(
        glyphIcon(Glyph::copy, style.colors.plum, style.icon), QStringLiteral("Copy"), card);
    connect(_copyHandle, &QToolButton::clicked, this, &AddFriendPanel::copyHandle);
    row->addWidget(_copyHandle);
    _change = iconButton(pencilIcon(style.colors.plum, style.icon), QStringLiteral("Change"), card);
    // Goes through editHandle() rather than opening the dialog directly, so the cards are brought
    // up to date afterwards.
    connect(_change, &QToolButton::clicked, this, [this] {
        detach(editHandle(), QStringLiteral("changing the Dovel ID"));
    });
    row->addWidget(_change);
    return card;
}

QWidget *AddFriendPanel::buildSearchField(kit::FrameClock &frames)
{
    const PanelStyle style;
    _search = new QLineEdit(this);
    _search->setPlaceholderText(QStringLiteral("Search your friend's Dovel ID"));
    _search->setAccessibleName(_search->placeholderText());
    // The icon is a button of its own to a screen reader; its text is what it reads.
    _search->addAction(searchIcon(style.colors.muted, style.icon), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    // This layout lies inside the line edit itself: the stretch pushes the ring to the right end,
    // cardPadding away from the edge.
    auto *inside = new QHBoxLayout(_search);
    inside->setContentsMargins(0, 0, style.cardPadding, 0);
    inside->addStretch(1);
    _ring = new WaitRing({ style.ring, style.ringStroke, style.colors.plum }, frames, _search);
    _ring->hide();
    inside->addWidget(_ring);
    connect(_search, &QLineEdit::textChanged, this, &AddFriendPanel::typed);
    return _search;
}

QWidget *AddFriendPanel::buildOtherRow()
{
    const PanelStyle style;
    auto *holder = new QWidget(this);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    _other = new QLineEdit(holder);
    _other->setPlaceholderText(QStringLiteral("Or their email, invite code or friend link"));
    _other->setAccessibleName(_other->placeholderText());
    row->addWidget(_other, 1);
    _otherAdd = new QPushButton(QStringLiteral("Add"), holder);
    _otherAdd->setAccessibleName(QStringLiteral("Add"));
    _otherAdd->setCursor(Qt::PointingHandCursor);
    _otherAdd->setAutoDefault(false);
    // Tonal: the quieter of the two adds.
    _otherAdd->setProperty("variant", QStringLiteral("tonal"));
    row->addWidget(_otherAdd);
    // Enter and the button share one action. Enter still arrives while the button is disabled, so
    // addOther() does its own check for busy.
    const auto addOtherNow = [this] { detach(addOther(), QStringLiteral("adding a friend")); };
    connect(_other, &QLineEdit::returnPressed, this, addOtherNow);
    connect(_otherAdd, &QPushButton::clicked, this, addOtherNow);
    return holder;
}

// Runs on each change of the state, so it only adjusts existing widgets: label texts are set when
// they differ, and the result rows are left standing.
void AddFriendPanel::refresh()
{
    const std::optional<QString> &handle = _state.handle();
    const QString site = _state.auth().config().siteHost();
    const QString link = handle ? friendLink(site, *handle) : QStringLiteral("…");
    if (_link->text() != link)
        _link->setText(link);
    const QString shown = handle ? QLatin1Char('@') + *handle : QStringLiteral("…");
    if (_handle->text() != shown)
        _handle->setText(shown);
    const bool known = handle.has_value();
    _copyLink->setEnabled(known);
    _copyHandle->setEnabled(known);
    _change->setEnabled(known);

    const bool free = !_state.busy();
    _otherAdd->setEnabled(free);
    // The push buttons under _rows are the Add buttons of the results, so they can follow the busy
    // flag without the rows being rebuilt.
    for (QPushButton *add : _rows->findChildren<QPushButton *>())
        add->setEnabled(free);
}

// Rebuilds all rows from _results, _added and the busy flag. Call it after changing _results or
// _added; a change of busy alone is handled by refresh().
void AddFriendPanel::showResults()
{
    const PanelStyle style;
    // The empty line and the stretch stay; the rows go.
    while (_rowsLayout->count() > 2) {
        // Rows sit in front of the two fixed items, so index 0 is a row as long as more than two
        // items remain. takeAt() hands over the layout item, which does not own its widget, so
        // both are deleted.
        QLayoutItem *item = _rowsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    const bool free = !_state.busy();
    // Rows are inserted ahead of the empty line in result order: three results take positions 0, 1
    // and 2, which moves the empty line to 3 and the stretch to 4.
    int at = 0;
    for (const api::PersonResult &result : _results) {
        const QString handle = result.handle();
        auto *row = new QWidget(_rows);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(style.rowGap);
        line->addWidget(new AvatarImage(personOf(result), style.avatar, row));
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        const QString atHandle = QLatin1Char('@') + handle;
        // Without a name the handle becomes the title, and the subtitle shows it again.
        const QString title = result.name().isEmpty() ? atHandle : result.name();
        QLabel *titleLabel = weighted(plainText(title, style.rowTitlePixels, row), QFont::DemiBold);
        // shownResults() finds the labels by the object names "title", "subtitle" and "end", so
        // the names must match there.
        titleLabel->setObjectName(QStringLiteral("title"));
        text->addWidget(titleLabel);
        QLabel *subtitle = muted(plainText(atHandle, style.linePixels, row));
        subtitle->setObjectName(QStringLiteral("subtitle"));
        text->addWidget(subtitle);
        line->addLayout(text, 1);
        const QString end = endOf(result, _added.contains(handle));
        if (end.isEmpty()) {
            auto *add = new QPushButton(QStringLiteral("Add"), row);
            add->setAccessibleName(QStringLiteral("Add"));
            add->setAccessibleDescription(atHandle);
            add->setCursor(Qt::PointingHandCursor);
            add->setAutoDefault(false);
            add->setEnabled(free);
            // The handle is captured by value, since _results can be replaced while this button
            // exists.
            connect(add, &QPushButton::clicked, this, [this, handle] {
                detach(this->add(handle), QStringLiteral("adding a friend"));
            });
            line->addWidget(add);
        } else {
            QLabel *status = muted(plainText(end, style.linePixels, row));
            status->setObjectName(QStringLiteral("end"));
            line->addWidget(status);
        }
        _rowsLayout->insertWidget(at++, row);
    }
    showEmptyLine();
}

QString AddFriendPanel::emptyLine() const
{
    // Results of the last search stay up while new text is typed, and no line shows beside them,
    // even if the text has become too short. The next search() call clears or replaces them.
    if (!_results.isEmpty())
        return {};
    // The length is taken after queryOf(), so an "@" does not count: "@a" has length 1.
    if (queryOf(_search->text()).size() < kShortestQuery)
        return kTooShort;
    // Nothing while a search is due or under way: its answer decides.
    return _searching || _pause->isActive() ? QString() : kNoOne;
}

// Brings the line and the ring in step with the search. It has to be called after each change to
// _searching, _results or the pause timer, because none of them announces itself.
void AddFriendPanel::showEmptyLine()
{
    const QString line = emptyLine();
    _empty->setText(line);
    _empty->setVisible(!line.isEmpty());
    _ring->setVisible(_searching);
}

// Reads the rows back from the widgets instead of from _results, so it tells what is really on
// display, in order from top to bottom.
QList<AddFriendPanel::ShownResult> AddFriendPanel::shownResults() const
{
    QList<ShownResult> shown;
    for (int i = 0; i < _rowsLayout->count(); ++i) {
        QWidget *row = _rowsLayout->itemAt(i)->widget();
        // The stretch has no widget and gives null here; the empty line is a widget but not a
        // result.
        if (!row || row == _empty)
            continue;
        ShownResult seen;
        seen.title = row->findChild<QLabel *>(QStringLiteral("title"))->text();
        seen.subtitle = row->findChild<QLabel *>(QStringLiteral("subtitle"))->text();
        if (auto *end = row->findChild<QLabel *>(QStringLiteral("end")))
            seen.end = end->text();
        // A row has either an "end" label or an Add button. With a button, `end` is the button's
        // text and `add` points to it; otherwise `add` is null.
        if ((seen.add = row->findChild<QPushButton *>()))
            seen.end = seen.add->text();
        shown << seen;
    }
    return shown;
}

// Nullopt hides the line; a text shows it until the next call replaces it.
void AddFriendPanel::setMessage(std::optional<QString> message)
{
    _message = std::move(message);
    _messageLine->setText(_message.value_or(QString()));
    _messageLine->setVisible(_message.has_value());
}

void AddFriendPanel::typed()
{
    _pending = _search->text();
    _pause->stop();
    // Restarting on each edit means one search for a burst of typing, kSearchPause after the last
    // edit. The timer must run before showEmptyLine(), which otherwise could claim that no one was
    // found while a search is still due.
    _pause->start(kSearchPause);
    showEmptyLine();
}

QCoro::Task<> AddFriendPanel::search(QString typed)
{
    // Too short to ask about: old rows go at once. _searching is cleared too, since an earlier
    // search may still be waiting; its answer will no longer match the field and is dropped.
    if (queryOf(typed).size() < kShortestQuery) {
        _results.clear();
        _searching = false;
        showResults();
        co_return;
    }
    _searching = true;
    showEmptyLine();
    // The lambda refers to `typed`, which lives in the coroutine's frame throughout the wait. If
    // the field changes from "mia" to "mias" meanwhile, the answer for "mia" is dropped and
    // _searching is left to the search for "mias", so the ring does not stop early.
    std::optional<QList<api::PersonResult>> found
        = co_await whileAlive(this, [this, &typed] { return _state.findPeople(typed); });
    // Only the answer for what the field holds now counts.
    if (!found || _search->text() != typed)
        co_return;
    _results = std::move(*found);
    _searching = false;
    showResults();
}

QCoro::Task<> AddFriendPanel::add(QString handle)
{
    // The state would not add while busy, and its error line would still tell of the last add.
    if (_state.busy())
        co_return;
    // With its "@" the state takes it as an ID even when it is all digits, like an invite code.
    const QString asked = QLatin1Char('@') + handle;
    const bool stayed
        = co_await whileAlive(this, [this, &asked] { return _state.addFriend(asked); });
    if (!stayed)
        co_return;
    // Read straight after the wait, so that the error belongs to this add and not to a later one.
    const QString error = _state.error();
    // The result in _results keeps its old status, so remembering the handle is what turns its
    // button into "Sent ✓" when the rows are rebuilt below. A failed add keeps its button.
    if (error.isEmpty())
        _added.insert(handle);
    setMessage(error.isEmpty() ? std::nullopt : std::optional(error));
    showResults();
}

QCoro::Task<> AddFriendPanel::addOther()
{
    const QString typed = _other->text();
    // While busy nothing would be sent: the text and the last message stay as they are.
    if (typed.trimmed().isEmpty() || _state.busy())
        co_return;
    // The text goes on as typed, with no "@" put in front as add() does, because it may be an
    // email, an invite code or a link.
    const bool stayed
        = co_await whileAlive(this, [this, &typed] { return _state.addFriend(typed); });
    if (!stayed)
        co_return;
    const QString error = _state.error();
    // A success shows the state's notice, if it has one. A failure shows the error and leaves the
    // text in the field to be corrected.
    setMessage(error.isEmpty() ? _state.notice() : error);
    if (error.isEmpty())
        _other->clear();
}

QCoro::Task<> AddFriendPanel::editHandle()
{
    const bool stayed
        = co_await whileAlive(this, [this] { return editHandleDialog(this, _state); });
    // Runs after a cancel as well, which does no harm: refresh() only copies the present state
    // into the widgets.
    if (stayed)
        refresh();
}

void AddFriendPanel::copyLink()
{
    const std::optional<QString> &handle = _state.handle();
    // The button is disabled without a handle, but the handle is dereferenced below, so the check
    // stays with it.
    if (!handle)
        return;
    QGuiApplication::clipboard()->setText(QStringLiteral("Be my Dovel Fennet friend 💌 ")
                                          + friendLink(_state.auth().config().siteHost(), *handle));
    say(this, kLinkCopied);
}

void AddFriendPanel::copyHandle()
{
    const std::optional<QString> &handle = _state.handle();
    if (!handle)
        return;
    // Gives the handle and the plain site address, where copyLink() gives a link that carries the
    // handle.
    QGuiApplication::clipboard()->setText(QStringLiteral("Add me on Dovel Fennet: @") + *handle
                                          + QStringLiteral("  ")
                                          + siteAddress(_state.auth().config().siteHost()));
    say(this, kIdCopied);
}

// Wraps the panel in a modal dialog and waits for it to close. The panel keeps a reference to
// `state`, so that must outlive the dialog.
QCoro::Task<>
showAddFriend(QWidget *context, AppState &state, kit::FrameClock &frames, Clock &clock)
{
    const PanelStyle style;
    auto *dialog = new QDialog(context);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Add a friend"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    auto *panel = new AddFriendPanel(state, clock, frames, dialog);
    panel->setMaximumSize(style.widest, style.tallest);
    column->addWidget(panel);
    QObject::connect(panel, &AddFriendPanel::closeRequested, dialog, &QDialog::reject);
    QSize size(style.widest, style.tallest);
    if (context) {
        // Leaves the inset free on both sides but goes no smaller than the panel's minimum. A 400
        // by 700 window has room for 352 by 652, so the preferred 440 by 600 becomes 352 by 600;
        // if the panel needs a width of 380, it gets 380.
        const QSize room = context->window()->size() - QSize(2 * style.inset, 2 * style.inset);
        size = size.boundedTo(room.expandedTo(panel->minimumSizeHint()));
    }
    dialog->resize(size);
    co_await dialogResult(dialog);
}

QCoro::Task<> editHandleDialog(QWidget *context, AppState &state)
{
    const PanelStyle style;
    auto *dialog = new AlertDialog(QStringLiteral("Your Dovel ID"), context);
    QVBoxLayout *content = dialog->content();
    content->setSpacing(6);
    auto *entry = new QHBoxLayout;
    entry->addWidget(plainText(QStringLiteral("@"), style.handlePixels, dialog));
    auto *field = new QLineEdit(state.handle().value_or(QString()), dialog);
    field->setAccessibleName(QStringLiteral("Your Dovel ID"));
    entry->addWidget(field, 1);
    content->addLayout(entry);
    content->addWidget(
        muted(plainText(QStringLiteral("3 to 20 letters, numbers, dots or underscores"),
                        style.captionPixels,
                        dialog)));
    // Hidden until saveHandle() has a refusal to show; a handle that is taken closes the dialog
    // instead.
    QLabel *problem = plainText(QString(), style.linePixels, dialog);
    problem->setObjectName(QStringLiteral("problem"));
    problem->setProperty("variant", QStringLiteral("errorLine"));
    problem->hide();
    content->addWidget(problem);
    QObject::connect(dialog->addAction(QStringLiteral("Cancel")),
                     &QPushButton::clicked,
                     dialog,
                     &QDialog::reject);
    QPushButton *save = dialog->addAction(QStringLiteral("Save"), AlertDialog::Look::primary);

    // The save may outlast the dialog, so the dialog is held by a QPointer, which turns null when
    // it is deleted.
    const auto saveNow
        = [s = &state, dialog = QPointer<AlertDialog>(dialog), field, problem, save] {
              // Enter in the field gets here even while the button is disabled, so this check
              // keeps a second save from starting during the first.
              if (!save->isEnabled())
                  return;
              // Disabled before the save starts: if the answer came at once, disabling afterwards
              // would undo the enabling in saveHandle() and lock the button.
              save->setEnabled(false);
              detach(saveHandle(*s, field->text(), dialog, problem, save),
                     QStringLiteral("saving the Dovel ID"));
          };
    QObject::connect(save, &QPushButton::clicked, dialog, saveNow);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, saveNow);
    field->setFocus();
    co_await dialogResult(dialog);
}

} // namespace df
