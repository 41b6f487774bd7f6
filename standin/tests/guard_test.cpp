// The auth service and the relay against a client that guesses: codes that are spent after a few
// wrong tries, limits that answer 429 (also to a script on many loopback addresses) without
// locking the owner out, refreshes counted per address, Google sign-ins no one can lock, removed
// devices, names that hide what they are.

#include "relay_fixture.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <cerrno>
#include <df_testkit/processes.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace df::testing {
namespace {

// One auth request on a connection of its own from 127.0.0.`host`: every loopback address is
// this machine, so a script can use many. Its answer is read as it comes, without blocking.
class FromAddress
{
public:
    // A POST of `body` as JSON; without one, a GET.
    FromAddress(quint16 port, int host, const QByteArray &path, const Json &body)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source {};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + in_addr_t(host));
        sockaddr_in server {};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr *>(&source), sizeof(source)) != 0
            || ::connect(_fd, reinterpret_cast<sockaddr *>(&server), sizeof(server)) != 0) {
            _ended = true;
            return;
        }
        const QByteArray head = (body.is_null() ? "GET " : "POST ") + path
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\napikey: "
            + StandinProcess::publishableKey().toUtf8() + "\r\nConnection: close\r\n";
        const QByteArray content = QByteArray::fromStdString(body.dump());
        const QByteArray request = body.is_null()
            ? head + "\r\n"
            : head + "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(content.size()) + "\r\n\r\n" + content;
        _ended = ::send(_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL)
            != request.size();
    }
    ~FromAddress()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    FromAddress(const FromAddress &) = delete;
    FromAddress &operator=(const FromAddress &) = delete;

    // Takes what has arrived; true once the server has closed the connection.
    bool finished()
    {
        while (!_ended) {
            pollfd entry { _fd, POLLIN, 0 };
            if (::poll(&entry, 1, 0) <= 0)
                return false;
            char buffer[4096];
            const ssize_t got = ::recv(_fd, buffer, sizeof(buffer), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                _ended = true;
            else
                _answer.append(buffer, got);
        }
        return true;
    }
    // The answer's status once it has come in full; 0 when none came in time.
    int status()
    {
        if (!waitUntil([this] { return finished(); }, kPatienceMs))
            return 0;
        return _answer.startsWith("HTTP/1.1 ") ? _answer.mid(9, 3).toInt() : 0;
    }

private:
    int _fd = -1;
    bool _ended = false;
    QByteArray _answer;
};

const QByteArray kPasswordGrant = "/auth/v1/token?grant_type=password";
const QByteArray kRefreshGrant = "/auth/v1/token?grant_type=refresh_token";

Json passwordBody(const std::string &email, const std::string &password)
{
    return { { "email", email }, { "password", password } };
}

Json codeCheck(const QString &email, const QString &code, const char *type)
{
    return { { "email", email.toStdString() }, { "token", code.toStdString() }, { "type", type } };
}

// A code that is certainly not `code`.
QString wrongCode(const QString &code, int offset = 1)
{
    return QString::number((code.toInt() + offset) % 1000000).rightJustified(6, u'0');
}

