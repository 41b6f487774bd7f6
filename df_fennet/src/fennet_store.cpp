/*
 * Runs the Fennet chat for the current user, keeping the message list, the provider choice and the
 * busy flag and saving through the services it was given. handle() parses a line into an intent
 * and leads it to a message to a friend, a mode change, a fixed reply or askProvider(), which
 * sends the conversation and adds the cleaned answer or a note. Much of the work waits in
 * coroutines, and meanwhile the store may go or the user may change; QPointer and the counters
 * _userTurns and _asks reveal that afterwards. The constructor reads only settings, so init() must
 * follow to look for the key and load the history.
 */
#include <QPointer>
#include <array>
#include <df_core/async.h>
#include <df_core/clock.h>
#include <df_core/operation_step.h>
#include <df_core/random_source.h>
#include <df_core/text.h>
#include <df_fennet/fennet_store.h>

namespace df::fennet {
namespace {

// Saved settings are found under these exact strings, so changing one loses what users have
// stored.
const QString kProviderKey = QStringLiteral("fennet.provider");
const QString kModelKey = QStringLiteral("fennet.model");
const QString kModeKey = QStringLiteral("fennet.mode");
const QString kEnabledKey = QStringLiteral("fennet.enabled");

// The text of what() is taken as UTF-8, which is how FennetError stores its sentence there.
QString sentenceOf(const std::exception &failure)
{
    return QString::fromUtf8(failure.what());
}

} // namespace

FennetStore::FennetStore(const FennetRules &rules,
                         Services services,
                         Clock &clock,
                         RandomSource &random,
                         QObject *parent)
    : QObject(parent)
    , _rules(rules)
    , _services(std::move(services))
    , _clock(clock)
    , _random(random)
    , _mention(rules)
{
    readSettings();
}

QString FennetStore::keychainSentence()
{
    return QStringLiteral("Could not use this computer's keychain. Unlock it and try again.");
}

QString FennetStore::noAnswerSentence()
{
    return QStringLiteral("Fennet didn't have an answer. Try asking another way 🙈");
}

// Saved values this program does not know fall back quietly: an unknown provider counts as none,
// an unknown mode as chat.
void FennetStore::readSettings()
{
    SettingsStore &settings = _services.settings;
    _provider = std::nullopt;
    if (const auto name = settings.get(kProviderKey))
        _provider = providerFromName(*name);
    // A saved model wins over the default. The default depends on the provider, which therefore
    // has to be read first.
    if (const auto model = settings.get(kModelKey))
        _model = *model;
    else
        _model = _provider ? defaultModel(*_provider) : QString();
    _mode = FennetMode::chat;
    if (const auto name = settings.get(kModeKey))
        _mode = modeFromName(*name).value_or(FennetMode::chat);
    // Fennet is on unless the setting is exactly "false", so a missing setting means on.
    _enabled = settings.get(kEnabledKey) != QStringLiteral("false");
}

// The hosted provider needs only to be chosen; its token is fetched for each request. The others
// also need a key in the vault.
bool FennetStore::isSetUp() const
{
    if (!_provider)
        return false;
    return *_provider == FennetProviderKind::hosted || _hasKey;
}

QCoro::Task<> FennetStore::init()
{
    QPointer<FennetStore> self(this);
    bool hasKey = false;
    if (_provider && *_provider != FennetProviderKind::hosted) {
        const FennetProviderKind kind = *_provider;
        const std::optional<QString> key = co_await _services.vault.load(kind);
        if (!self)
            co_return;
        // Only the fact that a key exists is remembered. The key itself is loaded again by
        // request() whenever one is needed.
        hasKey = key.has_value();
    }
    _hasKey = hasKey;
    co_await reload(true);
}

// Without force this does nothing while the user is the same, so handle() can call it before each
// line to notice a change of account.
QCoro::Task<> FennetStore::reload(bool force)
{
    QPointer<FennetStore> self(this);
    const std::optional<QString> user = _services.userId();
    if (!force && user == _currentUser)
        co_return;
    if (user != _currentUser) {
        // A reply or a send report still on its way belongs to the earlier user's chat.
        _userTurns.next();
        // Makes a pending ask outdated and frees the busy flag, so the new user need not wait for
        // the earlier user's answer.
        _asks.next();
        _busy = false;
    }
    // Taken after the counter has moved, so it stands for this user. If another change of user
    // comes during the load, the turn is no longer current and the loaded lines are dropped.
    const Turns::Turn turn = _userTurns.now();
    _currentUser = user;
    _messages.clear();
    if (user) {
        QList<FennetMessage> stored = co_await _services.history.load(*user);
        if (!turn.current())
            co_return;
        // Keeps the newest lines: with three more stored than allowed, the first three are
        // skipped.
        if (stored.size() > kKeptLines)
            stored = stored.mid(stored.size() - kKeptLines);
        _messages = std::move(stored);
    }
    Q_EMIT changed();
}

// Makes six hexadecimal digits, one from the low four bits of each random byte; 0xA7 gives "7".
QString FennetStore::newId()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<std::byte, 6> bytes {};
    _random.fill(bytes);
    QString id;
    for (const std::byte b : bytes)
        id += QLatin1Char(kDigits[std::to_integer<int>(b) & 0xF]);
    return id;
}

