/*
 * Drives the account screen against a fake central state whose operations stay open until a test
 * ends them. Each operation goes through one coroutine that records the call, turns busy on and
 * waits; finish() sets the error and releases it with a result. A test builds a Screen, finds
 * fields and buttons by the text a user sees, submits or clicks, and compares the recorded calls,
 * the mode and the error line. After finish() it must let the event loop settle before it looks at
 * the screen. The last test saves pictures of several states under the application's theme.
 */
#include "account/account_screen.h"
#include "state/account_operations.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <df_build/paths.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <qcoro/qcorosignal.h>

using Mode = df::AccountScreen::Mode;

namespace {

// The central state as the screen sees it. Operations wait until the test releases them.
class FakeAccount : public df::AccountOperations
{
    Q_OBJECT
public:
    QString error() const override { return _error; }
    bool busy() const override { return _busy; }
    bool googleAvailable() const override { return google; }
    void clearError() override
    {
        _error.clear();
        Q_EMIT changed();
    }
    void showError(const QString &message) override
    {
        _error = message;
        Q_EMIT changed();
    }
    QCoro::Task<bool> signIn(QString e, QString p) override { return op(u"signIn", e, p); }
    QCoro::Task<df::SignUpOutcome> signUp(QString e, QString p) override
    {
        // True means signed in; for false the fake answers with what the test put in `signUpEnds`,
        // whatever error was given to finish().
        const bool signedIn = co_await op(u"signUp", e, p);
        co_return signedIn ? df::SignUpOutcome::signedIn : signUpEnds;
    }
    QCoro::Task<bool> verify(QString e, QString c) override { return op(u"verify", e, c); }
    QCoro::Task<bool> sendLoginCode(QString e) override { return op(u"sendLoginCode", e, {}); }
    QCoro::Task<bool> verifyLoginCode(QString e, QString c) override
    {
        return op(u"verifyLoginCode", e, c);
    }
    QCoro::Task<bool> signInWithGoogle() override { return op(u"google", {}, {}); }

    // Ends the operation under way with `result` and, when given, an error.
    void finish(bool result, const QString &error = {})
    {
        // The error is set before the signal, since op() then clears the busy flag and emits
        // changed(), and the screen must find the final text by then. Without `error` the text is
        // empty.
        _error = error;
        Q_EMIT released(result);
    }

    bool google = true;
    QStringList calls;
    // How a sign-up that does not sign in ends.
    df::SignUpOutcome signUpEnds = df::SignUpOutcome::codeSent;

Q_SIGNALS:
    void released(bool result);

private:
    // Runs up to the wait inside the call itself, so `calls` and busy() are up to date when
    // submit() returns. `name` is a view and is read before the wait; `a` and `b` are owned by the
    // coroutine. A second operation is not refused while one is open.
    QCoro::Task<bool> op(QStringView name, QString a, QString b)
    {
        calls << name.toString() + QLatin1Char('(') + a + QLatin1Char(',') + b + QLatin1Char(')');
        _busy = true;
        _error.clear();
        Q_EMIT changed();
        // An operation that is never finished stays suspended here, so the tests end each one they
        // start.
        const bool result = co_await qCoro(this, &FakeAccount::released);
        _busy = false;
        Q_EMIT changed();
        co_return result;
    }

    QString _error;
    bool _busy = false;
};

// The screen refers to the state and the frame clock, and the frame clock to the fake clock, so
// the order of the members matters: the screen is built last and goes first.
struct Screen
{
    FakeAccount state;
    df::testing::FakeClock clock;
    df::kit::FrameClock frames { clock };
    df::AccountScreen screen { state, QImage(), frames };

    // Looks at hidden widgets too, so a test can fill in a field that the present mode does not
    // show. Fields are found by their placeholder, since their text is what the user typed; other
    // widgets by their text. Null when nothing matches.
    template<typename T> T *find(const QString &text) const
    {
        for (T *w : screen.findChildren<T *>()) {
            if constexpr (std::is_same_v<T, QLineEdit>) {
                if (w->placeholderText() == text)
                    return w;
            } else if (w->text() == text) {
                return w;
            }
        }
        return nullptr;
    }
    QLineEdit *field(const char *placeholder) const
    {
        return find<QLineEdit>(QString::fromUtf8(placeholder));
    }
    QPushButton *button(const char *text) const
    {
        return find<QPushButton>(QString::fromUtf8(text));
    }
    // The ending covers both captions, "Continue with Google" and "Sign up with Google".
    // isVisibleTo() asks whether the button would show along with the screen; isVisible() would be
    // false, as the tests that ask never show the screen.
    bool googleShown() const
    {
        for (QPushButton *b : screen.findChildren<QPushButton *>())
            if (b->text().endsWith(QStringLiteral("with Google")) && b->isVisibleTo(&screen))
                return true;
        return false;
    }
    QString errorLine() const
    {
        // The error label is known by its "variant" property. A hidden one counts as no error,
        // whatever text it still holds.
        for (QLabel *l : screen.findChildren<QLabel *>())
            if (l->property("variant").toString() == QStringLiteral("error"))
                return l->isVisibleTo(&screen) ? l->text() : QString();
        return {};
    }
};

} // namespace

