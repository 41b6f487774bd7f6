// A friend's text in the views that show it, one arrival's work each: the texts a prober sent
// (a thousand letters under four accents each, 9 KB; eight and a half thousand emoji joined into
// one character, 59 KB; a moment's worth of plain smileys, flags, skin-toned hands, families and
// kisses) beside a plain sentence. The overlay's bubble takes the text as sent (it must hold on
// its own); the chat's bubble and the text blocks of reminder cards and spark captions take it as
// the moment model hands it on. Each arrival must take well under 50 ms.
//
// The open chat: sixty moments of one text arrive one after another at a chat on screen, each
// followed by the layout and paint it brings. Every turn must stay under 50 ms ("worst_ms") and
// all sixty under 1 s.
//
// Churn: each turn a moment of 120 characters never drawn before arrives (flag pairs, toned people,
// then two toned people joined into one character; or, in the "marks" rows, emoji with a combining
// mark after them and pairs of emoji joined after an emoji selector, which the colour font cannot
// shape whole), at a bubble of each view, at the open chat, at a reminder card's text and at a
// spark's message caption. Each turn must stay under 50 ms ("worst_ms").

#include "bench_application.h"
#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "companion/overlay_pieces.h"
#include "reminders/reminder_popups.h"
#include "widgets/emoji_scope.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <df_api/relay_models.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/frame_clock.h>
#include <df_motion/kit/text_block.h>
#include <functional>