// Appends in memory only; callers follow with persist() and changed(). Line is the index into
// kRoles, so the two must keep the same order. The returned reference is good only until the list
// changes again.
FennetMessage &FennetStore::add(Line role, const QString &text, const FennetFriend *draftFor)
{
    static const std::array<QString, 3> kRoles { QStringLiteral("user"),
                                                 QStringLiteral("fennet"),
                                                 QStringLiteral("note") };
    FennetMessage line { newId(), kRoles[size_t(role)], text, _clock.now() };
    // These fields mark a line as a draft. On other lines draftTo stays unset, and turns() relies
    // on that to tell answers from drafts.
    if (draftFor) {
        line.draftTo = draftFor->id;
        line.draftToName = draftFor->displayName;
        line.draftState = QStringLiteral("open");
    }
    _messages.append(std::move(line));
    while (_messages.size() > kKeptLines)
        _messages.removeFirst();
    return _messages.last();
}

// Without a user the chat lives only in memory and nothing is saved.
QCoro::Task<> FennetStore::persist()
{
    while (_messages.size() > kKeptLines)
        _messages.removeFirst();
    if (!_currentUser)
        co_return;
    // Copies of the user and the lines go into the save, so later changes to the chat, or the end
    // of the store, do not reach into it.
    const QString user = *_currentUser;
    const QList<FennetMessage> lines = _messages;
    co_await _services.history.save(user, lines);
}

QCoro::Task<> FennetStore::handle(QString text)
{
    // A line that arrives while Fennet is off or busy is dropped without a message.
    if (!_enabled || _busy)
        co_return;
    QPointer<FennetStore> self(this);
    co_await reload();
    // Asked again because the reload may have waited, and another call may have switched Fennet
    // off or begun an ask in that time.
    if (!self || !_enabled || _busy)
        co_return;
    const QString line = cutToUtf16(text.trimmed(), _rules.maxChars());
    const FennetIntent intent = _mention.parse(line, _services.friends());

    if (const auto *problem = std::get_if<ProblemIntent>(&intent)) {
        // An empty line adds no user message, only the explanation of the problem.
        if (!line.isEmpty())
            add(Line::user, line);
        add(Line::fennet, problem->message);
        co_await persist();
        if (self)
            Q_EMIT changed();
    } else if (const auto *question = std::get_if<AskIntent>(&intent)) {
        const QString asked = question->text;
        add(Line::user, asked);
        co_await persist();
        if (!self)
            co_return;
        // Announced before the ask so that the user's line shows while the answer is still
        // awaited.
        Q_EMIT changed();
        co_await ask(asked);
    } else if (const auto *wanted = std::get_if<DraftIntent>(&intent)) {
        const FennetFriend to = wanted->friendTo;
        add(Line::user, line);
        co_await persist();
        if (!self)
            co_return;
        Q_EMIT changed();
        co_await draft(to);
    } else if (const auto *direct = std::get_if<DirectIntent>(&intent)) {
        const FennetFriend to = direct->friendTo;
        const QString message = direct->text;
        co_await sendDirect(to, message);
    } else if (const auto *command = std::get_if<CommandIntent>(&intent)) {
        const FennetMode mode = command->mode;
        const QString rest = command->rest;
        // setMode() changes _mode before its first wait, so the question in the rest of the line
        // is already asked in the new mode.
        co_await setMode(mode);
        if (!self)
            co_return;
        if (!rest.isEmpty()) {
            // Only the words after the command enter the chat, so the provider sees the question
            // and not the command.
            add(Line::user, rest);
            co_await persist();
            if (!self)
                co_return;
            Q_EMIT changed();
            co_await ask(rest);
            co_return;
        }
        add(Line::user, line);
        add(Line::fennet,
            mode == FennetMode::chat ? QStringLiteral("Back to normal chat! 🐾")
                                     : modeLabel(mode) + QStringLiteral(" on! ")
                    + modeDescription(mode) + QStringLiteral(" 💗 Tell me what's happening."));
        co_await persist();
        if (self)
            Q_EMIT changed();
    } else {
        add(Line::user, line);
        add(Line::fennet,
            QStringLiteral("I can chat, give friend or couple advice, and send messages! Try @cato "
                           "hi to message a friend, /bf-advice or /gf-advice for couple advice, or "
                           "ask me anything cute 🐾"));
        co_await persist();
        if (self)
            Q_EMIT changed();
    }
}

