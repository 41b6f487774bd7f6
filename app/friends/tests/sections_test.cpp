// The friend views of the sidebar over a central state on the fake network: the open requests
// with their headings, names and buttons, and the circles with their rows and the editor that
// names a circle and chooses who is in it.
#include "friends/circle_editor.h"
#include "friends/circles_section.h"
#include "friends/requests_section.h"
#include "friends_fixture.h"
#include "settings/tests/view_probes.h"
#include "widgets/elided_label.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>

namespace {

using df::Json;
using df::testing::Answer;
using df::testing::circleJson;
using df::testing::FakeRequest;
using df::testing::person;
using df::testing::requestJson;

// Fixture for the section of open requests. A test fills world["requests"], builds the section
// with makeSection(), and then reads it through the helpers below, which look at real widget
// positions and visibility rather than at the data.
class Requests : public df::testing::FriendsFixture
{
protected:
    // Starts the state before the section is built on it, so the requests a test wants from the
    // beginning have to be in world before this call. The section is shown at a fixed size because
    // lines() and textTop() read its geometry.
    df::RequestsSection *makeSection()
    {
        startReady();
        auto *section = new df::RequestsSection(*state);
        showAlone(section, { 320, 400 });
        return section;
    }

    // What the section shows, top to bottom: headings and the rows' names.
    static QStringList lines(df::RequestsSection *section)
    {
        // Headings are collected before the rows, so the y position is the sort key that puts them
        // back in the order seen on screen. For "FRIEND REQUESTS", "WAITING FOR AN ANSWER", Eve,
        // Finn the sort moves Eve between the two headings.
        std::vector<std::pair<int, QString>> shown;
        for (QLabel *heading : { section->incomingHeading(), section->outgoingHeading() })
            if (heading->isVisibleTo(section))
                shown.emplace_back(heading->mapTo(section, QPoint()).y(), heading->text());
        for (df::RequestRow *row : section->rows())
            shown.emplace_back(row->mapTo(section, QPoint()).y(), row->name());
        std::sort(shown.begin(), shown.end());
        QStringList texts;
        for (const auto &[y, text] : shown)
            texts << text;
        return texts;
    }

    // Where the heading's text begins, below the section's top.
    static int textTop(QLabel *heading, QWidget *section)
    {
        // Adds the label's own top inset to its position, so space above a heading counts the same
        // whether it comes from the layout or from the label's contents margins.
        return heading->mapTo(section, QPoint()).y() + heading->contentsRect().top();
    }

