#pragma once
// What the tablet's home-screen panel is given: the line that stands for a missed moment, the
// square picture of a person, and the friend a link of the panel opens. Pure functions, so each
// rule can be checked alone.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <optional>

namespace df::panel {

// Longest "latest" line; a longer text is cut one unit shorter and ends in "…".
inline constexpr qsizetype kLatestUnits = 80;
// The side of every picture in the shared folder.
inline constexpr int kPictureSide = 240;

// The moment's trimmed text, cut to fit; without text the title of its gesture.
QString describe(const api::Moment &moment, const Catalogue &catalogue);

// `image` scaled to fit a transparent square, centred across and standing on its bottom edge,
// as PNG bytes; empty for a null image.
QByteArray squarePng(const QImage &image);

// Whether `key` may name a file or travel in a link: 1 to 64 letters, digits or hyphens.
bool isPlainName(const QString &key);

// The friend id a link "dovelfennet://friend/<id>" names; none for anything else.
std::optional<QString> friendOfLink(const QString &link);

} // namespace df::panel