// Adds the user's line itself, rebuilt with "@" and the first word of the friend's name. That
// leading "@" is what turns() looks for to keep the line away from providers.
QCoro::Task<> FennetStore::sendDirect(FennetFriend to, QString text)
{
    QPointer<FennetStore> self(this);
    add(Line::user,
        QStringLiteral("@") + FennetMention::firstWord(to.displayName) + QLatin1Char(' ') + text);
    co_await persist();
    if (!self)
        co_return;
    Q_EMIT changed();
    // Marks whose chat this is. If the user changes during the send, the note is dropped and not
    // added to the next user's chat.
    const Turns::Turn turn = _userTurns.now();
    QString note;
    try {
        co_await _services.sendPlain(to.id, text);
        note = QStringLiteral("Sent to ") + to.displayName + QStringLiteral(" ✓");
    } catch (const std::exception &failure) {
        note = sentenceOf(failure);
    }
    if (!turn.current())
        co_return;
    add(Line::note, note);
    co_await persist();
    if (self)
        Q_EMIT changed();
}

// The tests run in order and the first match wins, so a text that is both a crisis and off topic
// gets the crisis reply. A match answers from the rules and no request is made for that line.
QCoro::Task<> FennetStore::ask(QString text)
{
    QPointer<FennetStore> self(this);
    std::optional<QString> canned;
    if (_rules.isCrisis(text))
        canned = _rules.crisisReply();
    else if (_rules.isOffTopic(text))
        canned = _rules.topicReply();
    else if (_rules.isSecretProbe(text))
        canned = _rules.secretReply();
    if (canned) {
        add(Line::fennet, *canned);
        co_await persist();
        if (self)
            Q_EMIT changed();
        co_return;
    }
    co_await askProvider(false, std::nullopt);
}

QCoro::Task<> FennetStore::draft(FennetFriend friendToAsk)
{
    co_await askProvider(true, friendToAsk);
}

// Serves both questions and drafts; a recipient turns the answer into an open draft that
// sendDraft() can send later.
QCoro::Task<> FennetStore::askProvider(bool forDraft, std::optional<FennetFriend> recipient)
{
    const QPointer<FennetStore> self(this);
    // Switching Fennet off, clearing the chat, disconnecting, forgetting the account or a change
    // of user moves _asks on, after which this answer no longer belongs in the chat.
    const Turns::Turn asked = _asks.now();
    BusyHold hold { .busy = &_busy,
                    .announce = [this] { Q_EMIT changed(); },
                    .current = [asked] { return asked.current(); } };
    // Only the first word of the friend's name goes into the request; the whole friend is kept for
    // the draft line.
    const QString to = recipient ? FennetMention::firstWord(recipient->displayName) : QString();
    QCoro::Task<std::optional<Tried<QString>>> holding
        = holdingBusy<FennetError, QString>(std::move(hold), [this, forDraft, to, asked] {
              return providerAnswer(forDraft, to, asked);
          });
    const std::optional<Tried<QString>> held = co_await std::move(holding);
    if (!held)
        co_return;
    // Markup or code alone cleans to nothing: no line the chat would send back later.
    if (held->value && !held->value->trimmed().isEmpty())
        add(Line::fennet, *held->value, forDraft && recipient ? &*recipient : nullptr);
    else
        add(Line::note, held->failure.value_or(noAnswerSentence()));
    co_await persist();
    if (self)
        Q_EMIT changed();
}