::testing::AssertionResult limited(const Response &reply)
{
    const Json expected
        = { { "code", 429 },
            { "error_code", "over_request_rate_limit" },
            { "msg", "Too many attempts. Please wait a few minutes and try again." } };
    if (reply.status == 429 && reply.json == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "expected the 429 refusal, got " << reply.status << " " << reply.body.toStdString();
}

class GuardTest : public RelayTest
{
protected:
    Response sendCode(const std::string &email)
    {
        return client.auth(
            "POST", "/auth/v1/otp", { { "email", email }, { "create_user", false } });
    }
    Response checkCode(const QString &email, const QString &code, const char *type)
    {
        return client.auth("POST", "/auth/v1/verify", codeCheck(email, code, type));
    }
    Response passwordGrant(const std::string &email, const std::string &password)
    {
        return client.auth("POST",
                           "/auth/v1/token?grant_type=password",
                           { { "email", email }, { "password", password } });
    }
};

// The address that asked for a code has five wrong tries of it: then its checks are refused
// unread, the right one too, until it asks for a new code or the code expires.
TEST_F(GuardTest, ACodeIsRefusedToItsAskerPastFiveWrongTries)
{
    standin.createUser("ann@example.com");
    standin.settings({ { "confirmSignups", true } });
    const Json signUp = { { "email", "bo@example.com" }, { "password", "secret1" } };
    ASSERT_EQ(client.auth("POST", "/auth/v1/signup", signUp).status, 200);
    ASSERT_EQ(sendCode("ann@example.com").status, 200);

    for (const auto &[email, type] : { std::pair { u"bo@example.com"_s, "signup" },
                                       std::pair { u"ann@example.com"_s, "email" } }) {
        SCOPED_TRACE(type);
        const QString code = standin.latestCode(email, QString::fromLatin1(type));
        for (int i = 1; i <= 5; ++i) {
            const Response guess = checkCode(email, wrongCode(code, i), type);
            EXPECT_EQ(guess.status, 403);
            EXPECT_EQ(guess.text("msg"), "Token has expired or is invalid");
        }
        EXPECT_TRUE(limited(checkCode(email, code, type))) << "the right code comes too late";
    }
    // Such a code still expires, and is then refused as any other.
    standin.advanceClock(10 * 60);
    for (const auto &[email, type] : { std::pair { u"bo@example.com"_s, "signup" },
                                       std::pair { u"ann@example.com"_s, "email" } }) {
        const QString code = standin.latestCode(email, QString::fromLatin1(type));
        EXPECT_EQ(checkCode(email, code, type).status, 403) << type;
    }

    // A new code starts a new count: four wrong tries leave it usable.
    ASSERT_EQ(client.auth("POST", "/auth/v1/signup", signUp).status, 200);
    ASSERT_EQ(sendCode("ann@example.com").status, 200);
    for (const auto &[email, type] : { std::pair { u"bo@example.com"_s, "signup" },
                                       std::pair { u"ann@example.com"_s, "email" } }) {
        SCOPED_TRACE(type);
        const QString code = standin.latestCode(email, QString::fromLatin1(type));
        for (int i = 1; i <= 4; ++i)
            ASSERT_EQ(checkCode(email, wrongCode(code, i), type).status, 403);
        EXPECT_EQ(checkCode(email, code, type).status, 200);
    }
}

// A guesser on 127.0.0.2 to .9 checks wrong codes, on strangers' accounts and on the owner's:
// past five on one e-mail they are refused, and the code the owner asked for from 127.0.0.1 is
// neither spent nor held up.
TEST_F(GuardTest, WrongCodeChecksFromAnywhereNeverSpendTheOwnersCode)
{
    standin.createUser("ann@example.com");
    const QString email = u"ann@example.com"_s;
    const auto guess = [this](int i, const QString &on, const QString &code) {
        return FromAddress(
                   standin.port(), 2 + i % 8, "/auth/v1/verify", codeCheck(on, code, "email"))
            .status();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "a fresh window" : "the first window");
        ASSERT_EQ(sendCode("ann@example.com").status, 200);
        const QString code = standin.latestCode(email, u"email"_s);
        int onAnn = 0;
        for (int i = 0; i < 40; ++i) {
            const bool ann = i % 2;
            const QString on = ann ? email : u"person%1-%2@example.com"_s.arg(round).arg(i);
            const int expected = ann && ++onAnn > 5 ? 429 : 403;
            EXPECT_EQ(guess(i, on, wrongCode(code, i)), expected) << "check " << i + 1;
        }
        EXPECT_EQ(checkCode(email, code, "email").status, 200) << "the owner's right code";
        standin.advanceClock(15 * 60);
    }
}

