#pragma once
// What the person views run on: the app's instances unless a test hands in its own.

#include "avatars/address_pictures.h"
#include "avatars/avatar_sources.h"

#include <df_core/clock.h>
#include <df_motion/character/drawn_character.h>

namespace df {

struct AvatarViewServices
{
    AddressPictures &addresses;
    AssetPictures &assets;
    Clock &clock; // for birthdays
    motion::CharacterServices character;

    static AvatarViewServices defaults()
    {
        return { AddressPictures::defaults(),
                 AssetPictures::defaults(),
                 Clock::system(),
                 motion::CharacterServices::defaults() };
    }
};

} // namespace df