    static QList<QAbstractButton *> allButtons(df::RequestsSection *section)
    {
        QList<QAbstractButton *> buttons;
        for (df::RequestRow *row : section->rows())
            buttons << row->buttons();
        return buttons;
    }
};

TEST_F(Requests, HeadingsFollowTheKindsOpenAndOnlyTheSecondHasSpaceAbove)
{
    const Json eve = person(QStringLiteral("E5"), QStringLiteral("Eve"));
    const Json finn = person(QStringLiteral("F6"), QStringLiteral("Finn"));
    struct Case
    {
        const char *what;
        Json requests;
        QStringList lines;
    };
    // The last case lists the outgoing request first and still expects the incoming one on top, so
    // the order follows the kind and not the order of arrival. It has to stay last: the gap check
    // after the loop measures the section as this case leaves it.
    const Case cases[] = {
        { "only incoming", { requestJson("R1", "incoming", eve) }, { "FRIEND REQUESTS", "Eve" } },
        { "only outgoing",
          { requestJson("R2", "outgoing", finn) },
          { "WAITING FOR AN ANSWER", "Finn" } },
        { "both, outgoing sent first",
          { requestJson("R2", "outgoing", finn), requestJson("R1", "incoming", eve) },
          { "FRIEND REQUESTS", "Eve", "WAITING FOR AN ANSWER", "Finn" } },
    };
    const df::FriendsStyle style;
    world["requests"] = cases[0].requests;
    df::RequestsSection *section = makeSection();
    for (const Case &c : cases) {
        world["requests"] = c.requests;
        tick();
        // Qt applies layout changes from the event loop, so replaced rows and pending events are
        // dealt with before any position is read. Without this the y values could still belong to
        // the previous case.
        deleteLeftovers();
        QCoreApplication::processEvents();
        EXPECT_EQ(lines(section), c.lines) << c.what;
        // The first line starts right under the section's top padding.
        QLabel *first = c.lines.first() == QLatin1String("FRIEND REQUESTS")
            ? section->incomingHeading()
            : section->outgoingHeading();
        EXPECT_EQ(textTop(first, section), style.sectionEnds) << c.what;
    }
    // With both: 6 pixels between the last incoming row and the second heading's text.
    const df::RequestRow *lastIncoming = section->rows().front();
    // Mapping the point at the row's full height gives the edge just below the row, so the
    // difference to the heading's text is the bare gap.
    const int rowBottom = lastIncoming->mapTo(section, QPoint(0, lastIncoming->height())).y();
    EXPECT_EQ(textTop(section->outgoingHeading(), section) - rowBottom, style.headingGap);
}

TEST_F(Requests, ARowNamesThePersonElseTheirEmailElseSomeone)
{
    // The four people walk down the fallbacks: a name wins over an email, an empty name counts as
    // none, and both a missing and an empty email end in "Someone".
    Json named = person(QStringLiteral("E5"), QStringLiteral("Eve <b>Adams</b>"));
    named["email"] = "eve@example.com";
    Json mailOnly = { { "id", "F6" }, { "name", "" }, { "email", "finn@example.com" } };
    Json nobody = { { "id", "G7" } };
    Json emptyMail = { { "id", "H8" }, { "email", "" } };
    world["requests"] = { requestJson("R1", "incoming", named),
                          requestJson("R2", "incoming", mailOnly),
                          requestJson("R3", "outgoing", nobody),
                          requestJson("R4", "outgoing", emptyMail) };
    df::RequestsSection *section = makeSection();
    QStringList names;
    QStringList details;
    for (df::RequestRow *row : section->rows()) {
        names << row->name();
        details << row->detail();
    }
    EXPECT_EQ(names,
              (QStringList { "Eve <b>Adams</b>", "finn@example.com", "Someone", "Someone" }));
    // The name's tooltip shows the markup as typed, never as formatting.
    const QString tip = section->rows()[0]->findChild<df::ElidedLabel *>()->toolTip();
    // The tip is parsed as HTML and read back as plain text. Unescaped tags would be consumed and
    // give "Eve Adams"; getting "Eve <b>Adams</b>" back shows that they were escaped.
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "Qt must not guess";
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Eve <b>Adams</b>"));
    EXPECT_EQ(details,
              (QStringList {
                  "wants to be friends", "wants to be friends", "request sent", "request sent" }));
    // Rows 0 and 2 stand for the two kinds, one incoming and one outgoing. The order found here,
    // Decline before Accept, is what the button indexes in the next test rely on.
    QStringList offered;
    for (df::RequestRow *row : { section->rows()[0], section->rows()[2] })
        for (QAbstractButton *button : row->buttons())
            offered << button->accessibleName() + QLatin1Char('|') + button->toolTip();
    EXPECT_EQ(offered, (QStringList { "Decline|Decline", "Accept|Accept", "Cancel|" }));
}

TEST_F(Requests, EveryButtonWaitsWhileOneAnswerIsUnderWayAndAFailureKeepsTheRequest)
{
    world["requests"] = { requestJson("R1", "incoming", person(QStringLiteral("E5"), "Eve")),
                          requestJson("R2", "incoming", person(QStringLiteral("F6"), "Finn")),
                          requestJson("R3", "outgoing", person(QStringLiteral("G7"), "Gus")) };
    df::RequestsSection *section = makeSection();
    // Two incoming rows with two buttons each and one outgoing row with one make 2 * 2 + 1 = 5.
    ASSERT_EQ(allButtons(section).size(), 5);
    // Fetches the buttons anew at each call, since the rows may have changed after an answer and
    // pointers kept from before could be stale.
    const auto enabledCount = [&] {
        const QList<QAbstractButton *> buttons = allButtons(section);
        return int(std::count_if(
            buttons.begin(), buttons.end(), [](QAbstractButton *b) { return b->isEnabled(); }));
    };
    EXPECT_EQ(enabledCount(), 5);

    // Holding the answer keeps the request under way, so the state between the click and the reply
    // can be looked at.
    holdNext(QStringLiteral("POST v2/requests"));
    QTest::mouseClick(section->rows()[0]->buttons()[1], Qt::LeftButton); // Accept
    df::testing::drain();
    ASSERT_EQ(network.heldCount(), 1);
    EXPECT_EQ(enabledCount(), 0) << "every button of every row waits";
    QTest::mouseClick(section->rows()[2]->buttons()[0], Qt::LeftButton); // Cancel, disabled
    df::testing::drain();
    // Still one POST: the click on the disabled Cancel added nothing to the one from Accept.
    EXPECT_EQ(network.to(QStringLiteral("v2/requests"), "POST").size(), 1u);

    // The reply carries the whole state without R1, and the section is expected to follow it
    // without a further sync. Only the copy is changed; world itself still lists R1.
    Json after = world;
    after["requests"].erase(0);
    network.releaseOldest(Answer::json(after));
    df::testing::drain();
    deleteLeftovers();
    EXPECT_EQ(*network.to(QStringLiteral("v2/requests"), "POST").front().body,
              (Json { { "id", "R1" }, { "decision", "accept" } }));
    ASSERT_EQ(section->rows().size(), 2u);
    // Finn's two buttons and Gus's one are back: 2 + 1 = 3.
    EXPECT_EQ(enabledCount(), 3);

    // A refused answer leaves the request where it was, and the buttons work again.
    handlers[QStringLiteral("POST v2/requests")] = [](const FakeRequest &) {
        return Answer::failure(409, QStringLiteral("This request was already answered."));
    };
    QTest::mouseClick(section->rows()[0]->buttons()[0], Qt::LeftButton); // Decline
    df::testing::drain();
    deleteLeftovers();
    EXPECT_EQ(*network.to(QStringLiteral("v2/requests"), "POST").back().body,
              (Json { { "id", "R2" }, { "decision", "decline" } }));
    EXPECT_EQ(state->error(), QStringLiteral("This request was already answered."));
    ASSERT_EQ(section->rows().size(), 2u);
    EXPECT_EQ(section->rows()[0]->name(), QStringLiteral("Finn"));
    EXPECT_EQ(enabledCount(), 3);
}

// Fixture for the circles list and the circle editor. Its fake relay remembers saved circles in
// world, so a save shows up in the state just as a stored circle would.
class Circles : public df::testing::FriendsFixture
{
protected:
    Circles()
    {
        world["circles"] = { circleJson("K1", "Book club", { "ME", "B1", "C2" }, true),
                             circleJson("K2", "Just me", { "ME" }, true) };
        // Plays the relay's save: a circle with a known id is replaced in place, another one is
        // appended, and the reply is the whole state. The user is marked as owner here because the
        // tests compare the sent body without that field.
        handlers[QStringLiteral("PUT v2/circles")] = [this](const FakeRequest &request) {
            Json saved = *request.body;
            saved["isOwner"] = true;
            // A reference, so the change lands in world itself and later replies built from world
            // contain it too.
            Json &circles = world["circles"];
            const auto same = std::find_if(circles.begin(), circles.end(), [&](const Json &c) {
                return c["id"] == saved["id"];
            });
            if (same != circles.end())
                *same = saved;
            else
                circles.push_back(saved);
            return Answer::json(world);
        };
    }