TEST_F(GuardTest, EachAuthActionIsLimitedPerEmailAddress)
{
    client.signedUp("cy@example.com", "secret1");
    standin.settings({ { "confirmSignups", true } });
    const struct
    {
        const char *action;
        QString path;
        Json body;
    } cases[] = {
        { "signup",
          "/auth/v1/signup",
          { { "email", "dee@example.com" }, { "password", "secret1" } } },
        { "otp", "/auth/v1/otp", { { "email", "cy@example.com" }, { "create_user", false } } },
        { "password",
          "/auth/v1/token?grant_type=password",
          { { "email", "cy@example.com" }, { "password", "wrong-secret" } } },
        { "unknown address",
          "/auth/v1/token?grant_type=password",
          { { "email", "nobody@example.com" }, { "password", "secret1" } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        int answered = 0;
        Response last;
        for (int i = 0; i < 20; ++i) {
            last = client.auth("POST", c.path, c.body);
            if (last.status == 429)
                break;
            ++answered;
        }
        EXPECT_TRUE(limited(last));
        EXPECT_GE(answered, 5);
    }
    // Past the window of the address, within that of the e-mail address.
    standin.advanceClock(5 * 60);
    EXPECT_TRUE(limited(passwordGrant("cy@example.com", "secret1")))
        << "the right password waits too";
    EXPECT_EQ(passwordGrant("eve@example.com", "secret1").status, 400)
        << "other addresses are not held up";
    standin.advanceClock(10 * 60);
    EXPECT_EQ(passwordGrant("cy@example.com", "secret1").status, 200);
}

TEST_F(GuardTest, OneAddressIsLimitedAcrossEmailAddresses)
{
    int answered = 0;
    Response last;
    for (int i = 0; i < 40; ++i) {
        const std::string email = "person" + std::to_string(i) + "@example.com";
        last = sendCode(email);
        if (last.status == 429)
            break;
        EXPECT_EQ(last.status, 422) << "no such account";
        ++answered;
    }
    EXPECT_TRUE(limited(last));
    EXPECT_GE(answered, 10);
}

// Requests for codes to made-up e-mails, from another loopback address or from the owner's
// own, never hold up the code the owner asks for.
TEST_F(GuardTest, CodeRequestsForMadeUpEmailsLeaveTheOwnersCodeRequestAnswered)
{
    standin.createUser("ann@example.com");
    const Json owners = { { "email", "ann@example.com" }, { "create_user", false } };
    for (const int host : { 2, 1 }) {
        SCOPED_TRACE(host);
        int last = 0;
        for (int i = 0; i < 40 && last != 429; ++i) {
            const Json body = { { "email", "person" + std::to_string(i) + "@example.com" },
                                { "create_user", false } };
            last = FromAddress(standin.port(), host, "/auth/v1/otp", body).status();
        }
        EXPECT_EQ(last, 429) << "made-up e-mails are counted";
        EXPECT_EQ(FromAddress(standin.port(), 1, "/auth/v1/otp", owners).status(), 200);
    }
    EXPECT_EQ(checkCode(u"ann@example.com"_s,
                        standin.latestCode(u"ann@example.com"_s, u"email"_s),
                        "email")
                  .status,
              200);
}

TEST_F(GuardTest, PasswordChecksLeaveOtherCallsAnswered)
{
    const StandinUser ann = standin.registeredUser("ann@example.com", "Ann");
    // A second client, so that the grants do not hold the connections the first one has (six
    // per server), and the sync goes out only once every grant has reached the server.
    StandinClient guesser(standin);
    constexpr int kGrants = 6;
    std::vector<QNetworkReply *> grants;
    int sent = 0;
    for (int i = 0; i < kGrants; ++i) {
        const Json body = { { "email", "person" + std::to_string(i) + "@example.com" },
                            { "password", "wrong-secret" } };
        grants.push_back(guesser.start("POST",
                                       "/auth/v1/token?grant_type=password",
                                       QByteArray::fromStdString(body.dump()),
                                       { { "apikey", StandinProcess::publishableKey().toUtf8() },
                                         { "Content-Type", "application/json" } }));
        QObject::connect(grants.back(), &QNetworkReply::requestSent, [&sent] { ++sent; });
    }
    ASSERT_TRUE(waitUntil([&sent] { return sent == kGrants; }, df::testing::kPatienceMs));
    EXPECT_EQ(call(ann, "GET", "v2/sync").status, 200);
    const auto finished = std::count_if(
        grants.begin(), grants.end(), [](QNetworkReply *r) { return r->isFinished(); });
    EXPECT_LT(finished, kGrants)
        << "the sync was answered while passwords were still being checked";
    for (QNetworkReply *grant : grants)
        EXPECT_EQ(StandinClient::finish(grant).status, 400);
}

TEST_F(GuardTest, LoopbackAddressesCountAsOneAddress)
{
    int answered = 0;
    int last = 0;
    for (int i = 0; i < 40; ++i) {
        FromAddress guess(standin.port(),
                          2 + i,
                          kPasswordGrant,
                          passwordBody("person" + std::to_string(i) + "@example.com", "secret1"));
        last = guess.status();
        if (last != 400)
            break;
        ++answered;
    }
    EXPECT_EQ(last, 429);
    EXPECT_LE(answered, 30);
}

TEST_F(GuardTest, OnlyRefusedRefreshesCountAndEachAddressOnItsOwn)
{
    constexpr int kRefusals = 150;
    const auto refresh = [this](const std::string &token) {
        return client.auth("POST", kRefreshGrant, { { "refresh_token", token } });
    };
    const auto madeUpFrom = [this](int host) {
        FromAddress guess(standin.port(), host, kRefreshGrant, { { "refresh_token", "made-up" } });
        return guess.status();
    };
    // A room on short tokens refreshes far more often than a guesser is let guess.
    std::string token = standin.createUser(u"rae@example.com"_s).refreshToken.toStdString();
    for (int i = 0; i < kRefusals + 10; ++i) {
        const Response next = refresh(token);
        ASSERT_EQ(next.status, 200) << "refresh " << i + 1 << ": " << next.body.toStdString();
        token = next.json.at("refresh_token").get<std::string>();
    }
    // A script on this machine's first address uses up that address's refusals...
    for (int i = 0; i < kRefusals; ++i)
        ASSERT_EQ(refresh("made-up-" + std::to_string(i)).status, 400) << i;
    EXPECT_TRUE(limited(refresh("made-up")));
    // ...while a valid token from the same address is still taken, and another address has its
    // own count.
    const Response valid = refresh(token);
    EXPECT_EQ(valid.status, 200) << valid.body.toStdString();
    EXPECT_EQ(madeUpFrom(2), 400);
    // The count ends with its five minutes.
    standin.advanceClock(5 * 60 + 1);
    EXPECT_EQ(refresh("made-up").status, 400);
}

TEST_F(GuardTest, ARefusedRefreshOfAnIssuedTokenReadsAsRefusedWhateverItsAddressSent)
{
    const auto refresh = [this](const std::string &token) {
        return client.auth("POST", kRefreshGrant, { { "refresh_token", token } });
    };
    const StandinUser user = standin.createUser(u"rae@example.com"_s);
    // A token rotated away (past the while it answers again), and one of a session signed out.
    const std::string rotated = user.refreshToken.toStdString();
    const Response next = refresh(rotated);
    ASSERT_EQ(next.status, 200) << next.body.toStdString();
    standin.advanceClock(11);
    const StandinUser other = standin.signIn(user);
    const std::string signedOut = other.refreshToken.toStdString();
    ASSERT_EQ(client.auth("POST", "/auth/v1/logout?scope=local", Json::object(), other.accessToken)
                  .status,
              204);
    // Something else on this address spends its refusals.
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(refresh("made-up-" + std::to_string(i)).status, 400) << i;
    ASSERT_TRUE(limited(refresh("made-up")));

    for (const std::string &token : { rotated, signedOut }) {
        const Response refused = refresh(token);
        EXPECT_EQ(refused.status, 400)
            << "sign in again, not try later: " << refused.body.toStdString();
        EXPECT_EQ(refused.text("error"), "invalid_grant");
    }
}

TEST_F(GuardTest, GoogleSignInsAreNeverRefusedAndHaveABoundedRedirect)
{
    const QByteArray redirect = "http://127.0.0.1:47000/auth-callback";
    const auto authorize = [](const QByteArray &redirectTo) {
        return "/auth/v1/authorize?provider=google&redirect_to="
            + QUrl::toPercentEncoding(redirectTo) + "&code_challenge=" + QByteArray(43, 'c')
            + "&code_challenge_method=s256";
    };
    const auto beginFrom = [&](int host) {
        FromAddress page(standin.port(), host, authorize(redirect), nullptr);
        return page.status();
    };
    // The person's own sign-in, begun from her browser: its flow, and its answer once she
    // continues on the consent page.
    const auto begin = [&] {
        const Response page = client.get(QString::fromLatin1(authorize(redirect)));
        EXPECT_EQ(page.status, 200) << page.body.toStdString();
        return QRegularExpression(u"name=\"flow\" value=\"([A-Za-z0-9_-]+)\""_s)
            .match(QString::fromUtf8(page.body))
            .captured(1);
    };
    const auto finish = [&](const QString &flow) {
        QUrlQuery form;
        form.addQueryItem(u"flow"_s, flow);
        form.addQueryItem(u"email"_s, u"pat%40example.com"_s);
        form.addQueryItem(u"action"_s, u"continue"_s);
        return client
            .send("POST",
                  u"/auth/v1/callback"_s,
                  form.toString(QUrl::FullyEncoded).toUtf8(),
                  { { "Content-Type", "application/x-www-form-urlencoded" } })
            .status;
    };
    const Response tooLong
        = client.get(QString::fromLatin1(authorize(redirect + "?pad=" + QByteArray(1100, 'x'))));
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.text("msg"), "redirect_to is longer than 1024 characters");
    EXPECT_EQ(client.get(QString::fromLatin1(authorize(redirect + "?pad=" + QByteArray(900, 'x'))))
                  .status,
              200);

    // A script on 70 other addresses begins more than the flows kept in all...
    const QString mine = begin();
    for (int host = 2; host < 72; ++host) {
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(beginFrom(host), 200) << "127.0.0." << host << ", " << i;
    }
    // ...and others are still welcome, the person's flow among the kept.
    EXPECT_EQ(beginFrom(72), 200);
    EXPECT_EQ(finish(mine), 302);
    // A web page in her browser begins many from her own address: her next one is still taken.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(client.get(QString::fromLatin1(authorize(redirect))).status, 200) << i;
    EXPECT_EQ(finish(begin()), 302);
}

TEST_F(GuardTest, AGuesserElsewhereNeitherLocksTheOwnerOutNorLearnsThePassword)
{
    // Ann has signed in from 127.0.0.1; the guesser uses two other addresses.
    client.signedUp(u"ann@example.com"_s, u"secret1"_s);
    const auto guess = [this](int i, const std::string &password) {
        return FromAddress(standin.port(),
                           9 + i % 2,
                           kPasswordGrant,
                           passwordBody("ann@example.com", password))
            .status();
    };
    int answered = 0;
    for (int i = 0; i < 40 && guess(i, "guess" + std::to_string(i)) == 400; ++i)
        ++answered;
    EXPECT_GE(answered, 5);
    EXPECT_LE(answered, 15);
    EXPECT_EQ(guess(0, "secret1"), 429) << "the right password tells a guesser nothing";
    EXPECT_EQ(passwordGrant("ann@example.com", "secret1").status, 200);

    // Codes: the guesser is refused past five wrong checks, and the account refuses the owner
    // no right one.
    const QString email = u"ann@example.com"_s;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(sendCode("ann@example.com").status, 200);
        const QString code = standin.latestCode(email, u"email"_s);
        for (int i = 1; i <= 5; ++i) {
            FromAddress wrong(standin.port(),
                              9,
                              "/auth/v1/verify",
                              codeCheck(email, wrongCode(code, i), "email"));
            EXPECT_EQ(wrong.status(), round == 0 ? 403 : 429) << "round " << round << ", try " << i;
        }
    }
    EXPECT_EQ(checkCode(email, standin.latestCode(email, u"email"_s), "email").status, 200);
}