// The provider's answer, cleaned; what it gives once `asked` is over is dropped unread.
QCoro::Task<QString>
FennetStore::providerAnswer(bool forDraft, QString recipient, Turns::Turn asked)
{
    FennetRequest built = co_await request(forDraft, recipient);
    // Fetching the token or key may have waited, so an outdated ask stops here, before the
    // conversation is sent.
    if (!asked.current())
        co_return QString();
    const FennetReply reply = co_await _services.run(std::move(built));
    if (!asked.current())
        co_return QString();
    // A reply without a count leaves the last known one in place.
    if (reply.remaining)
        _remaining = reply.remaining;
    QString text
        = FennetRules::clean(reply.text, forDraft ? _rules.draftWordLimit() : _rules.wordLimit());
    // clean() limits words; a draft must also fit the character limit of a direct message, the
    // same bound updateDraft() applies to edits.
    if (forDraft)
        text = cutToUtf16(text, _rules.directLimit());
    co_return text;
}

// Rebuilds the conversation from the chat lines. Notes and drafts are left out, and the flag holds
// until the next user line. From user "hi", fennet "hello", user "@Ben hey", fennet "ok", the
// first two are collected; normalized() then drops the trailing answer and leaves "hi".
QList<FennetTurn> FennetStore::turns() const
{
    QList<FennetTurn> turns;
    // A line addressed to a friend ("@Ben …") is between the user and that friend: neither it nor
    // what was said back to it goes to a provider.
    bool toFriend = false;
    for (const FennetMessage &line : _messages) {
        if (line.role == QStringLiteral("user")) {
            toFriend = line.text.startsWith(QLatin1Char('@'));
            if (!toFriend)
                turns.append(FennetTurn { QStringLiteral("user"), line.text });
        } else if (line.role == QStringLiteral("fennet") && !line.draftTo && !toFriend) {
            turns.append(FennetTurn { QStringLiteral("assistant"), line.text });
        }
    }
    return _rules.normalized(turns);
}

// Reads provider, model, name, mode and conversation before the first wait, so the request
// describes one moment even if the settings change while the token or key is fetched.
QCoro::Task<FennetRequest> FennetStore::request(bool forDraft, QString recipient)
{
    if (!_provider || (*_provider != FennetProviderKind::hosted && !_hasKey))
        throw FennetError(QStringLiteral("Set up Fennet first 🐾"));
    const FennetProviderKind kind = *_provider;
    const QString model = _model.isEmpty() ? defaultModel(kind) : _model;
    const QString name = cutToUtf16(_services.myName(), 32);
    const FennetMode mode = _mode;
    // The conversation as it stands when the request is made.
    const QList<FennetTurn> conversation = turns();
    std::optional<QString> token;
    std::optional<QString> key;
    // Fetches just the one credential this kind uses; the other stays empty.
    if (kind == FennetProviderKind::hosted) {
        token = co_await _services.token();
    } else {
        key = co_await _services.vault.load(kind);
    }
    // The values are given by position, so their order must follow the fields of FennetRequest;
    // testAndKeepKey() depends on the same order.
    co_return FennetRequest {
        kind, model, key, token, mode, forDraft, name, recipient, conversation
    };
}

QCoro::Task<> FennetStore::setEnabled(bool on)
{
    if (on == _enabled)
        co_return;
    QPointer<FennetStore> self(this);
    _enabled = on;
    // Switching off also gives up a pending ask, so its answer does not appear in a chat that is
    // off.
    if (!on) {
        _asks.next();
        _busy = false;
    }
    co_await _services.settings.set(kEnabledKey,
                                    on ? QStringLiteral("true") : QStringLiteral("false"));
    if (self)
        Q_EMIT changed();
}

QCoro::Task<> FennetStore::setMode(FennetMode mode)
{
    QPointer<FennetStore> self(this);
    _mode = mode;
    co_await _services.settings.set(kModeKey, modeName(mode));
    if (self)
        Q_EMIT changed();
}

