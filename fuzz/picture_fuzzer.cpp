// The picture reader and the avatar normaliser: any bytes give a picture within the caps or one
// error, never both; a picture the reader takes gives an avatar of the specification's size and
// byte limit, or one problem.

#include "fuzz_support.h"

#include <df_picture/avatar_normalizer.h>
#include <df_picture/picture_reader.h>

namespace {

// Small, so each input runs quickly; the steps are the same at any size.
const QByteArray kSpec = R"({"image": {"size": 128, "maxBytes": 6000, "minBytes": 64},
    "layout": {"characterHeightFraction": 0.8, "baselineFraction": 0.92, "paddingFraction": 0.05},
    "poses": [{"id": "main", "label": "Main", "required": true, "hint": "standing"}],
    "styles": [{"id": "sticker", "label": "Sticker", "prompt": "a sticker"}]})";

// Inputs are decoded by the normaliser only when they fit these caps, which keeps a short input
// from holding hundreds of megabytes in the fuzzer.
const df::PictureLimits kSmall { .maxSide = 2000, .maxPixels = 1'000'000 };

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    df::fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = df::fuzz::bytesOf(data, size);
    const df::ReadPicture read = df::readPicture(bytes, kSmall);
    DF_FUZZ_CHECK(read.error.has_value() == read.image.isNull());
    if (read.error)
        return 0;
    DF_FUZZ_CHECK(read.image.width() <= kSmall.maxSide && read.image.height() <= kSmall.maxSide);
    DF_FUZZ_CHECK(qint64(read.image.width()) * read.image.height() <= kSmall.maxPixels);
    DF_FUZZ_CHECK(df::sniffPictureFormat(bytes).has_value());

    static const df::AvatarNormalizer normalizer(df::AvatarSpec::fromJson(kSpec));
    const df::AvatarResult result = normalizer.normalize(bytes);
    DF_FUZZ_CHECK(result.main.has_value() != result.problem.has_value());
    if (result.problem) {
        DF_FUZZ_CHECK(!result.message().isEmpty());
        // The reader took the bytes, so only the later steps may refuse them.
        DF_FUZZ_CHECK(*result.problem != df::AvatarProblem::notAnImage
                      && *result.problem != df::AvatarProblem::tooManyPixels);
        return 0;
    }
    DF_FUZZ_CHECK(result.main->size() <= 6000);
    const df::ReadPicture avatar
        = df::readPicture(*result.main, { .formats = df::PictureFormat::png });
    DF_FUZZ_CHECK(!avatar.error);
    DF_FUZZ_CHECK(avatar.image.size() == QSize(128, 128));
    return 0;
}