    df::CirclesSection *makeSection()
    {
        startReady();
        // The callback counts how often the section asks for a circle to be opened; tests compare
        // opened with the expected total.
        auto *section = new df::CirclesSection(*state, [this] { ++opened; });
        showAlone(section, { 300, 190 });
        return section;
    }

    // Opens the editor as its callers do and gives it, with the editor's eventual answer.
    df::CircleEditor *openEditor(std::optional<df::api::FriendCircle> circle = std::nullopt)
    {
        // Keeps the running dialog in answer, where done and value tell whether it has finished
        // and with what result. The dialog is looked up below window, so an earlier editor has to
        // be finished and deleted before the next call, or findChild() may return the old one.
        answer = df::testing::start(df::showCircleEditor(&window, *state, std::move(circle)));
        QCoreApplication::processEvents();
        return window.findChild<df::CircleEditor *>();
    }

    // The saves sent so far, refused ones included; back() is the latest.
    std::vector<FakeRequest> saves() const
    {
        return network.to(QStringLiteral("v2/circles"), "PUT");
    }

    int opened = 0;
    std::shared_ptr<df::testing::Started<bool>> answer;
};

// The count includes the user: "Book club" has ME, B1 and C2 and reads "3 people", while a circle
// of the user alone reads "1 person".
TEST_F(Circles, RowsShowNameAndPeopleCountAndTheOpenCircleIsHighlighted)
{
    df::CirclesSection *section = makeSection();
    EXPECT_FALSE(section->emptyHint()->isVisibleTo(section));
    QStringList shown;
    for (df::CircleRow *row : section->rows())
        shown << row->name() + QLatin1Char('|') + row->count() + QLatin1Char('|')
                + row->accessibleName();
    EXPECT_EQ(shown, (QStringList { "Book club|3 people|Book club", "Just me|1 person|Just me" }));
    EXPECT_EQ(section->newButton()->toolTip(), QStringLiteral("New circle"));

    // A copy of the row pointers. Comparing it with rows() after the rename shows that the same
    // widgets were updated, not rebuilt with the new name. It must not be used once the circles
    // are emptied, because those rows are gone by then.
    const std::vector<df::CircleRow *> rows = section->rows();
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(state->selectedCircleId(), QStringLiteral("K2"));
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(rows[0]->selected());
    EXPECT_TRUE(rows[1]->selected());

    // A sync that renames one circle keeps the rows; one gone takes only its row.
    world["circles"][0]["name"] = "Books";
    tick();
    EXPECT_EQ(section->rows(), rows);
    EXPECT_EQ(rows[0]->name(), QStringLiteral("Books"));
    world["circles"] = Json::array();
    tick();
    deleteLeftovers();
    EXPECT_TRUE(section->rows().empty());
    EXPECT_TRUE(section->emptyHint()->isVisibleTo(section));
    EXPECT_EQ(section->emptyHint()->text(),
              QStringLiteral("Group chats with a few friends. Tap + to make one."));
}

TEST(CirclePeopleCount, OneMemberIsOnePerson)
{
    const std::pair<QStringList, const char *> cases[] = {
        { {}, "0 people" },
        { { "U1" }, "1 person" },
        { { "U1", "U2" }, "2 people" },
    };
    for (const auto &[members, text] : cases) {
        Json listed = Json::array();
        for (const QString &member : members)
            listed.push_back(member.toStdString());
        // The circle is built straight from Json, so the wording is tested without a state or a
        // network.
        const df::api::FriendCircle circle(std::make_shared<Json>(
            Json { { "id", "K9" }, { "name", "Tea" }, { "members", listed } }));
        EXPECT_EQ(df::peopleCount(circle), QString::fromUtf8(text));
    }
}

TEST_F(Circles, TheHeadingsButtonMakesACircleSelectsItAndOpensAndCancelDoesNeither)
{
    df::CirclesSection *section = makeSection();
    struct Case
    {
        const char *what;
        bool save;
        int opened;
        size_t saves;
    };
    // The expected numbers are running totals over both passes, so the cancelled case has to come
    // first: it leaves 0 opened and 0 saved, and the saved case brings both to 1.
    for (const Case &c : { Case { "cancelled", false, 0, 0 }, Case { "saved", true, 1, 1 } }) {
        QTest::mouseClick(section->newButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        // Searched below the section, not the window as in openEditor(), because here the
        // section's own button opens the dialog.
        auto *editor = section->findChild<df::CircleEditor *>();
        ASSERT_TRUE(editor) << c.what;
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("New circle"));
        if (c.save) {
            // The blanks around the name are there to be trimmed: the body sent is expected to say
            // "Tea".
            editor->nameField()->setText(QStringLiteral("  Tea  "));
            editor->boxes()[0]->click(); // Bea
            editor->saveButton()->click();
        } else {
            editor->cancelButton()->click();
        }
        df::testing::drain();
        deleteLeftovers();
        EXPECT_FALSE(section->findChild<df::CircleEditor *>()) << c.what;
        EXPECT_EQ(opened, c.opened) << c.what;
        ASSERT_EQ(saves().size(), c.saves) << c.what;
    }
    const Json body = *saves().front().body;
    EXPECT_EQ(body["name"], "Tea");
    EXPECT_EQ(body["members"], (Json { "ME", "B1" }));
    // The body already carries an id for the new circle, and the selection must be that same id.
    // The fake relay appends the circle after the two existing ones, hence the third row, index 2,
    // is the highlighted one.
    EXPECT_EQ(state->selectedCircleId(), QString::fromStdString(body["id"].get<std::string>()));
    ASSERT_EQ(section->rows().size(), 3u);
    EXPECT_TRUE(section->rows()[2]->selected());
}

TEST_F(Circles, BadNamesShowTheirSentenceAndSendNothing)
{
    startReady();
    const QString emoji = QStringLiteral("😀");
    struct Case
    {
        QString name;
        QString error; // empty: saved
    };
    // The field counts characters as seen, but saving counts UTF-16 code units, of which the emoji
    // takes two. 31 letters and the emoji give 31 + 2 = 33 and are refused; 30 letters and the
    // emoji give 32 and pass. The name of 30 letters between two blanks fills all 32 places of the
    // field and is accepted as well.
    const Case cases[] = {
        { QString(), QStringLiteral("Give your circle a name.") },
        { QStringLiteral("   "), QStringLiteral("Give your circle a name.") },
        // 32 characters in the field, 33 code units: refused.
        { QString(31, u'a') + emoji, QStringLiteral("Use a name up to 32 characters.") },
        { QString(32, u'b'), QString() },
        { QStringLiteral(" ") + QString(30, u'd') + QStringLiteral(" "), QString() },
        { QString(30, u'c') + emoji, QString() },
    };
    for (const Case &c : cases) {
        df::CircleEditor *editor = openEditor();
        ASSERT_TRUE(editor);
        editor->nameField()->setText(c.name);
        // Makes sure the field has not shortened the name. Otherwise the 33-unit name could be cut
        // to a valid one and the refusal below would not be tested.
        EXPECT_EQ(editor->nameField()->text(), c.name) << "the field holds 32 characters";
        // Earlier cases have saved too, so each case compares against the count just before its
        // own click.
        const size_t before = saves().size();
        editor->saveButton()->click();
        df::testing::drain();
        if (c.error.isEmpty()) {
            EXPECT_EQ(saves().size(), before + 1) << c.name.toStdString();
            EXPECT_TRUE(answer->done && *answer->value);
        } else {
            EXPECT_EQ(saves().size(), before) << c.name.toStdString();
            EXPECT_TRUE(editor->errorLabel()->isVisibleTo(editor));
            EXPECT_EQ(editor->errorLabel()->text(), c.error);
            EXPECT_FALSE(answer->done) << "the dialog stays open";
            // A refused name leaves the dialog running, so it is cancelled here; its answer then
            // turns false, and the next case can open a fresh editor.
            editor->cancelButton()->click();
            df::testing::drain();
            EXPECT_TRUE(answer->done && !*answer->value);
        }
        deleteLeftovers();
    }
}

TEST_F(Circles, TheNameFieldHoldsThirtyTwoCharactersAndCountsThem)
{
    startReady();
    df::CircleEditor *editor = openEditor();
    ASSERT_TRUE(editor);
    editor->nameField()->setFocus();
    // Typed key by key, as a user would: the last eight of the 40 letters find the field full and
    // are dropped.
    QTest::keyClicks(editor->nameField(), QString(40, u'x'));
    EXPECT_EQ(editor->nameField()->text(), QString(32, u'x'));
    EXPECT_EQ(editor->counter()->text(), QStringLiteral("32/32"));
    // The family emoji is three emoji joined by two zero-width joiners, which makes 8 code units
    // but one visible character. With the blank and "tea" the counter shows 1 + 4 = 5, not 12.
    editor->nameField()->setText(QStringLiteral("👩‍👩‍👧 tea"));
    EXPECT_EQ(editor->counter()->text(), QStringLiteral("5/32"));
    editor->cancelButton()->click();
    df::testing::drain();
}

TEST_F(Circles, EditingSendsTheOwnIdFirstAndKeepsMembersWhoAreNotFriends)
{
    // Dee (D4) left the friends list but is still in the circle.
    world["circles"] = { circleJson("K1", "Book club", { "c2", "D4", "ME" }, true) };
    startReady();
    df::CircleEditor *editor = openEditor(state->snapshot()->circles.first());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit circle"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Book club"));
    QStringList listed;
    for (QCheckBox *box : editor->boxes())
        listed << box->accessibleName() + (box->isChecked() ? QStringLiteral(" ✓") : QString());
    EXPECT_EQ(listed, (QStringList { "Bea", "Cy ✓" })) << "friends only, never the user";

    // The choices start as c2, D4, ME. Ticking Bea appends B1, unticking Cy removes c2, and
    // ticking him again appends C2, which leaves D4, ME, B1, C2. On saving, the own id moves to
    // the front: ME, D4, B1, C2. D4 has no box, so no click can drop it.
    editor->boxes()[0]->click(); // Bea in
    editor->boxes()[1]->click(); // Cy out
    editor->boxes()[1]->click(); // and in again, after Bea
    // With the reply held, the saving state can be seen: both buttons are disabled, so the dialog
    // can be neither sent twice nor cancelled midway.
    holdNext(QStringLiteral("PUT v2/circles"));
    editor->saveButton()->click();
    df::testing::drain();
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Saving…"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->cancelButton()->isEnabled());
    network.releaseOldest(Answer::failure(403, QStringLiteral("You can only add friends.")));
    df::testing::drain();

    ASSERT_EQ(saves().size(), 1u);
    const Json body = *saves().front().body;
    EXPECT_EQ(body["id"], "K1");
    EXPECT_EQ(body["members"], (Json { "ME", "D4", "B1", "C2" }));
    // Refused: the dialog stays with the relay's sentence and the same choices.
    EXPECT_FALSE(answer->done);
    EXPECT_EQ(editor->errorLabel()->text(), QStringLiteral("You can only add friends."));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->chosen(), (QStringList { "D4", "ME", "B1", "C2" }));

    // The hold applied to one request, so this second save reaches the fixture's handler and
    // succeeds.
    editor->saveButton()->click();
    df::testing::drain();
    ASSERT_TRUE(answer->done);
    EXPECT_TRUE(*answer->value);
    EXPECT_EQ(*saves().back().body, body) << "the same circle, sent again";
}