TEST_F(GuardTest, TheOwnersPasswordCheckGoesAheadOfStrangersWaiting)
{
    client.signedUp(u"ann@example.com"_s, u"secret1"_s);
    constexpr int kGuesses = 16;
    std::vector<std::unique_ptr<FromAddress>> guesses;
    for (int i = 0; i < kGuesses; ++i)
        guesses.push_back(std::make_unique<FromAddress>(
            standin.port(),
            9,
            kPasswordGrant,
            passwordBody("person" + std::to_string(i) + "@example.com", "secret1")));
    const auto finished = [&guesses] {
        return std::count_if(
            guesses.begin(), guesses.end(), [](auto &guess) { return guess->finished(); });
    };
    // Once one is answered, the server has long read the others and queued their checks.
    ASSERT_TRUE(waitUntil([&] { return finished() > 0; }, kPatienceMs));
    FromAddress owner(
        standin.port(), 1, kPasswordGrant, passwordBody("ann@example.com", "secret1"));
    ASSERT_TRUE(waitUntil([&] { return owner.finished(); }, kPatienceMs));
    const auto before = finished();
    EXPECT_EQ(owner.status(), 200);
    EXPECT_LE(before, kGuesses / 2) << "the owner waited behind the strangers' checks";
    for (auto &guess : guesses)
        EXPECT_EQ(guess->status(), 400);
}