TEST(AccountScreen, RefusalsNeverReachTheService)
{
    struct Case
    {
        Mode mode;
        const char *email;
        const char *password;
        const char *code;
        const char *error;
    };
    // Each row breaks one rule: no "@", no dot in the domain, an empty address, a password of 7
    // characters, two "@", a code of 5 digits, and a code of 6 characters with a letter among
    // them.
    const std::vector<Case> cases = {
        { Mode::signIn, "not-an-address", "whatever1", "", "Please enter a valid email address." },
        { Mode::signIn, "a@b", "whatever1", "", "Please enter a valid email address." },
        { Mode::create, "", "whatever1", "", "Please enter a valid email address." },
        { Mode::create,
          "zoe@example.com",
          "seven77",
          "",
          "Please use a password of at least 8 characters." },
        { Mode::codeSend, "zoe@@example.com", "", "", "Please enter a valid email address." },
        { Mode::confirm,
          "zoe@example.com",
          "",
          "12345",
          "Please enter the 6-digit code from your email." },
        { Mode::codeEnter,
          "zoe@example.com",
          "",
          "12a456",
          "Please enter the 6-digit code from your email." },
    };
    for (const Case &c : cases) {
        Screen s;
        s.screen.go(c.mode);
        s.field("Email")->setText(QString::fromUtf8(c.email));
        s.field("Password")->setText(QString::fromUtf8(c.password));
        s.field("6-digit code")->setText(QString::fromUtf8(c.code));
        s.screen.submit();
        EXPECT_TRUE(s.state.calls.isEmpty()) << df::AccountScreen::modeName(c.mode).toStdString();
        EXPECT_EQ(s.errorLine(), QString::fromUtf8(c.error));
        EXPECT_EQ(s.screen.mode(), c.mode);
    }

    // The address is checked as a whole: a control character anywhere, a final line break
    // included, makes it invalid; only spaces around it are forgiven.
    const QChar nul(0);
    // Mostly characters that cannot be seen: line breaks, NUL, delete (U+007F), next line
    // (U+0085), the right-to-left override (U+202E), the zero-width space (U+200B) and the line
    // separator (U+2028), placed at the start, in the middle or at the end.
    const QString refused[] = {
        QStringLiteral("x@y.z\n"),
        QStringLiteral("x@y.z\r\n"),
        QStringLiteral("\nx@y.z"),
        QStringLiteral("x@y.z") + nul,
        QStringLiteral("x") + nul + QStringLiteral("@y.z"),
        QStringLiteral("x@y.z\x7f"),
        QStringLiteral("x@y.z\u0085"),
        QStringLiteral("x\u202E@y.z"),
        QStringLiteral("\u202Ez.y@x"),
        QStringLiteral("x\u200By@y.z"),
        QStringLiteral("x@y\u200B.z"),
        QStringLiteral("x@y.z\u2028"),
    };
    // The three modes that take an address; the two that take a code show no such field.
    for (const Mode mode : { Mode::signIn, Mode::create, Mode::codeSend }) {
        for (const QString &email : refused) {
            // Percent encoding makes the invisible characters readable in a failure message.
            SCOPED_TRACE(email.toUtf8().toPercentEncoding().toStdString());
            Screen s;
            s.screen.go(mode);
            s.field("Email")->setText(email);
            s.field("Password")->setText(QStringLiteral("whatever1"));
            s.screen.submit();
            EXPECT_TRUE(s.state.calls.isEmpty());
            EXPECT_EQ(s.errorLine(), QStringLiteral("Please enter a valid email address."));
        }
    }
}

