#pragma once
// The assistant's state for the whole run, and the only place its behaviour is decided: each
// typed line is classified, fixed cases are answered here, one question at a time goes to the
// configured provider, drafts wait until the user sends or drops them, and the connection, the
// mode, the on/off switch and each user's chat are kept on the device. Views read it and listen
// to changed().

#include <QList>
#include <QObject>
#include <QString>
#include <df_core/clock.h>
#include <df_core/random_source.h>
#include <df_core/turns.h>
#include <df_fennet/fennet_mention.h>
#include <df_fennet/fennet_message.h>
#include <df_fennet/fennet_providers.h>
#include <df_fennet/fennet_rules.h>
#include <df_fennet/fennet_storage.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df::fennet {

class FennetStore : public QObject
{
    Q_OBJECT
public:
    // What the store works with; everything referred to outlives it.
    struct Services
    {
        ChatMemory &history;
        SettingsStore &settings;
        KeyVault &vault;
        // The current friends, built afresh on each call.
        std::function<QList<FennetFriend>()> friends;
        // The signed-in user's id, or nothing while nobody is signed in.
        std::function<std::optional<QString>()> userId;
        // The user's own name, empty when the profile has none.
        std::function<QString()> myName;
        // Sends a plain message to a friend; a failure's what() is the sentence to show.
        std::function<QCoro::Task<>(QString friendId, QString text)> sendPlain;
        // The account's access token, for the free assistant.
        std::function<QCoro::Task<QString>()> token;
        // One request to a provider.
        std::function<QCoro::Task<FennetReply>(FennetRequest request)> run;
    };

    static constexpr int kKeptLines = 40;

    // Reads the settings at once; init() reads the vault and the history.
    FennetStore(const FennetRules &rules,
                Services services,
                Clock &clock,
                RandomSource &random,
                QObject *parent = nullptr);

    const QList<FennetMessage> &messages() const { return _messages; }
    FennetMode mode() const { return _mode; }
    std::optional<FennetProviderKind> provider() const { return _provider; }
    const QString &model() const { return _model; }
    bool busy() const { return _busy; }
    std::optional<qint64> remaining() const { return _remaining; }
    const QString &status() const { return _status; }
    bool enabled() const { return _enabled; }
    bool hasKey() const { return _hasKey; }
    const std::optional<QString> &currentUser() const { return _currentUser; }
    bool isSetUp() const;
    const FennetRules &rules() const { return _rules; }

    QCoro::Task<> init();
    // Loads the signed-in user's chat when the user changed (always, with `force`).
    QCoro::Task<> reload(bool force = false);
    // One typed line.
    QCoro::Task<> handle(QString text);
    QCoro::Task<> setEnabled(bool on);
    QCoro::Task<> setMode(FennetMode mode);
    // Tests the key with one small request and keeps it when it works.
    QCoro::Task<bool> connectProvider(FennetProviderKind kind, QString key, QString model);
    QCoro::Task<> connectHosted();
    // Forgets the provider and its key.
    QCoro::Task<> disconnectProvider();
    QCoro::Task<> clearMemory();
    // The account `userId` is gone: its chat and the own keys kept on this device go with it,
    // and the connection with them. Every key is tried; the first failure passes on after.
    QCoro::Task<> forgetAccount(QString userId);
    QCoro::Task<> sendDraft(QString id);
    QCoro::Task<> discardDraft(QString id);
    // Keeps the edited text of an open draft without announcing it, so typing never rebuilds a
    // view; the save runs in the background.
    void updateDraft(const QString &id, const QString &text);

    static QString keychainSentence();
    static QString noAnswerSentence();

Q_SIGNALS:
    void changed();

private:
    enum class Line { user, fennet, note };

    void readSettings();
    FennetMessage &add(Line role, const QString &text, const FennetFriend *draftFor = nullptr);
    QCoro::Task<> persist();
    QCoro::Task<> ask(QString text);
    QCoro::Task<> draft(FennetFriend friendToAsk);
    QCoro::Task<> askProvider(bool forDraft, std::optional<FennetFriend> recipient);
    QCoro::Task<QString> providerAnswer(bool forDraft, QString recipient, Turns::Turn asked);
    QCoro::Task<> testAndKeepKey(FennetProviderKind kind, QString key, QString model);
    QCoro::Task<FennetRequest> request(bool forDraft, QString recipient);
    QList<FennetTurn> turns() const;
    QCoro::Task<> sendDirect(FennetFriend to, QString text);
    FennetMessage *openDraft(const QString &id);
    QString newId();

    const FennetRules &_rules;
    Services _services;
    Clock &_clock;
    RandomSource &_random;
    FennetMention _mention;

    QList<FennetMessage> _messages;
    FennetMode _mode = FennetMode::chat;
    std::optional<FennetProviderKind> _provider;
    QString _model;
    bool _busy = false;
    std::optional<qint64> _remaining;
    QString _status;
    bool _enabled = true;
    bool _hasKey = false;
    // Moves on whenever an answer on its way must be dropped (a switch-off, a disconnect, a
    // cleared chat, another user).
    Turns _asks;
    // Moves on at every change of the signed-in user, so what a send to a friend reports after
    // its wait never lands in another user's chat.
    Turns _userTurns;
    std::optional<QString> _currentUser;
};

} // namespace df::fennet