TEST_F(GuardTest, ARemovedDevicesTokensGet401WhateverHeadersTheyCarry)
{
    const StandinUser desk = standin.registeredUser("ann@example.com", "Ann");
    StandinUser laptop = desk;
    const Json session = client.signIn(desk.email, StandinProcess::kTestPassword);
    laptop.accessToken = QString::fromStdString(session.at("access_token").get<std::string>());
    laptop.refreshToken = QString::fromStdString(session.at("refresh_token").get<std::string>());
    const Headers onDesk { { "X-DF-Install", "fedcba9876543210fedcba9876543210" } };
    const Headers onLaptop { { "X-DF-Install", "0123456789abcdef0123456789abcdef" } };
    ASSERT_EQ(call(desk, "GET", "v2/sync", nullptr, onDesk).status, 200);
    ASSERT_EQ(call(laptop, "GET", "v2/sync", nullptr, onLaptop).status, 200);
    // A thief with the laptop's token calls from elsewhere too.
    ASSERT_EQ(call(laptop, "GET", "v2/sync", nullptr, onDesk).status, 200);
    ASSERT_EQ(call(laptop, "GET", "v2/sync").status, 200);

    const Json devices = call(desk, "GET", "v2/devices", nullptr, onDesk).json.at("devices");
    ASSERT_EQ(devices.size(), 2u) << devices.dump();
    ASSERT_EQ(devices.at(1).at("current"), false);
    ASSERT_EQ(
        call(desk,
             "DELETE",
             u"v2/devices/"_s + QString::fromStdString(devices.at(1).at("id").get<std::string>()),
             nullptr,
             onDesk)
            .status,
        200);

    const Headers variants[] = { onLaptop,
                                 onDesk,
                                 {},
                                 { { "X-DF-Install", "00000000000000000000000000000000" } },
                                 { { "X-DF-Install", "not-an-install" } } };
    for (const Headers &headers : variants) {
        SCOPED_TRACE(headers.isEmpty() ? "no install" : headers.first().second.toStdString());
        EXPECT_TRUE(refused(call(laptop, "GET", "v2/sync", nullptr, headers), 401, "unauthorized"));
    }
    const Response refresh
        = client.auth("POST",
                      "/auth/v1/token?grant_type=refresh_token",
                      { { "refresh_token", laptop.refreshToken.toStdString() } });
    EXPECT_EQ(refresh.status, 400) << "its refresh token is revoked too";
    EXPECT_EQ(call(desk, "GET", "v2/sync", nullptr, onDesk).status, 200);
}

