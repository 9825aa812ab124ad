// SPDX-License-Identifier: MIT
// What `zev card` prints of a swiped card: without --show the masked number and at most the
// name and expiry; never the service code, the discretionary data of tracks 1 and 2 (where
// verification values live) or anything of track 3.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo.h"

namespace zev::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every secret with digits of its own, so that any piece of it shows.
const char* const kTrack1 = "%B4111111111111111^TEST/CARD^2812101987654321000?";
const char* const kTrack2 = ";4111111111111111=28121019876543210?";
const char* const kTrack3 = ";0145555555555555555=724724100000000000030300000=?";
const char* const kSecrets[] = {"4111111111111111", "987654321", "101987", "1019876",
                                "555555555",        "72472410",  "0303"};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST(CardLines, WithoutShowNoDiscretionaryDataNorTrackThree) {
  CardRead tracks;
  tracks.tracks = {kTrack1, kTrack2, kTrack3};
  tracks.present = {true, true, true};
  CardRead full;
  full.kind = CardRead::Kind::kFullTrack;
  full.full_track = std::string(kTrack1) + kTrack2 + kTrack3 + "\n";
  for (const CardRead* card : {&tracks, &full}) {
    const std::string shown = joined(card_lines(*card, false));
    for (const char* secret : kSecrets) EXPECT_THAT(shown, Not(HasSubstr(secret))) << shown;
    EXPECT_THAT(shown, HasSubstr("card number: 411111******1111\n"));
    EXPECT_THAT(shown, HasSubstr("name: TEST/CARD\n"));
    EXPECT_THAT(shown, HasSubstr("expiry: 12/28\n"));
  }
  EXPECT_THAT(joined(card_lines(tracks, false)), HasSubstr("tracks read: 1, 2, 3"));
}

TEST(CardLines, ShowPrintsEverything) {
  CardRead card;
  card.tracks = {kTrack1, kTrack2, kTrack3};
  card.present = {true, true, true};
  EXPECT_EQ(joined(card_lines(card, true)), std::string("track 1: ") + kTrack1 +
                                                "\ntrack 2: " + kTrack2 + "\ntrack 3: " + kTrack3 +
                                                "\ncard number: 4111111111111111\n");
}

}  // namespace
}  // namespace zev::cli
