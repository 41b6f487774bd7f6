#pragma once
// The one way outside pictures are decoded: PNG, JPEG and WebP only, told apart by their content;
// the size the header declares is checked against a cap before anything is decoded, and Qt's
// allocation limit is set to match, so a small file declaring a huge picture costs nothing.

#include <QByteArray>
#include <QFlags>
#include <QImage>
#include <optional>

namespace df {

enum class PictureFormat { png = 1, jpeg = 2, webp = 4 };
Q_DECLARE_FLAGS(PictureFormats, PictureFormat)
Q_DECLARE_OPERATORS_FOR_FLAGS(PictureFormats)

// The defaults are also the highest caps: a caller may only lower them.
struct PictureLimits
{
    PictureFormats formats = PictureFormat::png | PictureFormat::jpeg | PictureFormat::webp;
    qint64 maxBytes = 20 * 1024 * 1024;
    int maxSide = 10'000; // pixels, either side
    qint64 maxPixels = 32'000'000; // width × height
};

enum class PictureError {
    notAPicture, // not one of the allowed formats, or no readable header
    tooManyBytes,
    tooManyPixels, // the header declares a picture over the caps
    broken, // the data do not decode to a whole picture (corrupt, truncated)
};

struct ReadPicture
{
    QImage image; // null when error is set
    std::optional<PictureError> error;
};

// Never throws for bad input.
ReadPicture readPicture(const QByteArray &bytes, const PictureLimits &limits = {});

// The format the bytes start like, whatever the limits allow.
std::optional<PictureFormat> sniffPictureFormat(const QByteArray &bytes);

// Whether a JPEG's segments and scans run on to its end marker. Qt's decoder fills the rows of a
// cut-off file with grey and reports success, so the end is checked here.
bool jpegReachesEnd(const QByteArray &bytes);

} // namespace df
