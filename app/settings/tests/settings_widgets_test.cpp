// The building blocks of the settings pages: the card's heading gap, the row that never flips its
// own switch, sections that open one by one, and segments that stack when a row is too narrow.
#include "settings/expandable.h"
#include "tests/themed.h"
#include "widgets/segmented_row.h"
#include "widgets/settings_card.h"
#include "widgets/switch_button.h"
#include "widgets/switch_row.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <df_build/paths.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

namespace {

// Finds the first label with exactly this text, at any depth, or gives null. isHidden() asks only
// whether the label itself was hidden, so unlike isVisible() it does not depend on the window
// being shown.
QLabel *labelSaying(const QWidget *in, const QString &text)
{
    for (QLabel *label : in->findChildren<QLabel *>())
        if (label->text() == text && !label->isHidden())
            return label;
    return nullptr;
}

// The first free y under the widget, in its parent's coordinates, so it compares only with
// siblings. QRect::bottom() is the last row covered, hence the 1: a widget at y 10 that is 20 high
// has its bottom at 29 and gives 30.
int below(const QWidget *w)
{
    return w->geometry().bottom() + 1;
}

} // namespace

TEST(SettingsCard, LeavesTheHeadingGapOnlyUnderATitleOrSubtitle)
{
    const QString title = QStringLiteral("Mood");
    const QString subtitle = QStringLiteral("Friends see it.");
    struct Case
    {
        const char *what;
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> laterSubtitle; // set after the card was made, when given
    };
    const Case cases[] = {
        { "neither", QString(), std::nullopt, std::nullopt },
        { "a title", title, std::nullopt, std::nullopt },
        { "a subtitle", QString(), subtitle, std::nullopt },
        { "both", title, subtitle, std::nullopt },
        { "a subtitle that comes later", QString(), std::nullopt, subtitle },
    };
    for (const Case &c : cases) {
        df::SettingsCard card(c.title, c.subtitle, nullptr);
        auto *child = new QWidget(&card);
        child->setFixedHeight(24);
        card.body()->addWidget(child);
        if (c.laterSubtitle)
            card.setSubtitle(c.laterSubtitle);
        card.resize(400, 300);
        card.show();
        df::testing::settle();
        // A subtitle set later replaces the one from the constructor, so it is the one to look for
        // on the card.
        const std::optional<QString> shownSubtitle = c.laterSubtitle ? c.laterSubtitle : c.subtitle;
        QLabel *titleLabel = c.title.isEmpty() ? nullptr : labelSaying(&card, c.title);
        QLabel *subtitleLabel = shownSubtitle ? labelSaying(&card, *shownSubtitle) : nullptr;
        EXPECT_EQ(card.subtitle(), shownSubtitle) << c.what;
        if (!titleLabel && !subtitleLabel) {
            // With neither label the body starts right at the card's padding; an empty heading
            // that still took up space would push the child down.
            EXPECT_EQ(child->y(), df::SettingsCard::kPadding) << c.what << ": no gap above";
            continue;
        }
        // The subtitle stands under the title, so the gap is measured from the subtitle when there
        // is one.
        const QWidget *last = subtitleLabel ? subtitleLabel : titleLabel;
        EXPECT_EQ(child->y(), below(last) + df::SettingsCard::kHeadingGap) << c.what;
        if (titleLabel) {
            EXPECT_EQ(titleLabel->y(), df::SettingsCard::kPadding) << c.what;
            EXPECT_EQ(titleLabel->font().weight(), QFont::Bold) << c.what;
        }
        if (subtitleLabel) {
            EXPECT_EQ(subtitleLabel->property("variant").toString(), QStringLiteral("muted"));
            // Only the order is fixed here: the subtitle may start anywhere from the title's end
            // on, or from the padding when it stands alone.
            EXPECT_GE(subtitleLabel->y(),
                      titleLabel ? below(titleLabel) : df::SettingsCard::kPadding)
                << c.what;
        }
    }

    // Taking the subtitle away again takes its gap with it.
    df::SettingsCard card(QString(), subtitle, nullptr);
    auto *child = new QWidget(&card);
    child->setFixedHeight(24);
    card.body()->addWidget(child);
    // The heading was made for the subtitle given at construction, so this tests that the card
    // takes the space back and not only that it leaves it out from the start.
    card.setSubtitle(std::nullopt);
    card.resize(400, 300);
    card.show();
    df::testing::settle();
    EXPECT_EQ(child->y(), df::SettingsCard::kPadding);
}

