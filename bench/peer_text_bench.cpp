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

#include "bench_application.h"
#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "companion/overlay_pieces.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <df_api/relay_models.h>
#include <df_motion/kit/frame_clock.h>
#include <df_motion/kit/text_block.h>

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
        df::kit::TextBlock block(arrived(text), style, 300);
        benchmark::DoNotOptimize(block.height());
    }
}
BENCHMARK(peerTextBlock)->DenseRange(0, kLastText)->Unit(benchmark::kMillisecond)->Iterations(3);

// Sixty moments of one text arriving at the chat on screen, each with the layout and paint it
// brings, as the loop would turn for it.
void peerTextOpenChat(benchmark::State &bench)
{
    df::bench::ensureApplication();
    const QString text = arrived(sentText(bench, "open chat, 60 arrivals"));
    double worst = 0;
    for (auto _ : bench) {
        df::ConversationView chat;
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
