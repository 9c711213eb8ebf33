/*
 * Works out which game a directory holds and whether that game goes by a given name. A stated name
 * or the presence of marker resources is turned by detect_game into the list of names the game
 * answers to, taken from the ordered table in game_markers. That list is then handed to
 * game_is_one_of, which looks up each word of a script's list in it. Input words are lowered
 * before the comparison but the tables are not, so every name added to them must be in lower case.
 */
#include "tp2/game_is.h"

#include <algorithm>

#include "base/case.h"
#include "base/failure.h"

namespace ulvas::tp2 {
namespace {
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = latin1_lower(c);
  return out;
}
}  // namespace

const std::vector<std::string>& game_names() {
  static const std::vector<std::string> names = {
      "bg1", "totsc", "bg2",   "soa",  "tob",        "iwd", "how",       "totlm",
      "iwd2", "pst",  "bgee",  "bg2ee", "eet",       "iwdee", "pstee",   "sod",
      "tutu", "tutu_totsc", "bgt", "ca", "iwd_in_bg2"};
  return names;
}

// More specific games first: a conversion holds the resources of the game
// it is built on, so it must be recognised before that game.
const std::vector<GameMarker>& game_markers() {
  // With AR0020.ARE and AR6200.ARE present and no other marker, the tob entry matches and the game
  // answers to tob and bg2. If the soa entry stood above it, AR0020.ARE alone would match there
  // first.
  static const std::vector<GameMarker> markers = {
      {{"eet", "bg2ee"}, {"AR0020.ARE", "BG0100.ARE"}},
      {{"bg2ee"}, {"AR0020.ARE", "OH6000.ARE"}},
      {{"sod", "bgee"}, {"BD0120.ARE", "AR2600.ARE"}},
      {{"bgee"}, {"AR2600.ARE", "OH1000.ARE"}},
      {{"iwdee"}, {"AR1000.ARE", "OHD0000.ARE"}},
      {{"pstee"}, {"AR0202.ARE", "PSTEE.GUI"}},
      {{"bgt", "bg2", "tob"}, {"AR0020.ARE", "AR7200.ARE", "BGMAIN2.BCS"}},
      {{"tutu_totsc", "tutu", "bg2", "tob"}, {"FW0100.ARE", "FW5500.ARE"}},
      {{"tutu", "bg2", "tob"}, {"FW0100.ARE"}},
      {{"ca", "bg2", "tob"}, {"AR0020.ARE", "CA0001.ARE"}},
      {{"iwd_in_bg2", "bg2", "tob"}, {"AR0020.ARE", "AR1000.ARE", "AR9100.ARE"}},
      {{"tob", "bg2"}, {"AR0020.ARE", "AR6200.ARE"}},
      {{"soa", "bg2"}, {"AR0020.ARE"}},
      {{"iwd2"}, {"AR6050.ARE"}},
      {{"totlm", "how", "iwd"}, {"AR1000.ARE", "AR9100.ARE", "AR9600.ARE"}},
      {{"how", "iwd"}, {"AR1000.ARE", "AR9100.ARE"}},
      {{"iwd"}, {"AR1000.ARE"}},
      {{"pst"}, {"AR0202.ARE"}},
      {{"totsc", "bg1"}, {"AR2600.ARE", "AR4000.ARE"}},
      {{"bg1"}, {"AR2600.ARE"}},
  };
  return markers;
}

std::vector<std::string> detect_game(const std::optional<std::string>& stated,
                                     const std::function<bool(std::string_view)>& has_resource) {
  if (stated) {
    std::string name = lower(*stated);
    const auto& names = game_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      fail("unknown game [" + *stated + "] for --game-is");
    }
    // A stated game answers to what the detected entry of that name would.
    for (const GameMarker& entry : game_markers()) {
      // Only the first name counts here. A search through all the names would let a stated bg2
      // pick the bgt entry, which lists bg2 second.
      if (entry.names[0] == name) return entry.names;
    }
    // A known name that heads no entry, such as bg2, answers to itself alone.
    return {name};
  }
  for (const GameMarker& entry : game_markers()) {
    if (std::all_of(entry.markers.begin(), entry.markers.end(),
                    [&](const std::string& m) { return has_resource(m); })) {
      return entry.names;
    }
  }
  return {};
}

bool game_is_one_of(const std::vector<std::string>& game, std::string_view list) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) ++i;
    size_t j = i;
    while (j < list.size() && !(list[j] == ' ' || list[j] == '\t' || list[j] == '\n' || list[j] == '\r')) ++j;
    // The word is empty only when blanks end the list, and then i = j ends the loop.
    if (j > i) {
      std::string word = lower(list.substr(i, j - i));
      if (std::find(game.begin(), game.end(), word) != game.end()) return true;
    }
    i = j;
  }
  return false;
}

}  // namespace ulvas::tp2