TEST(CircleMembers, TheOwnIdComesFirstThenTheChosenInOrderEachOnce)
{
    struct Case
    {
        QString own;
        QStringList chosen;
        QStringList members;
    };
    // The third case covers the duplicates: ME goes first, C2 follows, the chosen ME is skipped as
    // already there, B1 is added and the second C2 is skipped. An empty own id is left out rather
    // than listed as an empty member.
    const Case cases[] = {
        { "ME", {}, { "ME" } },
        { "ME", { "B1", "C2" }, { "ME", "B1", "C2" } },
        { "ME", { "C2", "ME", "B1", "C2" }, { "ME", "C2", "B1" } },
        { "", { "B1" }, { "B1" } }, // signed out: the state refuses it anyway
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::circleMembers(c.own, c.chosen), c.members)
            << c.chosen.join(u',').toStdString();
}

// Produces pictures to look at and compares none of them; the one thing asserted is that the
// editor opens.
TEST_F(Circles, Screenshots)
{
    df::testing::Themed themed;
    world["requests"] = { requestJson("R1", "incoming", person(QStringLiteral("E5"), "Eve")),
                          requestJson("R2", "incoming", Json { { "id", "G7" } }),
                          requestJson("R3", "outgoing", person(QStringLiteral("F6"), "Finn")) };
    startReady();
    state->selectCircle(QStringLiteral("K1"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    // No margins or spacing of the column's own, so the distances in the picture are those of the
    // sections. The stretch between them keeps the circles at the bottom.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new df::RequestsSection(*state));
    layout->addStretch(1);
    layout->addWidget(new df::CirclesSection(*state, [] {}));
    showAlone(column, { 300, 520 });
    df::testing::shoot(window, QStringLiteral("requests-both"), { 300, 520 });
    df::testing::shoot(window, QStringLiteral("circles-list"), { 300, 260 });

    window.hide();
    df::CircleEditor *editor = openEditor(state->selectedCircle());
    ASSERT_TRUE(editor);
    // An empty name is refused before anything is sent, which is a simple way to get the error
    // line into the picture.
    editor->nameField()->clear();
    editor->saveButton()->click();
    df::testing::drain();
    df::testing::shoot(*editor, QStringLiteral("circles-editor-error"), editor->size());
    // Ends the dialog's task before the test's state goes away.
    editor->cancelButton()->click();
    df::testing::drain();
}

} // namespace