TEST(AccountScreen, SignUpWaitingForItsCodeAsksForTheCode)
{
    Screen s;
    s.screen.go(Mode::create);
    s.field("Email")->setText(QStringLiteral("  zoe@example.com "));
    // Exactly 8 characters, the shortest password a new account accepts; "seven77" above has 7 and
    // is refused.
    s.field("Password")->setText(QStringLiteral("eight888"));
    s.screen.submit();
    EXPECT_EQ(s.state.calls, QStringList { QStringLiteral("signUp(  zoe@example.com ,eight888)") })
        << "texts go as typed; the state trims";
    // False with the default `signUpEnds`, codeSent, is a sign-up that went through but waits for
    // its code.
    s.state.finish(false);
    df::testing::settle();
    EXPECT_EQ(s.screen.mode(), Mode::confirm);
    EXPECT_FALSE(s.field("Email")->isVisibleTo(&s.screen));
    EXPECT_TRUE(s.field("6-digit code")->isVisibleTo(&s.screen));
    bool subtitleShown = false;
    for (QLabel *l : s.screen.findChildren<QLabel *>())
        subtitleShown |= l->text() == QStringLiteral("We sent a code to zoe@example.com.");
    EXPECT_TRUE(subtitleShown);

    // A sign-up that failed, with a message or refused as busy without one, stays where it was.
    for (const QString &error : { QStringLiteral("User already registered"), QString() }) {
        Screen t;
        // An empty message goes with the busy outcome, and the screen must then show no error at
        // all.
        t.state.signUpEnds = error.isEmpty() ? df::SignUpOutcome::busy : df::SignUpOutcome::failed;
        t.screen.go(Mode::create);
        t.field("Email")->setText(QStringLiteral("zoe@example.com"));
        t.field("Password")->setText(QStringLiteral("eight888"));
        t.screen.submit();
        t.state.finish(false, error);
        df::testing::settle();
        EXPECT_EQ(t.screen.mode(), Mode::create);
        EXPECT_EQ(t.errorLine(), error);
    }
}

TEST(AccountScreen, EnterTwiceStartsOneSignInAndBusyDisablesBothButtons)
{
    Screen s;
    s.field("Email")->setText(QStringLiteral("zoe@example.com"));
    s.field("Password")->setText(QStringLiteral("secret-pass"));
    Q_EMIT s.field("Password")->returnPressed();
    // The fake would record a second operation, so one entry in `calls` means that the screen
    // itself held back the second Enter.
    Q_EMIT s.field("Password")->returnPressed();
    EXPECT_EQ(s.state.calls.size(), 1);
    EXPECT_FALSE(s.button("Continue with Google")->isEnabled());
    bool primaryDisabled = false;
    // The label is empty while the ring shows, so the button cannot be found by its caption and is
    // looked up by this state.
    for (QPushButton *b : s.screen.findChildren<QPushButton *>())
        primaryDisabled |= b->text().isEmpty() && !b->isEnabled(); // the busy ring, no label
    EXPECT_TRUE(primaryDisabled);
    EXPECT_TRUE(s.button("New here? Create an account")->isEnabled()) << "links still work";
    s.state.finish(true);
    df::testing::settle();
    EXPECT_TRUE(s.button("Sign in")->isEnabled());
}

TEST(AccountScreen, LinksClearTheErrorAndKeepTheTypedAddress)
{
    Screen s;
    s.field("Email")->setText(QStringLiteral("zoe@example.com"));
    s.state.showError(QStringLiteral("Invalid login credentials"));
    // One click must do three things: change the mode, clear the error of the old one, and leave
    // the address in its field.
    s.button("Forgot your password? Email me a code")->click();
    EXPECT_EQ(s.screen.mode(), Mode::codeSend);
    EXPECT_TRUE(s.errorLine().isEmpty());
    EXPECT_EQ(s.field("Email")->text(), QStringLiteral("zoe@example.com"));
    EXPECT_FALSE(s.googleShown());

    // A code that could not be sent keeps the mode; one that was sent moves on.
    s.button("Send me a code")->click();
    s.state.finish(false, QStringLiteral("Signups not allowed for otp"));
    df::testing::settle();
    EXPECT_EQ(s.screen.mode(), Mode::codeSend);
    EXPECT_EQ(s.errorLine(), QStringLiteral("Signups not allowed for otp"));
    s.button("Send me a code")->click();
    s.state.finish(true);
    df::testing::settle();
    EXPECT_EQ(s.screen.mode(), Mode::codeEnter);
}