TEST_F(GuardTest, NamesThatHideWhatTheyAreAreRefused)
{
    const StandinUser ann = standin.registeredUser("ann@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bo@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const std::string override = "\u202Enna";
    const std::string zeroWidth = "A\u200Bnn";
    const Json avatar = { { "character", "fox" }, { "style", 0 }, { "traits", Json::object() } };

    const StandinUser cy = standin.createUser("cy@example.com");
    const Response renamed
        = call(cy, "POST", "v2/register", { { "name", override }, { "avatar", avatar } });
    EXPECT_TRUE(refused(renamed, 400, "bad_name"));
    EXPECT_EQ(renamed.text("error"),
              "A name cannot hold characters that change the direction of the text.");
    const Response nickname
        = call(ann, "PUT", "v2/nicknames", { { "id", id(bo) }, { "nickname", zeroWidth } });
    EXPECT_TRUE(refused(nickname, 400, "bad_name"));
    EXPECT_EQ(nickname.text("error"), "A name cannot hold invisible characters.");
    const std::string family = "Mo \U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(call(ann, "PUT", "v2/nicknames", { { "id", id(bo) }, { "nickname", family } }).status,
              200);
    EXPECT_EQ(sync(ann).at("nicknames").at(id(bo)), family);

    // The same rule as the app's: real names and flags pass, blank letters and stacks do not.
    const std::string scotland = "Bo 🏴󠁧󠁢󠁳󠁣󠁴"
                                 "󠁿";
    const std::string persian = "نیک‌نام";
    for (const std::string &accepted : { scotland, persian }) {
        EXPECT_EQ(
            call(ann, "PUT", "v2/nicknames", { { "id", id(bo) }, { "nickname", accepted } }).status,
            200);
        EXPECT_EQ(sync(ann).at("nicknames").at(id(bo)), accepted);
    }
    const std::string stacked = "a" + [] {
        std::string marks;
        for (int i = 0; i < 500; ++i)
            marks += "́";
        return marks;
    }();
    for (const std::string &hidden :
         { std::string("ㅤ"), std::string("A͏nn"), std::string("Ann‌"), stacked }) {
        SCOPED_TRACE(QByteArray::fromStdString(hidden).left(24).toPercentEncoding().toStdString());
        const Response reply
            = call(cy, "POST", "v2/register", { { "name", hidden }, { "avatar", avatar } });
        EXPECT_TRUE(refused(reply, 400, "bad_name"));
        EXPECT_EQ(reply.text("error"), "A name cannot hold invisible characters.");
    }
    const Response separated
        = call(cy, "POST", "v2/register", { { "name", "Ann Lee" }, { "avatar", avatar } });
    EXPECT_EQ(separated.text("error"),
              "A name cannot hold line breaks, tabs or other control characters.");
}