// True means the key passed its test and was kept. Provider, model and _hasKey change only after
// that, so a refused key leaves the earlier connection in use.
QCoro::Task<bool> FennetStore::connectProvider(FennetProviderKind kind, QString key, QString model)
{
    QPointer<FennetStore> self(this);
    key = key.trimmed();
    model = model.trimmed();
    if (model.isEmpty())
        model = defaultModel(kind);
    static const QRegularExpression kSpace(QStringLiteral("\\s"));
    // Outer spaces are trimmed already; a space left inside points to a bad paste. The hosted
    // provider has no key and is refused here, as connectHosted() sets it up.
    if (kind == FennetProviderKind::hosted || key.size() < 12 || key.contains(kSpace)) {
        _status = QStringLiteral("Paste the whole key (no spaces).");
        Q_EMIT changed();
        co_return false;
    }
    _status = QStringLiteral("Testing your key…");
    // Tied to the life of the store and not to _asks, so clearing the chat during the test does
    // not make its result outdated.
    BusyHold hold { .busy = &_busy,
                    // Busy given back by a throw takes the testing line with it.
                    .announce =
                        [this] {
                            if (!_busy)
                                _status.clear();
                            Q_EMIT changed();
                        },
                    .current = [self] { return !self.isNull(); } };
    QCoro::Task<std::optional<Tried<void>>> holding = holdingBusy<FennetError, void>(
        std::move(hold), [this, kind, key, model] { return testAndKeepKey(kind, key, model); });
    const std::optional<Tried<void>> held = co_await std::move(holding);
    if (!held)
        co_return false;
    if (held->failure) {
        _status = *held->failure;
        Q_EMIT changed();
        co_return false;
    }
    // The fields change together before the next wait, so a request made while the settings are
    // being saved sees a matching provider, model and key state.
    _provider = kind;
    _model = model;
    _hasKey = true;
    _status.clear();
    co_await _services.settings.set(kProviderKey, providerName(kind));
    // Still true, since the key has been tested and kept even though the store is gone.
    if (!self)
        co_return true;
    co_await _services.settings.set(kModelKey, model);
    if (!self)
        co_return true;
    // Forced, because the user is normally unchanged and the reload would otherwise return at
    // once.
    co_await reload(true);
    if (self)
        Q_EMIT changed();
    co_return true;
}

// Tries the key with a tiny real request and ignores the text that comes back. A failure is thrown
// from the run, before the vault is touched.
QCoro::Task<> FennetStore::testAndKeepKey(FennetProviderKind kind, QString key, QString model)
{
    const QPointer<FennetStore> self(this);
    FennetRequest test { kind,
                         model,
                         key,
                         std::nullopt,
                         FennetMode::chat,
                         false,
                         QString(),
                         QString(),
                         { FennetTurn { QStringLiteral("user"),
                                        QStringLiteral("Say hi in three words.") } } };
    co_await _services.run(std::move(test));
    if (!self)
        co_return;
    // The key works; keep it only where the keychain keeps it. A keychain that refuses leaves the
    // earlier connection as it was.
    try {
        co_await _services.vault.save(key, kind);
    } catch (const std::exception &) {
        // Other exception types from the vault are turned into the one type that connectProvider()
        // collects and shows as its status.
        throw FennetError(keychainSentence());
    }
}

// The hosted provider takes no model, so the field and its setting are both cleared. A key kept
// for an earlier provider stays in the vault.
QCoro::Task<> FennetStore::connectHosted()
{
    QPointer<FennetStore> self(this);
    _provider = FennetProviderKind::hosted;
    _model.clear();
    _status.clear();
    co_await _services.settings.set(kProviderKey, providerName(FennetProviderKind::hosted));
    if (!self)
        co_return;
    co_await _services.settings.remove(kModelKey);
    if (!self)
        co_return;
    co_await reload(true);
    if (self)
        Q_EMIT changed();
}

QCoro::Task<> FennetStore::disconnectProvider()
{
    QPointer<FennetStore> self(this);
    _asks.next();
    _busy = false;
    if (_provider && *_provider != FennetProviderKind::hosted) {
        const FennetProviderKind kind = *_provider;
        // Comes before the fields are reset: if the vault throws, the provider and its settings
        // stay as they were and the user can try again.
        co_await _services.vault.remove(kind);
        if (!self)
            co_return;
    }
    _provider = std::nullopt;
    _model.clear();
    _remaining = std::nullopt;
    _hasKey = false;
    co_await _services.settings.remove(kProviderKey);
    if (!self)
        co_return;
    co_await _services.settings.remove(kModelKey);
    if (self)
        Q_EMIT changed();
}

