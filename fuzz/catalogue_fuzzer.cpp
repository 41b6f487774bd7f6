// The catalogue: any asset text gives a catalogue or a CatalogueError. A catalogue that loads
// answers every question about itself consistently.

#include "fuzz_support.h"

#include <df_core/catalogue.h>

// Builds a catalogue from the raw input, then holds its lookups and filters against its own full
// lists, gestures first and sparks after. A refused input ends the run early as a pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    df::Catalogue catalogue;
    try {
        catalogue = df::Catalogue::fromJson(
            QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const df::CatalogueError &) {
        return 0;
    }

    qsizetype partnerOnly = 0;
    for (const df::Gesture &gesture : catalogue.gestures()) {
        const std::optional<df::Gesture> found = catalogue.gesture(gesture.id);
        // Only ids are compared, so with a duplicate id either entry satisfies the check.
        DF_FUZZ_CHECK(found && found->id == gesture.id);
        partnerOnly += gesture.partnerOnly ? 1 : 0;
    }
    const QList<df::Gesture> forPartner = catalogue.gesturesFor(true);
    const QList<df::Gesture> forFriend = catalogue.gesturesFor(false);
    DF_FUZZ_CHECK(forPartner.size() == catalogue.gestures().size());
    // With five gestures, two of them partnerOnly, the partner list must hold 5 and the friend
    // list 3.
    DF_FUZZ_CHECK(forFriend.size() == catalogue.gestures().size() - partnerOnly);
    // The count alone would miss a filter that swaps one gesture for another.
    for (const df::Gesture &gesture : forFriend)
        DF_FUZZ_CHECK(!gesture.partnerOnly);

    for (const df::Spark &spark : catalogue.sparks()) {
        const std::optional<df::Spark> found = catalogue.spark(spark.id);
        DF_FUZZ_CHECK(found && found->id == spark.id);
        DF_FUZZ_CHECK(spark.scenePalette().size() == 3);
    }
    return 0;
}