std::string repeated(const std::string &piece, int times, const std::string &between = {})
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i > 0 ? between : std::string()) + piece;
    return out;
}

// The relay holds a moment's text to what the app sends: 120 characters within 1,920 code
// units. What a prober sent (a thousand accented letters; eight and a half thousand emoji joined
// into one character) is refused on every route that carries a text, and nothing of it is kept.
TEST_F(GuardTest, AMomentsTextIsBoundedAsTheAppSendsIt)
{
    const StandinUser ann = standin.registeredUser("ann@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bo@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const std::string circle = newId();
    ASSERT_EQ(call(ann,
                   "PUT",
                   "v2/circles",
                   { { "id", circle },
                     { "name", "Us" },
                     { "members", std::vector<std::string> { id(bo) } } })
                  .status,
              200);
    const std::string accented = "a\u0301\u0301\u0301\u0301";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    const auto send = [&](const char *route, const std::string &text) {
        const std::string route_ = route;
        if (route_ == "v2/moments")
            return call(ann,
                        "POST",
                        route,
                        { { "id", newId() },
                          { "recipient", id(bo) },
                          { "gesture", "wave" },
                          { "text", text },
                          { "tone", "friendly" } });
        if (route_ == "v2/circle-moments")
            return call(ann,
                        "POST",
                        route,
                        { { "id", newId() },
                          { "circle", circle },
                          { "gesture", "wave" },
                          { "text", text } });
        return call(ann,
                    "POST",
                    route,
                    { { "id", newId() },
                      { "recipient", id(bo) },
                      { "at", 4102444800.0 },
                      { "text", text } });
    };
    const struct
    {
        const char *name;
        std::string text;
        bool taken;
    } cases[] = {
        { "120 accented letters", repeated(accented, 120), true },
        { "120 families (1,320 units)", repeated(family, 120), true },
        { "lines", "see\nyou", true },
        { "121 letters", std::string(121, 'a'), false },
        { "1,000 accented letters", repeated(accented, 1000), false },
        { "8,501 emoji joined into one", repeated("\U0001F600", 8501, "\u200D"), false },
        { "641 emoji joined (1,922 units)", repeated("\U0001F600", 641, "\u200D"), false },
    };
    int kept = 0;
    for (const char *route : { "v2/moments", "v2/circle-moments", "v2/reminders" }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(route) + ": " + c.name);
            const Response reply = send(route, c.text);
            if (c.taken) {
                EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
                ++kept;
            } else {
                EXPECT_TRUE(refused(reply, 400, "bad_body"));
                EXPECT_EQ(reply.text("error"), "Field text is too long");
            }
        }
    }
    const Json world = sync(bo);
    const std::size_t arrived = world.at("moments").size() + world.at("groupMoments").size();
    EXPECT_EQ(arrived, 6u);
    EXPECT_EQ(call(bo, "GET", "v2/reminders").json.at("reminders").size(), 3u);
    EXPECT_EQ(kept, 9);
}

