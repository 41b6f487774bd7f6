// The person view of one friend as another sees it, with both avatar stores on a real df-standin:
// uploaded poses, the fallback to "main", the drawn character after the pictures go, and corrupt
// pictures that must leave the drawn character.
#include "avatar_pictures.h"
#include "avatars/avatar_image.h"
#include "avatars/avatar_store.h"
#include "avatars/character_view.h"
#include "person_views_support.h"
#include "shipped_catalogue.h"

#include <QNetworkAccessManager>
#include <df_api/relay_client.h>
#include <df_motion/character/animated_avatar.h>
#include <df_motion/character/drawn_character.h>
#include <df_testkit/await_task.h>
#include <standin_process.h>

namespace df {
namespace {

using testing::StandinProcess;
using testing::StandinUser;
using View = CharacterView::Shows;

class PersonViewStandin : public ::testing::Test, public testing::PersonViews
{
protected:
    PersonViewStandin()
    {
        standin.makeFriends(ann, ben);
        AvatarScope::provide(&root, &benStore);
    }

    std::shared_ptr<api::RelayClient> relayOf(const StandinUser &user)
    {
        return std::make_shared<api::RelayClient>(
            api::BackendConfig::build().withBaseUrl(standin.baseUrl()),
            QStringLiteral("Test desk"),
            std::nullopt,
            [token = user.accessToken]() -> QCoro::Task<QString> { co_return token; },
            clock,
            &realNetwork);
    }

    // Ann's profile as Ben's snapshot holds it.
    api::Profile annAsSeen() const
    {
        return testing::profileOf(ann.id, { { "character", "human-1" }, { "style", 0 } });
    }

    CharacterView::State withGesture(const QString &id) const
    {
        CharacterView::State state;
        state.size = 90;
        if (!id.isEmpty())
            state.gesture = catalogue.gesture(id);
        return state;
    }

    // Ben's store reads the index again; the view asks for what it needs and is given it.
    bool benSees(const std::function<bool()> &done)
    {
        testing::await(benStore.refresh());
        return testing::waitReal([&] {
            deliver();
            return done();
        });
    }

