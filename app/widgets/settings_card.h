#pragma once
// A full-width card of the settings pages: a bold title, an optional muted subtitle, a gap, and
// its contents below. A card with neither title nor subtitle starts directly with its contents.

#include <QFrame>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace df {

// A label of plain text (never read as markup) at `pixels`, wrapped.
QLabel *plainText(const QString &text, int pixels, QWidget *parent);
// The same in the muted grey of explanations.
QLabel *mutedText(const QString &text, int pixels, QWidget *parent);

class SettingsCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kPadding = 20;
    // Between the heading (title, subtitle or both) and the contents.
    static constexpr int kHeadingGap = 10;

    // An empty title shows none.
    explicit SettingsCard(const QString &title, QWidget *parent = nullptr);
    SettingsCard(const QString &title, const std::optional<QString> &subtitle, QWidget *parent);

    QString title() const;
    // An empty title shows none.
    void setTitle(const QString &title);
    // None hides the subtitle line.
    void setSubtitle(const std::optional<QString> &subtitle);
    std::optional<QString> subtitle() const;
    // Where the contents go.
    QVBoxLayout *body() const { return _body; }

private:
    void placeGap();

    QLabel *_title;
    QLabel *_subtitle;
    QWidget *_gap;
    QVBoxLayout *_body;
};

} // namespace df