TEST(SwitchRow, ReportsTheWishAndMovesOnlyWhenItsOwnerSaysSo)
{
    struct Case
    {
        bool value;
        bool pressRow; // the row's text rather than the switch
    };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { false, true } }) {
        // Declared before the row, whose listener refers to it for as long as the row lives.
        QList<bool> asked;
        df::SwitchRow row(QStringLiteral("Pause sharing"),
                          QStringLiteral("Stops sending."),
                          c.value,
                          [&](bool value) { asked << value; });
        row.resize(400, 60);
        row.show();
        df::testing::settle();
        EXPECT_EQ(row.control()->accessibleName(), QStringLiteral("Pause sharing"));
        EXPECT_TRUE(row.control()->isEnabled());
        // Both arms of the conditional must have one type, hence the cast. Pressing the title's
        // label has to count as pressing the switch.
        QWidget *target
            = c.pressRow ? static_cast<QWidget *>(labelSaying(&row, row.title())) : row.control();
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton);
        // Exactly one request, for the opposite of what shows: a row at false asks for true.
        EXPECT_EQ(asked, QList<bool> { !c.value }) << c.value << c.pressRow;
        // The owner did not show the new value: the switch stays where it was.
        EXPECT_EQ(row.control()->isChecked(), c.value) << c.value << c.pressRow;
        EXPECT_EQ(row.value(), c.value);
        // Shown by the owner, it moves, and the next press asks for the way back.
        row.setValue(!c.value);
        EXPECT_EQ(row.control()->isChecked(), !c.value);
        QTest::mouseClick(row.control(), Qt::LeftButton);
        // From false the list reads true, then false. The setValue() between the two presses must
        // not call the listener, or a third entry would appear here.
        EXPECT_EQ(asked, (QList<bool> { !c.value, c.value }));
        EXPECT_EQ(row.control()->isChecked(), !c.value);
    }

    // Without a listener the switch is shown disabled and a press changes nothing.
    df::SwitchRow still(QStringLiteral("Show when I'm online"), std::nullopt, true, nullptr);
    still.show();
    df::testing::settle();
    EXPECT_FALSE(still.control()->isEnabled());
    QTest::mouseClick(still.control(), Qt::LeftButton);
    // A press beside the switch must be ignored too, since the row passes such presses on when it
    // has a listener.
    QTest::mouseClick(&still, Qt::LeftButton);
    EXPECT_TRUE(still.control()->isChecked());
}

TEST(Expandable, SectionsStartClosedAndOpenAndCloseOnTheirOwn)
{
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    int made = 0;
    QList<df::Expandable *> sections;
    for (const QString &question : { QStringLiteral("First?"), QStringLiteral("Second?") }) {
        // The builder runs only when a section opens, after this pass of the loop is over, so it
        // keeps its own copy of the question. The counter is shared by reference and tells how
        // often contents were built.
        auto *section = new df::Expandable(question, std::nullopt, [&made, question](QWidget *in) {
            ++made;
            return QList<QWidget *> { new QLabel(question + QStringLiteral(" Yes."), in) };
        });
        column->addWidget(section);
        sections << section;
    }
    page.show();
    df::testing::settle();
    for (df::Expandable *section : sections) {
        EXPECT_FALSE(section->isOpen());
        EXPECT_TRUE(section->contents().isEmpty());
    }
    EXPECT_EQ(made, 0) << "nothing is made while closed";

    QTest::mouseClick(sections[0]->header(), Qt::LeftButton);
    df::testing::settle();
    EXPECT_TRUE(sections[0]->isOpen());
    EXPECT_FALSE(sections[1]->isOpen());
    ASSERT_EQ(sections[0]->contents().size(), 1);
    // Watches the label, so that its deletion on closing can be seen below.
    QPointer<QWidget> answer = sections[0]->contents().first();
    EXPECT_TRUE(answer->isVisible());
    EXPECT_GE(answer->y(), below(sections[0]->header()));

    // The second opens before the first is pressed again. If opening it had closed the first, the
    // next press would reopen the first and the check for it being closed would fail.
    QTest::mouseClick(sections[1]->header(), Qt::LeftButton);
    QTest::mouseClick(sections[0]->header(), Qt::LeftButton);
    df::testing::settle();
    EXPECT_FALSE(sections[0]->isOpen());
    EXPECT_TRUE(sections[1]->isOpen());
    EXPECT_TRUE(answer.isNull()) << "closing lets the contents go";
    EXPECT_TRUE(sections[0]->contents().isEmpty());
    // One build for each section opened; closing builds nothing.
    EXPECT_EQ(made, 2);

    // Opened again, its contents are made anew.
    sections[0]->toggle();
    // Read with no settle() in between, so toggle() must build the contents before it returns.
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(sections[1]->isOpen());
}

