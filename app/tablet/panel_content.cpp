/*
 * Shapes what the panel shows and reads what it sends back: a short line for a moment, a square
 * picture, and the id in a link. The functions keep no data between calls, and one rule for plain
 * names decides which ids are accepted.
 */
#include "panel_content.h"

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

namespace df::panel {

QString describe(const api::Moment &moment, const Catalogue &catalogue)
{
    const QString text = moment.text().trimmed();
    if (text.isEmpty()) {
        const std::optional<Gesture> gesture = catalogue.gesture(moment.gesture());
        return gesture ? gesture->title : QStringLiteral("Sent you something");
    }
    if (text.size() <= kLatestUnits)
        return text;
    // Leaves one unit for the ellipsis, so the result stays within the limit: with a limit of 10,
    // nine units and the "…".
    qsizetype cut = kLatestUnits - 1;
    // A character outside the basic plane is two units: keep it whole or leave it out.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

QByteArray squarePng(const QImage &image)
{
    if (image.isNull())
        return {};
    // Keeps the proportions and stands the picture on the lower edge: one of 200 × 100 fills the
    // width and the lower half, with the rest transparent.
    const QSizeF fitted
        = QSizeF(image.size()).scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio);
    const QRectF target((kPictureSide - fitted.width()) / 2,
                        kPictureSide - fitted.height(),
                        fitted.width(),
                        fitted.height());
    QImage square(kPictureSide, kPictureSide, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        // The painter ends with this block, before the image is saved.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "PNG"))
        return {};
    return bytes;
}

bool isPlainName(const QString &key)
{
    // Anchored whole: "$" alone would let a final line break through.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]{1,64}")));
    return plain.match(key).hasMatch();
}

std::optional<QString> friendOfLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (link.isEmpty() || !url.isValid())
        return std::nullopt;
    // The parsed scheme and host are already lower case; compared so all the same.
    if (url.scheme().toLower() != QLatin1String("dovelfennet")
        || url.host().toLower() != QLatin1String("friend"))
        return std::nullopt;
    // Part 0 is the empty text before the first slash, so "/abc/more" gives "abc".
    const QString id = url.path().section(QLatin1Char('/'), 1, 1);
    if (!isPlainName(id))
        return std::nullopt;
    return id;
}

} // namespace df::panel