    static QColor middleOf(const QImage &image)
    {
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    int fetchesOf(const QString &pose)
    {
        const QString path = QStringLiteral("/v2/avatar/") + ann.id + QLatin1Char('/') + pose;
        int count = 0;
        for (const testing::StandinRequest &request : standin.requests())
            count += request.method == QStringLiteral("GET")
                && request.path.endsWith(path, Qt::CaseInsensitive);
        return count;
    }

    StandinProcess standin;
    StandinUser ann = standin.registeredUser(QStringLiteral("ann@example.com"), "Ann");
    StandinUser ben = standin.registeredUser(QStringLiteral("ben@example.com"), "Ben");
    QNetworkAccessManager realNetwork;
    std::shared_ptr<api::RelayClient> annRelay = relayOf(ann);
    std::shared_ptr<api::RelayClient> benRelay = relayOf(ben);
    AvatarStore annStore { [this] { return annRelay; }, clock };
    AvatarStore benStore { [this] { return benRelay; }, clock };
    QWidget root;
    const Catalogue catalogue = testing::shippedCatalogue();
};

TEST_F(PersonViewStandin, ShowsThePoseOfTheGestureThenMainThenTheDrawnCharacter)
{
    // Red with a transparent margin of a tenth on each side, as uploaded pictures keep.
    const QByteArray main = testing::encoded(
        testing::picture({ 100, 100 }, Qt::transparent, { { QRect(10, 10, 80, 80), Qt::red } }),
        "png");
    const QByteArray wave = testing::png(Qt::blue, 64);
    ASSERT_TRUE(testing::await(annStore.upload({ { "main", main }, { "wave", wave } })));

    CharacterView view(annAsSeen(), withGesture("wave"), &root, services());
    AvatarImage chip(annAsSeen(), 100, &root, services());
    root.show();
    ASSERT_TRUE(benSees([&] {
        return view.shows() == View::uploaded && !view.pictureView()->shownImage().isNull()
            && chip.shows() == AvatarImage::Shows::uploaded;
    }));
    // The chip shows main enlarged 1.18 times about (50, 53): the margin is mostly trimmed, more
    // at the top than at the bottom, and nothing reaches past the square.
    const QImage shown = testing::renderedView(chip);
    EXPECT_EQ(shown.size(), QSize(100, 100));
    for (const QPoint red : { QPoint(5, 5), QPoint(94, 5), QPoint(50, 4), QPoint(50, 95) })
        EXPECT_EQ(shown.pixelColor(red), QColor(Qt::red)) << red.x() << "," << red.y();
    for (const QPoint clear : { QPoint(1, 1), QPoint(98, 50), QPoint(50, 98), QPoint(1, 50) })
        EXPECT_EQ(shown.pixelColor(clear).alpha(), 0) << clear.x() << "," << clear.y();
    EXPECT_EQ(middleOf(view.pictureView()->shownImage()), QColor(Qt::blue));
    EXPECT_EQ(view.pictureView()->state().imageScale, 1.5);
    EXPECT_EQ(view.pictureView()->state().motion, catalogue.gesture("wave")->motion);
    motion::AnimatedAvatar *picture = view.pictureView();

    // "loveyou" has no picture of its own in the set: the main picture, moved by its motion.
    view.setState(withGesture("loveyou"));
    ASSERT_TRUE(testing::waitReal([&] {
        deliver();
        return middleOf(view.pictureView()->shownImage()) == QColor(Qt::red);
    }));
    EXPECT_EQ(view.pictureView()->state().motion, catalogue.gesture("loveyou")->motion);
    EXPECT_EQ(view.pictureView(), picture);

    ASSERT_TRUE(testing::await(annStore.removeMine()));
    ASSERT_TRUE(benSees([&] { return view.shows() == View::drawn; }));
    EXPECT_EQ(view.pictureView(), picture);
    EXPECT_TRUE(picture->isHidden());
    EXPECT_EQ(view.drawnView()->state().look,
              motion::CharacterLook::fromAvatar(annAsSeen().avatar()));
    EXPECT_EQ(view.drawnView()->state().gesture, QStringLiteral("loveyou"));
    EXPECT_EQ(chip.shows(), AvatarImage::Shows::drawn);
}

TEST_F(PersonViewStandin, ANewPictureReplacesTheShownOneOnlyOnceItArrived)
{
    ASSERT_TRUE(testing::await(annStore.upload({ { "main", testing::png(Qt::red, 64) } })));
    CharacterView view(annAsSeen(), withGesture({}), &root, services());
    AvatarImage chip(annAsSeen(), 64, &root, services());
    root.show();
    // The picture view is made once the first picture has come.
    ASSERT_TRUE(benSees([&] {
        return view.pictureView() && middleOf(view.pictureView()->shownImage()) == QColor(Qt::red)
            && chip.shows() == AvatarImage::Shows::uploaded;
    }));
    motion::AnimatedAvatar *picture = view.pictureView();

    // The stand-in holds the new picture back, so the refresh below ends before it comes.
    standin.addFault({ { "path",
                         (QStringLiteral("/functions/v1/relay/v2/avatar/") + ann.id.toLower()
                          + QStringLiteral("/main"))
                             .toStdString() },
                       { "delayMs", 5000 },
                       { "times", 1 } });
    ASSERT_TRUE(testing::await(annStore.upload({ { "main", testing::png(Qt::blue, 64) } })));
    testing::await(benStore.refresh());
    deliver();
    EXPECT_TRUE(benStore.providerFor(ann.id).isNull()) << "the new picture is still held";
    EXPECT_EQ(view.shows(), View::uploaded);
    EXPECT_EQ(middleOf(view.pictureView()->shownImage()), QColor(Qt::red));
    EXPECT_EQ(chip.shows(), AvatarImage::Shows::uploaded);
    EXPECT_EQ(testing::renderedView(chip).pixelColor(32, 32), QColor(Qt::red));

    ASSERT_TRUE(testing::waitReal([&] {
        deliver();
        return middleOf(view.pictureView()->shownImage()) == QColor(Qt::blue);
    }));
    EXPECT_EQ(testing::renderedView(chip).pixelColor(32, 32), QColor(Qt::blue));
    EXPECT_EQ(view.pictureView(), picture);
}

TEST_F(PersonViewStandin, CorruptPicturesLeaveTheDrawnCharacter)
{
    const QByteArray good = testing::png(Qt::red, 64);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "a bad checksum", testing::withWrongChecksum(good) },
        { "broken picture data", testing::withBrokenImageData(good) },
    };
    CharacterView view(annAsSeen(), withGesture({}), &root, services());
    root.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        standin.clearRequests();
        ASSERT_TRUE(testing::await(annStore.upload({ { "main", c.bytes } })));
        testing::await(benStore.refresh());
        ASSERT_TRUE(testing::waitReal([&] {
            deliver();
            return fetchesOf(QStringLiteral("main")) == 1;
        }));
        // Asked again and again, the bad picture is not fetched again and shows nothing.
        for (int i = 0; i < 3; ++i) {
            testing::await(benStore.refresh());
            view.setState(withGesture(i % 2 ? QStringLiteral("wave") : QString()));
            deliver();
        }
        EXPECT_EQ(view.shows(), View::drawn);
        EXPECT_FALSE(view.drawnView()->isHidden());
        EXPECT_EQ(fetchesOf(QStringLiteral("main")), 1);
    }
}

TEST_F(PersonViewStandin, ACorruptNewPictureAfterAGoodOneLeavesTheDrawnCharacter)
{
    ASSERT_TRUE(testing::await(annStore.upload({ { "main", testing::png(Qt::red, 64) } })));
    CharacterView view(annAsSeen(), withGesture({}), &root, services());
    AvatarImage chip(annAsSeen(), 64, &root, services());
    root.show();
    ASSERT_TRUE(benSees([&] {
        return view.shows() == View::uploaded && chip.shows() == AvatarImage::Shows::uploaded;
    }));

    // The old picture stays only while the new one may still come; this one never will.
    ASSERT_TRUE(testing::await(
        annStore.upload({ { "main", testing::withBrokenImageData(testing::png(Qt::blue, 64)) } })));
    ASSERT_TRUE(benSees([&] {
        return view.shows() == View::drawn && chip.shows() != AvatarImage::Shows::uploaded;
    }));
    EXPECT_FALSE(view.drawnView()->isHidden());
    EXPECT_TRUE(view.pictureView()->isHidden());
    EXPECT_FALSE(benStore.coming(ann.id));
}

} // namespace
} // namespace df
