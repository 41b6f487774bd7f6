#pragma once
// A section of a settings page that opens and closes under its header: the title (and a second
// line when given) across the width, a chevron at the end pointing up while open. Its contents
// are made each time it opens and let go when it closes. It starts closed, and opening or closing
// concerns nobody else.

#include <QAbstractButton>
#include <QList>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace df {

class Expandable : public QWidget
{
    Q_OBJECT
public:
    // Makes the contents, in order, for the section given as their parent.
    using Contents = std::function<QList<QWidget *>(QWidget *parent)>;

    Expandable(const QString &title,
               const std::optional<QString> &subtitle,
               Contents contents,
               QWidget *parent = nullptr);

    QString title() const;
    bool isOpen() const { return _open; }
    // The header: pressing it opens or closes the section.
    QAbstractButton *header() const { return _header; }
    // The contents while open; none while closed.
    const QList<QWidget *> &contents() const { return _shown; }
    void toggle();

private:
    void showChevron();

    Contents _contents;
    bool _open = false;
    QAbstractButton *_header;
    QLabel *_title;
    QLabel *_chevron;
    QVBoxLayout *_column;
    QList<QWidget *> _shown;
};

} // namespace df