namespace {

QString repeated(const QString &piece, int times, const QString &between = {})
{
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << piece;
    return parts.join(between);
}

const char *const kTextNames[]
    = { "plain", "accented", "joined", "smileys", "flags", "toned", "families", "kisses" };
constexpr int kLastText = 7;

// A moment's worth (120 characters) of the sequences in `pieces`, in turn.
QString sequences(std::initializer_list<const char *> pieces)
{
    QString text;
    for (int i = 0; i < 120; ++i)
        text += QString::fromUtf8(pieces.begin()[i % pieces.size()]);
    return text;
}

QString sentText(benchmark::State &bench, const char *view)
{
    const int which = int(bench.range(0));
    bench.SetLabel(std::string(view) + "/" + kTextNames[which]);
    switch (which) {
    case 0:
        return repeated(QStringLiteral("see you at the lake "), 6);
    case 1:
        return repeated(QStringLiteral("a\u0301\u0301\u0301\u0301"), 1000);
    case 2:
        return repeated(QString::fromUcs4(U"\U0001F600", 1), 8501, QStringLiteral("\u200D"));
    case 3:
        return sequences({ "😀" });
    case 4:
        return sequences({ "🇩🇪", "🇫🇷", "🇯🇵", "🇧🇷", "🇺🇦", "🇨🇦" });
    case 5:
        return sequences({ "👍🏻", "👋🏼", "👍🏽", "🙌🏾", "👍🏿" });
    case 6:
        return sequences(
            { "👨‍👩‍👧‍👦", "👩‍👩‍👦", "👨‍👨‍👧‍👧" });
    default:
        return sequences({ "👩‍❤️‍💋‍👨",
                           "👨‍❤️‍💋‍👨",
                           "👩‍❤️‍💋‍👩" });
    }
}

// The emoji pictures of the run, as the program has one set for all its views, with the colour
// font loaded as the program loads it when it starts.
df::kit::EmojiPictures &emojiPictures()
{
    static df::kit::EmojiPictures pictures;
    static const bool loaded = pictures.advanceOf(QStringLiteral("😀"), QFont()) > 0;
    Q_UNUSED(loaded);
    return pictures;
}

// The text as a moment hands it to the views.
QString arrived(const QString &text)
{
    return df::api::Moment(std::make_shared<df::Json>(df::Json { { "id", "M" },
                                                                 { "sender", "F" },
                                                                 { "recipient", "ME" },
                                                                 { "gesture", "wave" },
                                                                 { "text", text.toStdString() } }))
        .text();
}

void peerTextOverlayBubble(benchmark::State &bench)
{
    df::bench::ensureApplication();
    const QString text = sentText(bench, "overlay bubble");
    df::kit::FrameClock frames { df::Clock::system() };
    for (auto _ : bench) {
        df::SpeechBubble bubble { frames };
        df::EmojiScope::provide(&bubble, &emojiPictures());
        bubble.set(text, 220, std::nullopt);
        benchmark::DoNotOptimize(bubble.size());
    }
}
BENCHMARK(peerTextOverlayBubble)
    ->DenseRange(0, kLastText)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void peerTextChatBubble(benchmark::State &bench)
{
    df::bench::ensureApplication();
    const QString text = sentText(bench, "chat bubble");
    for (auto _ : bench) {
        df::BubbleContent content;
        content.text = arrived(text);
        df::Bubble bubble(content);
        df::EmojiScope::provide(&bubble, &emojiPictures());
        bubble.resize(bubble.sizeHint());
        QPixmap canvas(bubble.size());
        bubble.render(&canvas);
    }
}
BENCHMARK(peerTextChatBubble)
    ->DenseRange(0, kLastText)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void peerTextBlock(benchmark::State &bench)
{
    df::bench::ensureApplication();
    const QString text = sentText(bench, "reminder card and caption");
    df::kit::TextStyle style;
    style.size = 15;
    style.maxLines = 3;
    for (auto _ : bench) {
        df::kit::TextBlock block(arrived(text), style, 300, &emojiPictures());
        benchmark::DoNotOptimize(block.height());
    }
}
BENCHMARK(peerTextBlock)->DenseRange(0, kLastText)->Unit(benchmark::kMillisecond)->Iterations(3);

// People who take a skin tone, as code points.
constexpr char32_t kPeople[]
    = { 0x1F44B, 0x1F91A, 0x270B,  0x1F596, 0x1F44C, 0x1F90C, 0x1F90F, 0x1F91E, 0x1FAF0, 0x1F91F,
        0x1F918, 0x1F919, 0x1F448, 0x1F449, 0x1F446, 0x1F447, 0x1FAF5, 0x1F44D, 0x1F44E, 0x270A,
        0x1F44A, 0x1F91B, 0x1F91C, 0x1F44F, 0x1F64C, 0x1FAF6, 0x1F450, 0x1F932, 0x1F64F, 0x1F485,
        0x1F933, 0x1F4AA, 0x1F9B5, 0x1F9B6, 0x1F442, 0x1F9BB, 0x1F443, 0x1F476, 0x1F9D2, 0x1F466,
        0x1F467, 0x1F9D1, 0x1F471, 0x1F468, 0x1F9D4, 0x1F469, 0x1F9D3, 0x1F474, 0x1F475, 0x1F64D,
        0x1F64E, 0x1F645, 0x1F646, 0x1F481, 0x1F64B, 0x1F9CF, 0x1F647, 0x1F926, 0x1F937, 0x1F46E,
        0x1F482, 0x1F977, 0x1F477, 0x1FAC5, 0x1F934, 0x1F478, 0x1F473, 0x1F472, 0x1F9D5, 0x1F935,
        0x1F470, 0x1F930, 0x1FAC3, 0x1FAC4, 0x1F931, 0x1F47C, 0x1F385, 0x1F936, 0x1F9B8, 0x1F9B9,
        0x1F9D9, 0x1F9DA, 0x1F9DB, 0x1F9DC, 0x1F9DD, 0x1F486, 0x1F487, 0x1F6B6, 0x1F9CD, 0x1F9CE,
        0x1F3C3, 0x1F483, 0x1F57A, 0x1F9D6, 0x1F9D7, 0x1F3C7, 0x1F3C2, 0x1F3C4, 0x1F6A3, 0x1F3CA,
        0x1F6B4, 0x1F6B5, 0x1F938, 0x1F93D, 0x1F93E, 0x1F939, 0x1F9D8, 0x1F6C0, 0x1F6CC };
constexpr int kPeopleCount = int(std::size(kPeople));
constexpr int kFlagPairs = 26 * 26;

// The `n`th character of the churn, each one unlike any before it: the flag pairs in a scrambled
// order, then toned people, then two toned people joined by a zero-width joiner (one character
// as people count them, shaped as two pictures).
QString neverSeen(int n)
{
    if (n < kFlagPairs) {
        const int pair = int((qint64(n) * 409) % kFlagPairs); // 409 is prime to 676
        const char32_t points[] = { char32_t(0x1F1E6 + pair / 26), char32_t(0x1F1E6 + pair % 26) };
        return QString::fromUcs4(points, 2);
    }
    const int m = n - kFlagPairs;
    const auto toned = [](int i) {
        const char32_t points[] = { kPeople[(i / 5) % kPeopleCount], char32_t(0x1F3FB + i % 5) };
        return QString::fromUcs4(points, 2);
    };
    const int people = 5 * kPeopleCount;
    const QString first = toned(m % people);
    if (m < people)
        return first;
    return first + QChar(0x200D) + toned(m / people - 1);
}

// The `n`th character of the marked churn, each one unlike any before it: in turn, a person (bare
// or toned) with a combining mark after it, and two people joined with the emoji selector before
// the joiner. The colour font has neither the marks nor the selector: Qt draws those from the
// text font.
QString neverSeenMarked(int n)
{
    const int m = n / 2;
    if (n % 2 == 0) {
        constexpr int kMarks = 0x70; // U+0300 to U+036F
        const int person = m % (6 * kPeopleCount);
        QString cluster = QString::fromUcs4(&kPeople[person / 6], 1);
        if (person % 6 != 0) {
            const char32_t tone = 0x1F3FA + char32_t(person % 6);
            cluster += QString::fromUcs4(&tone, 1);
        }
        return cluster + QChar(0x0300 + (m / (6 * kPeopleCount)) % kMarks);
    }
    const char32_t points[]
        = { kPeople[m % kPeopleCount], 0xFE0F, 0x200D, kPeople[(m / kPeopleCount) % kPeopleCount] };
    return QString::fromUcs4(points, 4);
}

// The next moment of 120 characters never drawn before in this run, of the kind `marked` says.
QString churnText(bool marked)
{
    static int next[2] = {};
    QString text;
    for (int i = 0; i < 120; ++i)
        text += marked ? neverSeenMarked(next[1]++) : neverSeen(next[0]++);
    return text;
}

const char *const kChurnViews[] = {
    "chat bubble", "overlay bubble", "open chat, 60 arrivals", "reminder card", "spark caption"
};

// The text block of a reminder card, as the card lays out its text beside the person.
df::kit::TextStyle reminderCardText(double &width)
{
    const df::PopupStyle card;
    width = card.cardWidth - card.cardLeft - card.cardRight - 2 - card.personBox.width()
        - card.personGap;
    df::kit::TextStyle style;
    style.size = card.textPixels;
    style.weight = card.textWeight;
    style.alignment = Qt::AlignLeft;
    style.maxLines = card.textLines;
    return style;
}

// The message caption of a spark without a scene of its own, in a 1440 x 900 window.
df::kit::TextStyle sparkCaptionText(double &width)
{
    width = 1040 - 2 * 40;
    df::kit::TextStyle style;
    style.size = 27;
    style.weight = 600;
    style.alignment = Qt::AlignHCenter;
    style.maxLines = 3;
    return style;
}
const char *const kChurnKinds[] = { "churn", "churn of marks" };

// One turn of the loop for each moment of never-seen characters: the view takes the text, is laid
// out and painted, and the loop turns once.
void peerTextChurn(benchmark::State &bench)
{
    df::bench::ensureApplication();
    const int view = int(bench.range(0));
    const bool marked = bench.range(1) == 1;
    bench.SetLabel(std::string(kChurnViews[view]) + "/" + kChurnKinds[marked]);
    // Made before any turn, as the program makes its pictures as it starts.
    emojiPictures();
    df::kit::FrameClock frames { df::Clock::system() };
    double worst = 0;
    double total = 0;
    int turns = 0;
    std::vector<double> each;
    const auto timed = [&](const std::function<void()> &turn) {
        QElapsedTimer clock;
        clock.start();
        turn();
        QApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        total += ms;
        ++turns;
        each.push_back(ms);
    };
    for (auto _ : bench) {
        if (view == 0) {
            for (int i = 0; i < 20; ++i) {
                timed([marked] {
                    df::BubbleContent content;
                    content.text = arrived(churnText(marked));
                    df::Bubble bubble(content);
                    df::EmojiScope::provide(&bubble, &emojiPictures());
                    bubble.resize(bubble.sizeHint());
                    QPixmap canvas(bubble.size());
                    bubble.render(&canvas);
                });
            }
        } else if (view == 1) {
            df::SpeechBubble bubble { frames };
            df::EmojiScope::provide(&bubble, &emojiPictures());
            for (int i = 0; i < 20; ++i) {
                timed([&] {
                    bubble.set(churnText(marked), 220, std::nullopt);
                    QPixmap canvas(bubble.size());
                    bubble.render(&canvas);
                });
            }
        } else if (view >= 3) {
            double width = 0;
            const df::kit::TextStyle style
                = view == 3 ? reminderCardText(width) : sparkCaptionText(width);
            for (int i = 0; i < 20; ++i) {
                timed([&] {
                    const df::kit::TextBlock block(
                        arrived(churnText(marked)), style, width, &emojiPictures());
                    QImage canvas(int(width) + 1,
                                  int(std::ceil(block.height())) + 1,
                                  QImage::Format_ARGB32_Premultiplied);
                    canvas.fill(Qt::white);
                    QPainter painter(&canvas);
                    block.paint(painter, QPointF(0, 0));
                });
            }
        } else {
            df::ConversationView chat;
            df::EmojiScope::provide(&chat, &emojiPictures());
            chat.resize(900, 640);
            chat.setAttribute(Qt::WA_DontShowOnScreen);
            chat.show();
            QApplication::processEvents();
            std::vector<std::pair<QString, df::BubbleContent>> moments;
            for (int i = 0; i < 60; ++i) {
                timed([&] {
                    df::BubbleContent content;
                    content.text = arrived(churnText(marked));
                    content.timeLine = QStringLiteral("9:%1").arg(i, 2, 10, QLatin1Char('0'));
                    moments.emplace_back(QString::number(i), content);
                    chat.setMoments(moments);
                    QApplication::processEvents();
                    QPixmap screen(chat.viewport()->size());
                    chat.viewport()->render(&screen);
                });
            }
        }
    }
    bench.counters["worst_ms"] = worst;
    bench.counters["mean_ms"] = total / std::max(turns, 1);
    // Which turn was the worst: the first of a run pays for fonts no turn used before.
    bench.counters["worst_turn"]
        = double(std::max_element(each.begin(), each.end()) - each.begin());
    std::nth_element(each.begin(), each.begin() + each.size() / 2, each.end());
    bench.counters["median_ms"] = each.empty() ? 0 : each[each.size() / 2];
}
BENCHMARK(peerTextChurn)
    ->ArgsProduct({ { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Sixty moments of one text arriving at the chat on screen, each with the layout and paint it
// brings, as the loop would turn for it.
void peerTextOpenChat(benchmark::State &bench)
{
    df::bench::ensureApplication();
    const QString text = arrived(sentText(bench, "open chat, 60 arrivals"));
    double worst = 0;
    for (auto _ : bench) {
        df::ConversationView chat;
        df::EmojiScope::provide(&chat, &emojiPictures());
        chat.resize(900, 640);
        // Laid out and painted as on screen, without a window: the benchmark runs headless.
        chat.setAttribute(Qt::WA_DontShowOnScreen);
        chat.show();
        QApplication::processEvents();
        std::vector<std::pair<QString, df::BubbleContent>> moments;
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer turn;
            turn.start();
            df::BubbleContent content;
            content.text = text;
            content.timeLine = QStringLiteral("9:%1").arg(i, 2, 10, QLatin1Char('0'));
            moments.emplace_back(QString::number(i), content);
            chat.setMoments(moments);
            QApplication::processEvents();
            QPixmap screen(chat.viewport()->size());
            chat.viewport()->render(&screen);
            worst = std::max(worst, turn.nsecsElapsed() / 1e6);
        }
    }
    bench.counters["worst_ms"] = worst;
}
BENCHMARK(peerTextOpenChat)->DenseRange(0, kLastText)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