// Names pass the app's rule on this side too: a selector only after an emoji, four emoji joined
// at most, 512 code units at most.
TEST_F(GuardTest, NamesKeepTheAppsRuleOnSelectorsJoinsAndLength)
{
    const StandinUser ann = standin.registeredUser("ann@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bo@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const std::string smile = "\U0001F600";
    const struct
    {
        const char *name;
        std::string nickname;
        std::string problem; // empty: taken
    } cases[] = {
        { "a selector alone", "\uFE00", "A name cannot hold invisible characters." },
        { "selectors after letters", "Bo\uFE0F\uFE0E", "A name cannot hold invisible characters." },
        { "a heart in its emoji look", "Bo \u2764\uFE0F", "" },
        { "four emoji joined", repeated(smile, 4, "\u200D"), "" },
        { "five emoji joined",
          repeated(smile, 5, "\u200D"),
          "A name cannot join more than four emoji into one." },
        { "2,001 emoji joined into one character",
          repeated(smile, 2001, "\u200D"),
          "This name is too long. Use fewer emoji or marks." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Response reply
            = call(ann, "PUT", "v2/nicknames", { { "id", id(bo) }, { "nickname", c.nickname } });
        if (c.problem.empty()) {
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_EQ(sync(ann).at("nicknames").at(id(bo)), c.nickname);
        } else {
            EXPECT_TRUE(refused(reply, 400, "bad_name"));
            EXPECT_EQ(reply.text("error"), c.problem);
        }
    }
}

TEST_F(GuardTest, EmailAddressesAreCheckedAsAWhole)
{
    standin.settings({ { "confirmSignups", false } });
    for (const std::string &email : { std::string("x@y.zz\n"),
                                      std::string("x@y.zz\r"),
                                      std::string("x\0y@ex.com", 10),
                                      std::string("x@y\u0085.zz"),
                                      std::string("\nx@y.zz"),
                                      std::string("x\u202E@y.zz"),
                                      std::string("\u202Ezz.y@x"),
                                      std::string("x\u200By@ex.com"),
                                      std::string("x@ex\u200B.com"),
                                      std::string("x@y.zz\u2028") }) {
        SCOPED_TRACE(QByteArray::fromStdString(email).toPercentEncoding().toStdString());
        const Response reply = client.auth(
            "POST", "/auth/v1/signup", { { "email", email }, { "password", "secret1" } });
        EXPECT_EQ(reply.status, 422);
        EXPECT_EQ(reply.text("msg"), "Unable to validate email address: invalid format");
    }
}

// What is no e-mail address, however long, is refused on every route that counts per e-mail
// before it is counted: it neither spends the address's tries nor takes room in the counts.
TEST_F(GuardTest, WhatIsNoEmailAddressIsRefusedBeforeItIsCounted)
{
    standin.createUser("ann@example.com");
    const std::string longest = std::string(254 - 12, 'a') + "@example.com";
    const std::string notAddresses[] = {
        "a" + longest,       std::string(60 * 1024, 'x') + "@example.com",
        "ann.example.com",   "ann@example",
        "ann@example.com\n", "",
        "@example.com",      "ann@exa mple.com",
    };
    const struct
    {
        const char *route;
        QString path;
        Json body;
    } routes[] = {
        { "code check", "/auth/v1/verify", { { "token", "123456" }, { "type", "email" } } },
        { "password", "/auth/v1/token?grant_type=password", { { "password", "secret1" } } },
        { "code request", "/auth/v1/otp", { { "create_user", false } } },
        { "sign-up", "/auth/v1/signup", { { "password", "secret1" } } },
    };
    for (const auto &r : routes) {
        SCOPED_TRACE(r.route);
        // More than one address may try in a window, were they counted.
        for (int i = 0; i < 40; ++i) {
            Json body = r.body;
            body["email"] = notAddresses[i % std::size(notAddresses)];
            const Response reply = client.auth("POST", r.path, body);
            ASSERT_EQ(reply.status, 422) << "try " << i + 1 << ": " << reply.body.left(200).data();
            EXPECT_EQ(reply.text("msg"), "Unable to validate email address: invalid format");
        }
    }
    EXPECT_EQ(checkCode(QString::fromStdString(longest), u"123456"_s, "email").status, 403)
        << "254 characters are an address";

    // The real e-mail's counts and the address's are as they were.
    ASSERT_EQ(sendCode("ann@example.com").status, 200);
    const QString email = u"ann@example.com"_s;
    const QString code = standin.latestCode(email, u"email"_s);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(
            FromAddress(
                standin.port(), 2, "/auth/v1/verify", codeCheck(email, wrongCode(code, i), "email"))
                .status(),
            i <= 5 ? 403 : 429)
            << "a stranger's check " << i;
    }
    EXPECT_EQ(checkCode(email, code, "email").status, 200) << "the owner's right code";
    EXPECT_EQ(passwordGrant("nobody@example.com", "secret1").status, 400)
        << "password checks from this address go on";
}

} // namespace
} // namespace df::testing
