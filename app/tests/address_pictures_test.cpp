// Pictures at profile addresses, on a fake network and the fake clock.
#include "avatars/address_pictures.h"
#include "picture_fixtures.h"
#include "state/tests/state_support.h"

#include <QSignalSpy>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using testing::Answer;
using testing::drain;
using Status = AddressPictures::Status;

// Tests that need separate entries append a digit or a query to this address, since the results
// are kept per address.
const QString kAddress = QStringLiteral("https://pics.example/me.png");

QByteArray smallPng()
{
    return testing::encoded(testing::picture({ 40, 30 }, Qt::red, {}), "png");
}

// The order of the members matters: the network is built on the clock, the pictures on both, and
// the spy on the pictures, so each is destroyed before what it refers to.
class AddressPicturesTest : public ::testing::Test
{
protected:
    testing::FakeClock clock;
    testing::FakeNetwork network { clock };
    AddressPictures pictures { network, clock };
    QSignalSpy settled { &pictures, &AddressPictures::settled };
};

TEST_F(AddressPicturesTest, OnlyHttpsAddressesAreRequested)
{
    // The network would give a good picture to anyone who asked, so a failure below can come only
    // from the check on the address itself.
    network.answer = [](const testing::FakeRequest &) { return Answer { 200, smallPng() }; };
    for (const QString address : { "http://pics.example/me.png",
                                   "/me.png",
                                   "me.png",
                                   "ftp://pics.example/me.png",
                                   "HTTPS://pics.example/me.png",
                                   "https://",
                                   "https:///me.png",
                                   "file:///etc/passwd",
                                   "" }) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(pictures.request(address), Status::failed);
        EXPECT_FALSE(AddressPictures::isFetchable(address));
    }
    drain();
    EXPECT_TRUE(network.requests.empty());
    // A refused address is reported by the return value alone; no signal follows, even after the
    // event loop has run.
    EXPECT_EQ(settled.count(), 0);
}

TEST_F(AddressPicturesTest, APictureLoadsOnceAndIsShared)
{
    network.answer = [](const testing::FakeRequest &) { return Answer { 200, smallPng() }; };
    EXPECT_EQ(pictures.request(kAddress), Status::loading);
    // The second request joins the download under way. The single network request counted below
    // would be two if it started its own.
    EXPECT_EQ(pictures.request(kAddress), Status::loading);
    EXPECT_TRUE(pictures.picture(kAddress).isNull());
    drain();
    EXPECT_EQ(pictures.request(kAddress), Status::loaded);
    ASSERT_EQ(network.requests.size(), 1u);
    EXPECT_EQ(network.requests.front().operation, QStringLiteral("/me.png"));
    EXPECT_EQ(pictures.picture(kAddress).size(), QSize(40, 30));
    EXPECT_EQ(pictures.picture(kAddress).pixelColor(5, 5), QColor(Qt::red));
    ASSERT_EQ(settled.count(), 1);
    EXPECT_EQ(settled.front().front().toString(), kAddress);
}

TEST_F(AddressPicturesTest, WhatDoesNotLoadFailsOnceWithoutAPicture)
{
    // A complete PNG padded with 'x' to one byte over the cap. The replacement has the same length
    // as what it replaces, so the size stays kMaxBytes + 1 and the start is still a real picture.
    QByteArray overCap(AddressPictures::kMaxBytes + 1, 'x');
    overCap.replace(0, smallPng().size(), smallPng());
    // Each case spoils one thing. The 404 carries a good picture, so its status alone must fail
    // it, and the 4097 × 2 image has only 8194 pixels, so its long side is what counts, not its
    // area.
    const struct
    {
        const char *name;
        Answer answer;
    } cases[] = {
        { "not found", Answer { 404, smallPng() } },
        { "dropped", Answer::drop() },
        { "not a picture", Answer { 200, "<html>hello</html>" } },
        { "over the byte cap", Answer { 200, overCap } },
        { "declares 40000 × 40000", Answer { 200, testing::pngFile({ 40000, 40000 }, {}) } },
        { "over the side cap",
          Answer { 200, testing::encoded(QImage(4097, 2, QImage::Format_RGB32), "png") } },
        { "a GIF", Answer { 200, testing::gifFile({ 8, 8 }) } },
        { "cut short", Answer { 200, smallPng().left(smallPng().size() - 20) } },
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The index is raised here, so it is also the number of addresses tried so far: the first
        // case uses "me.png0" and then expects one settled signal.
        const QString address = kAddress + QString::number(index++);
        network.answer = [&c](const testing::FakeRequest &) { return c.answer; };
        pictures.request(address);
        drain();
        // Asking again reports the remembered failure. If it started a new download instead, the
        // request count after the loop would exceed the number of cases.
        EXPECT_EQ(pictures.request(address), Status::failed);
        EXPECT_TRUE(pictures.picture(address).isNull());
        EXPECT_EQ(settled.count(), index);
    }
    // Failures are not fetched again in this run.
    EXPECT_EQ(network.requests.size(), size_t(index));
}

TEST_F(AddressPicturesTest, ASlowDownloadIsAbortedAtItsTimeBound)
{
    for (const bool stalls : { false, true }) {
        SCOPED_TRACE(stalls ? "the body stalls" : "no answer at all");
        const QString address = kAddress + (stalls ? "?stall" : "?silent");
        // Without a value the request stays open with no answer. The stalling case sends the first
        // 30 bytes of the picture and then nothing, so receiving some data must not lift the time
        // bound.
        network.answer = [stalls](const testing::FakeRequest &) -> std::optional<Answer> {
            if (stalls)
                return Answer::stall(smallPng().left(30));
            return std::nullopt;
        };
        pictures.request(address);
        drain();
        // One millisecond short of the bound the download must still be running; the single
        // millisecond added below reaches the bound exactly.
        clock.advance(AddressPictures::kTimeout - std::chrono::milliseconds(1));
        drain();
        // This repeated request must not restart the wait, because the download is still expected
        // to end at the original bound.
        EXPECT_EQ(pictures.request(address), Status::loading);
        EXPECT_FALSE(network.requests.back().aborted);
        clock.advance(std::chrono::milliseconds(1));
        drain();
        EXPECT_EQ(pictures.request(address), Status::failed);
        EXPECT_TRUE(network.requests.back().aborted);
    }
}

TEST_F(AddressPicturesTest, GoingAwayAbortsTheDownloadsUnderWay)
{
    // The request is never answered, so it is still open when its owner is destroyed.
    network.answer = [](const testing::FakeRequest &) { return std::nullopt; };
    {
        // A separate object in its own scope is used because the fixture's one lives until the
        // test ends, too late to look at what its destruction did.
        AddressPictures shortLived(network, clock);
        shortLived.request(kAddress);
        drain();
    }
    drain();
    ASSERT_EQ(network.requests.size(), 1u);
    EXPECT_TRUE(network.requests.front().aborted);
}

} // namespace
} // namespace df