TEST(AccountScreen, GoogleIsOfferedOnlyWithItsHookAndOnlyToSignInOrCreate)
{
    Screen s;
    EXPECT_TRUE(s.button("Continue with Google")->isVisibleTo(&s.screen));
    s.screen.go(Mode::create);
    EXPECT_TRUE(s.button("Sign up with Google")->isVisibleTo(&s.screen));
    s.button("Sign up with Google")->click();
    EXPECT_EQ(s.state.calls, QStringList { QStringLiteral("google(,)") });
    s.state.finish(false);
    df::testing::settle();

    Screen without;
    // Set after the screen was built and without changed(), so go() must make the screen ask
    // googleAvailable() again.
    without.state.google = false;
    without.screen.go(Mode::signIn);
    EXPECT_FALSE(without.googleShown());
}

// What a screen reader says for each control that shows: its role and name.
TEST(AccountScreen, EveryFieldAndButtonHasANameForScreenReaders)
{
    struct Case
    {
        Mode mode;
        QStringList fields; // the names of the fields shown, top to bottom
    };
    const Case cases[] = {
        { Mode::signIn, { QStringLiteral("Email"), QStringLiteral("Password") } },
        { Mode::create, { QStringLiteral("Email"), QStringLiteral("Password") } },
        { Mode::codeSend, { QStringLiteral("Email") } },
        { Mode::codeEnter, { QStringLiteral("6-digit code") } },
        { Mode::confirm, { QStringLiteral("6-digit code") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(df::AccountScreen::modeName(c.mode).toStdString());
        Screen s;
        s.screen.go(c.mode);
        QStringList fields;
        for (QLineEdit *field : s.screen.findChildren<QLineEdit *>()) {
            if (!field->isVisibleTo(&s.screen))
                continue;
            QAccessibleInterface *said = QAccessible::queryAccessibleInterface(field);
            ASSERT_TRUE(said);
            EXPECT_EQ(said->role(), QAccessible::EditableText);
            fields << said->text(QAccessible::Name);
        }
        // Compares the spoken names of the visible fields in order, so an extra, hidden or renamed
        // field fails.
        EXPECT_EQ(fields, c.fields);
        for (QPushButton *button : s.screen.findChildren<QPushButton *>()) {
            if (!button->isVisibleTo(&s.screen))
                continue;
            QAccessibleInterface *said = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(said);
            // Buttons need just some name, as the captions differ by mode; a name of spaces counts
            // as none.
            EXPECT_FALSE(said->text(QAccessible::Name).trimmed().isEmpty())
                << button->metaObject()->className();
        }
    }
}

TEST(AccountScreen, ScreenshotsOfItsStates)
{
    QApplication &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    // applyTheme() changes the whole application, which other tests in this process share, so its
    // look is kept here and put back at the end.
    const QString oldSheet = app.styleSheet();
    const QPalette oldPalette = app.palette();
    df::applyTheme(app);
    QDir().mkpath(df::paths::screenshots());
    struct Shot
    {
        const char *name;
        QSize size;
        Mode mode;
        const char *error;
        bool busy;
    };
    for (const Shot &shot :
         { Shot { "account-sign-in", { 1280, 720 }, Mode::signIn, "", false },
           Shot { "account-create-error",
                  { 1280, 720 },
                  Mode::create,
                  "Please use a password of at least 8 characters.",
                  false },
           Shot { "account-confirm-narrow", { 360, 640 }, Mode::confirm, "", false },
           Shot { "account-sign-in-busy", { 360, 640 }, Mode::signIn, "", true } }) {
        Screen s;
        s.screen.resize(shot.size);
        s.field("Email")->setText(QStringLiteral("zoe@example.com"));
        s.screen.go(shot.mode);
        s.field("Password")->setText(QStringLiteral("secret"));
        if (*shot.error)
            s.state.showError(QString::fromUtf8(shot.error));
        // The sign-in started here is left open while the picture is taken, so the busy look is in
        // it.
        if (shot.busy)
            s.screen.submit();
        s.screen.show();
        const QImage image = s.screen.grab().toImage();
        EXPECT_TRUE(image.save(df::paths::screenshots() + QStringLiteral("/")
                               + QString::fromUtf8(shot.name) + QStringLiteral(".png")));
        // The operation is ended before the screen and the state it waits on are destroyed.
        if (shot.busy) {
            s.state.finish(false);
            df::testing::settle();
        }
    }
    app.setStyleSheet(oldSheet);
    app.setPalette(oldPalette);
}

#include "account_screen_test.moc"
