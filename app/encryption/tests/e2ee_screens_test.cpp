// The encryption screens over real engines, talking to a real stand-in.
#include "e2ee_world.h"
#include "encryption/chat_lock.h"
#include "encryption/e2ee_gate.h"
#include "encryption/e2ee_screens.h"
#include "settings/tests/view_probes.h"
#include "widgets/message_area.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <df_crypto/backup.h>
#include <df_motion/kit/frame_clock.h>

using namespace std::chrono_literals;
using df::E2eeStatus;
using df::testing::await;
using df::testing::buttonNamed;
using df::testing::Device;
using df::testing::fieldNamed;
using df::testing::shownDialog;
using df::testing::shows;

namespace {

// Placeholders of the entry fields, which the tests also use to find those fields. The key has six
// groups of four, 24 characters in all, and the link code has 4 + 4 + 2 = 10.
const QString kKeyHint = QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX");
const QString kCodeHint = QStringLiteral("XXXX-XXXX-XX");
// The wording people see. The crypto library's own sentence for this failure differs, and
// friendlyCryptoError() swaps it for this one.
const QString kWrongKey
    = QStringLiteral("That recovery key doesn’t match. Check it and try again.");
const QString kShortKey = QStringLiteral("A recovery key has 24 letters and numbers.");
const QString kShortCode = QStringLiteral("The code has 10 letters and numbers.");

// Ana has keys on her first device; the views live in a window with a message area.
class E2eeScreens : public df::testing::E2eeWorld
{
protected:
    void SetUp() override
    {
        ana = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
        // Gives Ana's account its keys, which is what makes a further device of hers wait for a
        // link.
        first = readyDevice(ana);
        window.resize(1280, 720);
        area = new df::MessageArea(&window, clock);
    }

    // Starts another device for Ana and returns it while it still needs linking. It throws instead
    // of asserting, because the fatal gtest macros work only in functions that return void.
    std::unique_ptr<Device> waitingDevice()
    {
        auto made = device(ana);
        start(*made);
        if (made->engine->status() != E2eeStatus::needsLink)
            throw std::runtime_error("the device does not wait for a link");
        return made;
    }

    // A gate over the whole window.
    df::E2eeGate *gateFor(df::E2ee &engine)
    {
        // The window is the parent and owns the gate, so callers get a plain pointer and do not
        // delete it. The gate may be made before its engine starts; it then covers nothing until
        // the status calls for it.
        auto *gate = new df::E2eeGate(engine, frames, &window);
        gate->setGeometry(window.rect());
        gate->show();
        window.show();
        return gate;
    }

    // Takes the current step at 1280 and at 400 pixels wide; the narrow picture gets "-narrow"
    // added to its name. The size is put back at the end, so a test can go on after the pictures.
    void shootGate(df::E2eeGate *gate, const char *name)
    {
        for (const QSize size : { QSize(1280, 720), QSize(400, 720) }) {
            window.resize(size);
            gate->setGeometry(QRect(QPoint(), size));
            df::testing::shoot(window,
                               QString::fromUtf8(name)
                                   + (size.width() < 500 ? QStringLiteral("-narrow") : QString()),
                               size);
            // The whole step fits: nothing to scroll, at either width.
            auto *scroll = gate->findChild<QScrollArea *>();
            ASSERT_TRUE(scroll);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << name << " " << size.width();
        }
        window.resize(1280, 720);
        gate->setGeometry(window.rect());
    }

    // Clicks a button by its name. The enabled check matters because click() on a disabled button
    // does nothing, which would surface later as a puzzling timeout. A failed assertion leaves
    // this helper but not the calling test.
    void press(const QWidget *in, const QString &name)
    {
        QAbstractButton *button = buttonNamed(in, name);
        ASSERT_TRUE(button) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
    }

    bool waitFor(const std::function<bool()> &done)
    {
        return df::testing::waitUntil(done, df::testing::kPatienceMs);
    }

    df::testing::StandinUser ana;
    std::unique_ptr<Device> first;
    df::kit::FrameClock frames { clock };
    // Declared after the first device and the frame clock, so it is destroyed before them and
    // takes its child widgets along while both still exist.
    QWidget window;
    df::MessageArea *area = nullptr;
};

} // namespace

