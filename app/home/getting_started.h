#pragma once
// What the chats section shows without a conversation open: the first steps while the user has no
// friends (with pasting a friend's link), else a hint to pick a friend.

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;

namespace df {

class AppState;
class AvatarStore;
class StepMark;

class GettingStarted : public QWidget
{
    Q_OBJECT
public:
    struct Parts
    {
        AppState &state;
        AvatarStore &avatars;
        std::function<void()> openStudio;
        std::function<void()> openFennet;
    };

    explicit GettingStarted(Parts parts, QWidget *parent = nullptr);
    ~GettingStarted() override;

    // Whether each of the three steps shows as done.
    std::vector<bool> stepsDone() const;
    // Reads the clipboard and, when it holds a friend link, asks the state to add that friend.
    QCoro::Task<> pasteLink();

    static inline const QString kNoLink
        = QStringLiteral("Copy the link your friend sent you, then press this again.");
    static inline const QString kSent
        = QStringLiteral("Friend request sent ♡ They appear here once they accept.");

private:
    void refresh();

    Parts _parts;
    std::vector<StepMark *> _marks;
};

// A picture of the cat above "Pick a friend to send a little something.".
class EmptyHint : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPictureHeight = 130;

    explicit EmptyHint(QWidget *parent = nullptr);
    // The picture shown; null when the asset is missing.
    QImage picture() const { return _picture; }

private:
    QImage _picture;
};

} // namespace df