TEST(SegmentedRow, SideBySideWhileTheyFitElseStackedAndNeverWiderThanItsRoom)
{
    df::testing::Themed themed;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new df::SegmentedRow(&window);
    for (const char *label : { "Always visible", "Only when someone greets me", "Hidden" }) {
        auto *segment = new QPushButton(QString::fromUtf8(label));
        segment->setCheckable(true);
        row->addSegment(segment);
    }
    row->segments().first()->setChecked(true);
    column->addWidget(row);
    column->addStretch(1);
    window.show();
    QCoreApplication::processEvents();
    const int border = df::ThemeShapes {}.border;
    // The width the row asks for is the one at which all its segments fit side by side, so it is
    // the turning point tested below.
    const int need = row->sizeHint().width();
    int widest = 0;
    for (const QAbstractButton *segment : row->segments())
        widest = std::max(widest, segment->sizeHint().width());
    // Without room between the two widths there would be no stacked case to test: the row stacks
    // from need - 1 down to widest.
    ASSERT_LT(widest, need);
    // A page holding the row can get as narrow as its widest segment.
    EXPECT_EQ(window.minimumSizeHint().width(), widest);

    struct Case
    {
        int width;
        bool side;
    };
    // Saving a picture does not create its folder.
    QDir().mkpath(df::paths::screenshots());
    // Were need 400 and widest 180, the widths would be 550 and 400 side by side, then 399 and 180
    // stacked.
    for (const Case c : { Case { need + 150, true },
                          Case { need, true },
                          Case { need - 1, false },
                          Case { widest, false } }) {
        SCOPED_TRACE(c.width);
        window.resize(c.width, 200);
        QCoreApplication::processEvents();
        // The layout has no margins, so row and window are equally wide, unless the window refused
        // to get this narrow. The checks below would then be about another width.
        ASSERT_EQ(row->width(), c.width);
        EXPECT_EQ(row->sideBySide(), c.side);
        const QList<QAbstractButton *> segments = row->segments();
        QRect covered;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const QRect at = segments.at(i)->geometry();
            EXPECT_GE(at.width(), segments.at(i)->sizeHint().width()) << "its label whole";
            if (i > 0) {
                // With a border of 1, a segment covering x 0 to 99 is followed by one starting at
                // 99 + 1 - 1 = 99, so the two borders fall on the same pixels and draw as one
                // line.
                const QRect before = segments.at(i - 1)->geometry();
                // Along the row or down the column, sharing one border with the one before.
                EXPECT_EQ(c.side ? at.left() : at.top(),
                          (c.side ? before.right() : before.bottom()) + 1 - border);
                EXPECT_EQ(c.side ? at.top() : at.left(), 0);
            }
            covered |= at;
        }
        // The union of all segments must equal the row exactly: a smaller one means space left
        // over at an edge, a larger one a segment sticking out.
        EXPECT_EQ(covered, QRect(QPoint(0, 0), row->size())) << "the segments fill the row";
        // The layout around the row reserves height by this function, so it must agree with the
        // form the row really takes at that width.
        EXPECT_EQ(row->height(), row->heightForWidth(c.width));
        EXPECT_TRUE(window.grab().save(df::paths::screenshots()
                                       + QStringLiteral("/segmented-row-%1.png").arg(c.width)));
    }
}