TEST(FriendlyCryptoError, GivesTheSentenceForEachKindOfFailure)
{
    struct Case
    {
        // An exception_ptr can hold failures of unrelated types, even a thrown int, in a single
        // table.
        std::exception_ptr failure;
        QString sentence;
    };
    const QString generic = QStringLiteral("Something went wrong. Please try again.");
    // Messages of the app's own failure types are shown as they are, apart from the one about a
    // wrong recovery key, which is reworded. Other exceptions get the generic sentence, so "socket
    // closed" never reaches the screen.
    const Case cases[] = {
        { std::make_exception_ptr(df::api::DfFailure(QStringLiteral("The relay is busy."))),
          QStringLiteral("The relay is busy.") },
        { std::make_exception_ptr(
              df::crypto::CryptoFailure(QStringLiteral("That recovery key does not match."))),
          kWrongKey },
        { std::make_exception_ptr(df::crypto::CryptoFailure(QStringLiteral("Bad envelope"))),
          QStringLiteral("Bad envelope") },
        { std::make_exception_ptr(df::crypto::FormatError(kShortCode)), kShortCode },
        { std::make_exception_ptr(std::runtime_error("socket closed")), generic },
        { std::make_exception_ptr(42), generic },
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::friendlyCryptoError(c.failure), c.sentence);
}

