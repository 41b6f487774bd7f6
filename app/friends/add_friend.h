#pragma once
// Finding and adding friends: the panel with the user's own Dovel ID and friend link, the search
// by the beginning of an ID while the user types, and adding from a result or from a typed ID,
// e-mail address, invite code or friend link.

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class AppState;
class WaitRing;

// The web site of `siteHost` (the build's setting): scheme and host, no trailing slash; https,
// or http for a loopback host.
QString siteAddress(const QString &siteHost);
// The link that adds `handle` (as stored, without "@") as a friend when pasted.
QString friendLink(const QString &siteHost, const QString &handle);

class AddFriendPanel : public QWidget
{
    Q_OBJECT
public:
    // Typing searches once it pauses this long.
    static constexpr Millis kSearchPause { 300 };
    static constexpr qsizetype kShortestQuery = 3;
    static inline const QString kTooShort = QStringLiteral("Type at least 3 letters of their ID.");
    static inline const QString kNoOne
        = QStringLiteral("No one with an ID starting like that yet.");
    static inline const QString kLinkCopied = QStringLiteral("Link copied. Send it to a friend.");
    static inline const QString kIdCopied = QStringLiteral("Copied. Send it to a friend.");

    // One result row as it shows.
    struct ShownResult
    {
        QString title;
        QString subtitle;
        QString end; // "Friends", "Requested", "Sent ✓", or "Add" for the button
        QPushButton *add = nullptr;
    };

    // `state`, `clock` and `frames` (the search's ring turns on it) must outlive the panel. Loads
    // the user's handle when it is not known.
    AddFriendPanel(AppState &state,
                   Clock &clock,
                   kit::FrameClock &frames,
                   QWidget *parent = nullptr);
    ~AddFriendPanel() override;

    QLineEdit *searchField() const { return _search; }
    QLineEdit *otherField() const { return _other; }
    QPushButton *otherAdd() const { return _otherAdd; }
    bool isSearching() const { return _searching; }
    const QList<api::PersonResult> &results() const { return _results; }
    QList<ShownResult> shownResults() const;
    // The line shown when no result shows; empty while a search is due or under way.
    QString emptyLine() const;
    // What the last add came to, none before.
    std::optional<QString> message() const { return _message; }

Q_SIGNALS:
    void closeRequested();

private:
    QWidget *buildLinkCard();
    QWidget *buildHandleCard();
    QWidget *buildSearchField(kit::FrameClock &frames);
    QWidget *buildOtherRow();
    // Brings the cards and buttons up to the state; result rows stay.
    void refresh();
    // Makes the result rows anew: only when the results or the added handles change.
    void showResults();
    void showEmptyLine();
    void setMessage(std::optional<QString> message);

    void typed();
    QCoro::Task<> search(QString typed);
    QCoro::Task<> add(QString handle);
    QCoro::Task<> addOther();
    QCoro::Task<> editHandle();
    void copyLink();
    void copyHandle();

    AppState &_state;
    std::unique_ptr<Timer> _pause;
    QString _pending; // the text the pause runs for
    QList<api::PersonResult> _results;
    bool _searching = false;
    QSet<QString> _added;
    std::optional<QString> _message;

    QLabel *_link = nullptr;
    QPushButton *_copyLink = nullptr;
    QLabel *_handle = nullptr;
    QToolButton *_copyHandle = nullptr;
    QToolButton *_change = nullptr;
    QLineEdit *_search = nullptr;
    WaitRing *_ring = nullptr;
    QWidget *_rows = nullptr;
    QVBoxLayout *_rowsLayout = nullptr;
    QLabel *_empty = nullptr;
    QLabel *_messageLine = nullptr;
    QLineEdit *_other = nullptr;
    QPushButton *_otherAdd = nullptr;
};

// Shows the panel in a modal dialog over `context`'s window; completes once it has closed.
QCoro::Task<> showAddFriend(QWidget *context,
                            AppState &state,
                            kit::FrameClock &frames,
                            Clock &clock = Clock::system());

// The dialog that changes the user's Dovel ID: the relay's answer to a refused one shows under
// its field, and it stays open until saved or cancelled. Completes once it has closed.
QCoro::Task<> editHandleDialog(QWidget *context, AppState &state);

} // namespace df