// Empties the chat on screen first and the saved history second. Provider and settings stay. No
// field is read after the wait, so no guard is needed.
QCoro::Task<> FennetStore::clearMemory()
{
    _asks.next();
    _busy = false;
    _messages.clear();
    Q_EMIT changed();
    if (_currentUser) {
        const QString user = *_currentUser;
        co_await _services.history.clear(user);
    }
}

QCoro::Task<> FennetStore::forgetAccount(QString userId)
{
    // What the services refer to outlives the store; the store itself may go during a wait.
    ChatMemory &history = _services.history;
    KeyVault &vault = _services.vault;
    SettingsStore &settings = _services.settings;
    _asks.next();
    _busy = false;
    // Another user's chat stays on screen, while the provider fields below are reset in either
    // case.
    if (_currentUser == userId)
        _messages.clear();
    _provider = std::nullopt;
    _model.clear();
    _remaining = std::nullopt;
    _hasKey = false;
    Q_EMIT changed();

    co_await history.clear(userId);
    // The first failure is remembered while the remaining keys and settings are still removed; it
    // is thrown again at the end, so the caller learns that a key may be left.
    std::exception_ptr failure;
    for (const FennetProviderKind kind : kProviderKinds) {
        if (kind == FennetProviderKind::hosted)
            continue;
        try {
            co_await vault.remove(kind);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    co_await settings.remove(kProviderKey);
    co_await settings.remove(kModelKey);
    if (failure)
        std::rethrow_exception(failure);
}

// The pointer leads into _messages and may dangle once the list changes, so callers copy what they
// need before they wait.
FennetMessage *FennetStore::openDraft(const QString &id)
{
    for (FennetMessage &line : _messages) {
        if (line.id == id && line.draftState == QStringLiteral("open"))
            return &line;
    }
    return nullptr;
}

QCoro::Task<> FennetStore::sendDraft(QString id)
{
    QPointer<FennetStore> self(this);
    FennetMessage *open = openDraft(id);
    if (!open || !open->draftTo || open->text.trimmed().isEmpty())
        co_return;
    // Marked as sent before the sending starts, so a second call for the same id finds no open
    // draft and cannot send it twice. A failed send opens it again below.
    open->draftState = QStringLiteral("sent");
    const QString to = *open->draftTo;
    const QString text = open->text;
    const QString name = open->draftToName.value_or(QStringLiteral("your friend"));
    co_await persist();
    if (!self)
        co_return;
    Q_EMIT changed();
    const Turns::Turn turn = _userTurns.now();
    std::optional<QString> failure;
    // A catch handler may not contain co_await, so the failure is only noted here and dealt with
    // after the block.
    try {
        co_await _services.sendPlain(to, text);
    } catch (const std::exception &problem) {
        failure = sentenceOf(problem);
    }
    if (!turn.current())
        co_return;
    if (failure) {
        // The draft may have left the chat meanwhile; only one still there opens again.
        for (FennetMessage &line : _messages) {
            if (line.id == id && line.draftState == QStringLiteral("sent"))
                line.draftState = QStringLiteral("open");
        }
        add(Line::note, *failure);
    } else {
        add(Line::note, QStringLiteral("Sent to ") + name + QStringLiteral(" ✓"));
    }
    co_await persist();
    if (self)
        Q_EMIT changed();
}

QCoro::Task<> FennetStore::discardDraft(QString id)
{
    QPointer<FennetStore> self(this);
    FennetMessage *open = openDraft(id);
    if (!open)
        co_return;
    // The line stays in the chat, but openDraft() no longer finds it. Nothing turns this state
    // back to open, as sendDraft() reopens only drafts marked sent.
    open->draftState = QStringLiteral("discarded");
    co_await persist();
    if (self)
        Q_EMIT changed();
}

// Edits an open draft in place and saves in the background, without waiting and without announcing
// a change. An empty text is accepted, but sendDraft() will not send it.
void FennetStore::updateDraft(const QString &id, const QString &text)
{
    FennetMessage *open = openDraft(id);
    if (!open)
        return;
    open->text = cutToUtf16(text, _rules.directLimit());
    detach(persist(), QStringLiteral("Saving a draft"));
}

} // namespace df::fennet