TEST_F(E2eeScreens, TheCardSaysWhereEncryptionStandsAndOffersItsButtonsOnlyWithKeys)
{
    const QString on = QStringLiteral(
        "On. Messages and sparks with friends who have updated are end-to-end encrypted.");
    // No keychain: the engine stays off and keeps why.
    df::E2ee off(nullptr, clock);
    // start() reports no error to the caller here; the outcome is the off status together with a
    // reason.
    await(off.start(first->client, ana.id));
    ASSERT_EQ(off.status(), E2eeStatus::off);
    ASSERT_TRUE(off.offReason());
    auto waiting = waitingDevice();

    struct Case
    {
        const char *what;
        // A reference, so the three engines have to outlive the table.
        df::E2ee &engine;
        QString line;
        bool buttons;
        bool recoveryKey;
    };
    const Case cases[] = {
        { "ready with a kept key", *first->engine, on, true, true },
        { "waiting for a link",
          *waiting->engine,
          QStringLiteral("This device is not linked yet, so encrypted messages are locked here."),
          false,
          false },
        { "off",
          off,
          QStringLiteral("Not available right now, so sending waits until encryption works "
                         "again. Reason: ")
              + *off.offReason(),
          false,
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *card = new df::EncryptionSettingsCard(c.engine, &window);
        card->show();
        window.show();
        EXPECT_EQ(card->line(), c.line);
        // Both lookups give a pointer, and the cast reduces it to found or not found. Waiting and
        // off must show neither button.
        EXPECT_EQ(bool(buttonNamed(card, QStringLiteral("Link a new device"))), c.buttons);
        EXPECT_EQ(bool(buttonNamed(card, QStringLiteral("Show recovery key"))), c.recoveryKey);
        // Deleted in each round, because `off` and `waiting` end with the test body, earlier than
        // the window that would otherwise delete its cards.
        delete card;
    }
    // The line never claims that messages go out while encryption is off.
    EXPECT_FALSE(df::encryptionStatusLine(E2eeStatus::off, std::nullopt)
                     .contains(QStringLiteral("are sent")));
    EXPECT_EQ(df::encryptionStatusLine(E2eeStatus::starting, std::nullopt),
              QStringLiteral("Setting up…"));
    // Keys already work in this state; what is left is for the person to save the recovery key, so
    // the line says the same as when ready.
    EXPECT_EQ(df::encryptionStatusLine(E2eeStatus::showRecoveryKey, std::nullopt), on);

    // The kept key, in its dialog, goes to the clipboard whole.
    auto *card = new df::EncryptionSettingsCard(*first->engine, &window);
    QDialog *dialog = card->showRecoveryKey();
    auto *box = dialog->findChild<df::CodeBox *>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), *first->engine->recoveryKey());
    press(box, QStringLiteral("Copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *first->engine->recoveryKey());
    // The notice appears in the window's message area, which the fixture creates for this purpose.
    EXPECT_EQ(area->current(), df::CodeBox::kCopied);
}

TEST_F(E2eeScreens, DoneWaitsForTheSavedBoxAndThenLiftsTheGate)
{
    df::testing::Themed themed;
    // A new person, not another device for Ana: with no keys on the account the engine makes its
    // own and asks to have the recovery key saved.
    auto fresh
        = device(standin.registeredUser(QStringLiteral("cy@example.com"), QStringLiteral("Cy")));
    df::E2eeGate *gate = gateFor(*fresh->engine);
    EXPECT_FALSE(gate->covers());
    // While the gate covers nothing, clicks must pass through to the window below; once it covers,
    // it has to take them itself.
    EXPECT_TRUE(gate->testAttribute(Qt::WA_TransparentForMouseEvents));
    start(*fresh);
    ASSERT_EQ(fresh->engine->status(), E2eeStatus::showRecoveryKey);
    ASSERT_TRUE(gate->covers());
    EXPECT_FALSE(gate->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(shows(gate, QStringLiteral("Your chats are now end-to-end encrypted")));
    auto *box = gate->findChild<df::CodeBox *>(QString(), Qt::FindChildrenRecursively);
    QString shownKey;
    // Takes the text from the box on the step being shown, in case boxes of hidden steps exist
    // too.
    for (df::CodeBox *b : gate->findChildren<df::CodeBox *>())
        if (b->isVisibleTo(gate))
            shownKey = b->text();
    ASSERT_TRUE(box);
    EXPECT_EQ(shownKey, *fresh->engine->recoveryKey());
    shootGate(gate, "e2ee-gate-recovery");

    auto *saved = gate->findChild<QCheckBox *>();
    ASSERT_TRUE(saved);
    QAbstractButton *done = buttonNamed(gate, QStringLiteral("Done"));
    ASSERT_TRUE(done);
    struct Step
    {
        Qt::CheckState box;
        bool doneEnabled;
    };
    // Only a full check enables Done. The partial state comes right after a checked one, so it has
    // to switch the button off again and not just leave it as it was.
    for (const Step s : { Step { Qt::Unchecked, false },
                          Step { Qt::Checked, true },
                          Step { Qt::PartiallyChecked, false },
                          Step { Qt::Unchecked, false },
                          Step { Qt::Checked, true } }) {
        saved->setCheckState(s.box);
        EXPECT_EQ(done->isEnabled(), s.doneEnabled) << int(s.box);
    }
    EXPECT_EQ(fresh->engine->status(), E2eeStatus::showRecoveryKey) << "only Done moves on";
    done->click();
    // Checked straight after the click, so the step from saving the key to ready must finish
    // without waiting.
    EXPECT_EQ(fresh->engine->status(), E2eeStatus::ready);
    EXPECT_FALSE(gate->covers());
    EXPECT_TRUE(gate->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(E2eeScreens, ASecondDeviceShowsItsCodeAndApprovalOnTheFirstLiftsItsGate)
{
    df::testing::Themed themed;
    auto second = waitingDevice();
    df::E2eeGate *gate = gateFor(*second->engine);
    ASSERT_TRUE(gate->covers());
    // Copied now, since it is compared with the screen and typed on the other device later.
    const QString code = *second->engine->linkCode();
    EXPECT_TRUE(shows(gate, QStringLiteral("Link this device to read your chats")));
    QStringList boxes;
    for (df::CodeBox *b : gate->findChildren<df::CodeBox *>())
        if (b->isVisibleTo(gate))
            boxes << b->text();
    // Comparing the whole list also proves that the visible step has exactly one box.
    EXPECT_EQ(boxes, QStringList { code });
    EXPECT_TRUE(buttonNamed(gate, QStringLiteral("Later")));
    shootGate(gate, "e2ee-gate-link-code");

    // On the first device: a malformed code, then the real one typed in small letters.
    auto *card = new df::EncryptionSettingsCard(*first->engine, &window);
    card->show();
    press(card, QStringLiteral("Link a new device"));
    auto *dialog = shownDialog<df::ApproveLinkDialog>();
    ASSERT_TRUE(dialog);
    QLineEdit *field = fieldNamed(dialog, kCodeHint);
    ASSERT_TRUE(field);
    // Nine characters without the dashes, one short of the ten that a code needs.
    field->setText(QStringLiteral("ABCD-EFGH-J"));
    press(dialog, QStringLiteral("Link"));
    ASSERT_TRUE(waitFor([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(dialog->error(), kShortCode);
    EXPECT_TRUE(shows(dialog, kShortCode));
    // A rejected code leaves the waiting device as it was, and the same dialog can be used for the
    // next try.
    EXPECT_EQ(second->engine->status(), E2eeStatus::needsLink);

    field->setText(code.toLower());
    press(dialog, QStringLiteral("Link"));
    // The streamed text is evaluated only if the assertion fails, so the empty error of a
    // successful link is not dereferenced.
    ASSERT_TRUE(waitFor([&] { return dialog->isDone(); })) << dialog->error()->toStdString();
    EXPECT_EQ(dialog->error(), std::nullopt);
    EXPECT_TRUE(shows(dialog, QStringLiteral("Done. Your new device can read your chats now.")));
    EXPECT_FALSE(buttonNamed(dialog, QStringLiteral("Link")));
    press(dialog, QStringLiteral("Close"));

    // The second device learns of the approval by asking at intervals on the engine's clock. One
    // interval makes it ask, and the wait below gives the answer time to arrive.
    clock.advance(df::E2ee::kLinkPollInterval);
    ASSERT_TRUE(waitFor([&] { return second->engine->status() == E2eeStatus::ready; }));
    EXPECT_FALSE(gate->covers());
}

TEST_F(E2eeScreens, TheRecoveryKeyUnlocksAndItsMistakesAreToldInTheGate)
{
    df::testing::Themed themed;
    auto second = waitingDevice();
    df::E2eeGate *gate = gateFor(*second->engine);
    press(gate, QStringLiteral("Use my recovery key instead"));
    QLineEdit *field = fieldNamed(gate, kKeyHint);
    ASSERT_TRUE(field);
    EXPECT_FALSE(fieldNamed(gate, kCodeHint));
    shootGate(gate, "e2ee-gate-link-recovery-entry");

    struct Case
    {
        QString typed;
        QString error;
    };
    // The first key is well formed but belongs to nobody here, so it fails on matching. The second
    // is cut to 20 characters, fewer than 24 with or without dashes, so it fails on length.
    const Case cases[] = { { df::crypto::newRecoveryKey(), kWrongKey },
                           { first->engine->recoveryKey()->left(20), kShortKey } };
    for (const Case &c : cases) {
        field->setText(c.typed);
        press(gate, QStringLiteral("Unlock my chats"));
        ASSERT_TRUE(waitFor([&] { return !gate->isBusy(); }));
        EXPECT_EQ(gate->error(), c.error);
        EXPECT_TRUE(shows(gate, c.error));
        // A failed try leaves the engine waiting, which is why the loop can go on with the next
        // key in the same field.
        EXPECT_EQ(second->engine->status(), E2eeStatus::needsLink);
    }
    shootGate(gate, "e2ee-gate-link-error");

    // Back and forth keeps what was typed; an engine notice does too.
    press(gate, QStringLiteral("Back"));
    // The lookup finds no key field on this step, yet `field` is used again below: going back must
    // hide the field and not delete it.
    EXPECT_FALSE(fieldNamed(gate, kKeyHint));
    press(gate, QStringLiteral("Use my recovery key instead"));
    field->setText(first->engine->recoveryKey()->toLower());
    // Raised by hand to stand for a notice that arrives while someone types; the gate must not
    // clear the field when it refreshes.
    Q_EMIT second->engine->changed();
    EXPECT_EQ(field->text(), first->engine->recoveryKey()->toLower());

    press(gate, QStringLiteral("Unlock my chats"));
    ASSERT_TRUE(waitFor([&] { return !gate->isBusy(); }));
    // The error from the last wrong key must be gone after a success.
    EXPECT_EQ(gate->error(), std::nullopt);
    EXPECT_EQ(second->engine->status(), E2eeStatus::ready);
    EXPECT_FALSE(gate->covers());
}

TEST_F(E2eeScreens, LaterHidesTheGateAndStartingFreshAsksFirst)
{
    auto second = waitingDevice();
    df::E2eeGate *gate = gateFor(*second->engine);

    // A dismissed question starts nothing.
    press(gate, QStringLiteral("I can’t do either: start fresh"));
    QDialog *ask = shownDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->windowTitle(), QStringLiteral("Start fresh?"));
    ask->reject();
    // Lets pending events run first, so that a fresh start set off by mistake would show in the
    // checks below.
    df::testing::settle();
    EXPECT_EQ(second->engine->status(), E2eeStatus::needsLink);
    EXPECT_TRUE(gate->covers());

    press(gate, QStringLiteral("I can’t do either: start fresh"));
    ask = shownDialog();
    ASSERT_TRUE(ask);
    press(ask, QStringLiteral("Start fresh"));
    // The fresh start finishes some time after the click, so the test waits for the recovery key
    // step to appear.
    ASSERT_TRUE(waitFor(
        [&] { return shows(gate, QStringLiteral("Your chats are now end-to-end encrypted")); }));
    EXPECT_EQ(second->engine->status(), E2eeStatus::showRecoveryKey);
    // Still covering, but for another reason: the new recovery key has to be saved first.
    EXPECT_TRUE(gate->covers());

    // Later, on another waiting device: the gate stays away while the engine still waits.
    auto third = waitingDevice();
    df::E2eeGate *later = gateFor(*third->engine);
    press(later, QStringLiteral("Later"));
    EXPECT_FALSE(later->covers());
    EXPECT_TRUE(later->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A notice without a change of status must not bring back a gate that was put off.
    Q_EMIT third->engine->changed();
    EXPECT_FALSE(later->covers());
    EXPECT_EQ(third->engine->status(), E2eeStatus::needsLink);
}

TEST(ChatLock, ShowsNothingWithoutAnEngine)
{
    // A null engine is allowed. Changing the friend afterwards takes a second path through the
    // widget, which must leave it just as empty.
    df::ChatLock lock(nullptr, QStringLiteral("B0B"), QStringLiteral("Bob"));
    lock.setFriend(QStringLiteral("C0C"), QStringLiteral("Cy"));
    EXPECT_TRUE(lock.findChildren<QAbstractButton *>().isEmpty());
    EXPECT_TRUE(lock.isHidden());
    EXPECT_EQ(lock.maximumSize(), QSize(0, 0)) << "takes no room";
}

TEST_F(E2eeScreens, TheLockShowsOneSafetyCodeOnBothSides)
{
    const auto ben
        = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
    standin.makeFriends(ana, ben);
    auto benDevice = readyDevice(ben);
    // Made before Ana's engine knows Ben's keys, so this lock has to appear through the engine's
    // notice and not through its constructor.
    df::ChatLock anaSide(first->engine.get(), ben.id, QStringLiteral("Ben"));
    df::ChatLock benSide(benDevice->engine.get(), ana.id, QStringLiteral("Ana"));
    // Ana's engine had its keys before Ben had his: it learns his when it next looks them up,
    // on a send to him, and her lock comes then.
    EXPECT_FALSE(anaSide.isLocked());
    EXPECT_TRUE(anaSide.isHidden());
    await(first->client->send(QStringLiteral("hug"),
                              df::testing::newId(),
                              ben.id,
                              QStringLiteral("hello"),
                              df::api::MomentTone::friendly));
    // No extra waiting here: the lock must be up to date by the time the send has finished.
    EXPECT_FALSE(anaSide.isHidden());
    df::ChatLock stranger(first->engine.get(), df::testing::newId(), QStringLiteral("Nobody"));
    EXPECT_TRUE(anaSide.isLocked());
    EXPECT_TRUE(benSide.isLocked());
    EXPECT_FALSE(stranger.isLocked()) << "no keys: no lock";
    // Without a lock there is no code to show, so the call gives null and opens no dialog.
    EXPECT_EQ(stranger.showSafetyCode(), nullptr);

    QStringList codes;
    for (df::ChatLock *lock : { &anaSide, &benSide }) {
        QAbstractButton *button = buttonNamed(lock, QStringLiteral("End-to-end encrypted"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolTip(), QStringLiteral("End-to-end encrypted"));
        QDialog *dialog = lock->showSafetyCode();
        ASSERT_TRUE(dialog);
        // Found by its object name, so renaming the label in the dialog breaks this lookup.
        auto *code = dialog->findChild<QLabel *>(QStringLiteral("safetyCode"));
        ASSERT_TRUE(code);
        codes << code->text();
        dialog->reject();
    }
    EXPECT_EQ(codes.size(), 2);
    // The size check above is not fatal, so value() is used: it gives an empty string where
    // indexing past the end would be invalid.
    EXPECT_EQ(codes.value(0), codes.value(1));
    // Two line breaks separate three lines.
    EXPECT_EQ(codes.value(0).count(QLatin1Char('\n')), 2) << "three lines";

    // Without the engine's keys the lock goes.
    first->engine->stop();
    EXPECT_FALSE(anaSide.isLocked());
    EXPECT_TRUE(anaSide.isHidden());
}
