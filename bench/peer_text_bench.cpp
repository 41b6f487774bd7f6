// A friend's text in the views that show it, one arrival's work each: the texts a prober sent
// (a thousand letters under four accents each, 9 KB; eight and a half thousand emoji joined into
// one character, 59 KB) beside a plain sentence. The overlay's bubble takes the text as sent (it
// must hold on its own); the chat's bubble and the text blocks of reminder cards and spark
// captions take it as the moment model hands it on. Each arrival must take well under 50 ms.

#include "bench_application.h"
#include "chat/chat_widgets.h"
#include "companion/overlay_pieces.h"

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

const char *const kTextNames[] = { "plain", "accented", "joined" };

QString sentText(benchmark::State &bench, const char *view)
{
    const int which = int(bench.range(0));
    bench.SetLabel(std::string(view) + "/" + kTextNames[which]);
    switch (which) {
    case 0:
        return repeated(QStringLiteral("see you at the lake "), 6);
    case 1:
        return repeated(QStringLiteral("a\u0301\u0301\u0301\u0301"), 1000);
    default:
        return repeated(QString::fromUcs4(U"\U0001F600", 1), 8501, QStringLiteral("\u200D"));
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
BENCHMARK(peerTextOverlayBubble)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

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
BENCHMARK(peerTextChatBubble)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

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
BENCHMARK(peerTextBlock)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
