#pragma once
// A full-width card of the settings pages: a bold title, an optional muted subtitle, and its
// contents below.

#include <QFrame>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace df {

// A label of plain text (never read as markup) at `pixels`, wrapped.
QLabel *plainText(const QString &text, int pixels, QWidget *parent);

class SettingsCard : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsCard(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    // None hides the subtitle line.
    void setSubtitle(const std::optional<QString> &subtitle);
    std::optional<QString> subtitle() const;
    // Where the contents go.
    QVBoxLayout *body() const { return _body; }

private:
    QLabel *_title;
    QLabel *_subtitle;
    QVBoxLayout *_body;
};

} // namespace df
