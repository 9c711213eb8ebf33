// IDS files for the script tests, written for them: a few triggers and
// actions of every parameter kind, object functions and the filter tables.
#pragma once

#include <map>
#include <string>

#include "baf/ids.h"

namespace ulvas::testing {

// The keys are upper-case names without an extension, because ScriptTables asks its source for
// names in that form. The "IDS V1.0" line of each text is passed over by the parsers, since it
// does not start with a number. A table named after a star has to be a key here to be found:
// "I:Mode*Compare" leads to COMPARE, while the KIT of the Kit trigger has no entry and so looks
// like a missing file.
inline const std::map<std::string, std::string>& script_ids_files() {
  // Built at the first call and kept until the program ends, so the reference stays valid for
  // callers that hold it.
  static const std::map<std::string, std::string> files = {
      {"TRIGGER",
       "IDS V1.0\n"
       "0x0001 True()\n"
       "0x0002 See(O:Object*)\n"
       "0x0003 HPGT(O:Object*,I:Hit Points*)\n"
       "0x0004 Race(O:Object*,I:Race*Race)\n"
       "0x0005 GlobalsEqual(S:Name1*,S:Name2*)\n"
       "0x0006 Range(O:Object*,I:Range*,I:Mode*Compare)\n"
       "0x0007 Triple(I:First*,I:Second*,I:Third*)\n"
       "0x0008 Kit(O:Object*,I:Kit*KIT)\n"
       "0x400F Global(S:Name*,S:Area*,I:Value*)\n"
       "0x4034 GlobalTimerExpired(S:Name*,S:Area*)\n"
       "0x4089 OR(I:OrCount*)\n"},
      {"ACTION",
       "IDS V1.0\n"
       "0 NoAction()\n"
       "1 ActionOverride(O:Actor*,A:Action*)\n"
       "3 Attack(O:Target*)\n"
       "23 MoveToPoint(P:Point*)\n"
       "30 SetGlobal(S:Name*,S:Area*,I:Value*)\n"
       "61 StartTimer(I:ID*,I:Time*)\n"
       "63 Wait(I:Time*)\n"
       "7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n"
       "109 IncrementGlobal(S:Name*,S:Area*,I:Value*)\n"
       "115 SetGlobalTimer(S:Name*,S:Area*,I:Time*GTimes)\n"
       "151 DisplayString(O:Object*,I:StrRef*)\n"
       "153 ChangeEnemyAlly(O:Object*,I:Value*EA)\n"
       "155 MoveBetweenAreas(S:Area*,P:Location*,I:Face*)\n"
       "200 MoveGlobalObject(O:Object*,O:Target*)\n"
       "201 CopyGlobal(S:Source*,S:Area*,S:Destination*,S:Area*)\n"
       "202 GiveThree(I:First*,I:Second*,I:Third*)\n"
       "203 SetName(S:Name*)\n"},
      {"OBJECT",
       "IDS V1.0\n"
       "0 NOTHING\n"
       "1 Myself\n"
       "2 LeaderOf\n"
       "14 NearestEnemyOf\n"
       "17 LastAttackerOf\n"
       "21 Player1\n"
       "22 Player2\n"
       "37 LastSeenBy\n"
       "38 LastTalkedToBy\n"},
      {"EA", "IDS V1.0\n0 ANYONE\n2 PC\n4 ALLY\n128 NEUTRAL\n255 ENEMY\n"},
      {"GENERAL", "IDS V1.0\n0 0\n1 HUMANOID\n2 ANIMAL\n"},
      {"RACE", "IDS V1.0\n1 HUMAN\n2 ELF\n6 GNOME\n"},
      {"CLASS", "IDS V1.0\n1 MAGE\n2 FIGHTER\n3 CLERIC\n"},
      {"SPECIFIC", "IDS V1.0\n1 GUARD\n"},
      {"GENDER", "IDS V1.0\n1 MALE\n2 FEMALE\n"},
      {"ALIGNMNT", "IDS V1.0\n0x11 LAWFUL_GOOD\n0x33 CHAOTIC_EVIL\n"},
      {"GTIMES", "IDS V1.0\n7 ONE_ROUND\n300 ONE_DAY\n"},
      {"COMPARE", "IDS V1.0\n0 EQUALS\n1 LESS_THAN\n2 GREATER_THAN\n"},
  };
  return files;
}

// The tables above, as a game would give them.
inline ScriptTables script_test_tables() {
  // The callback captures nothing and reads the shared map, so each ScriptTables made here parses
  // and keeps tables of its own.
  return ScriptTables([](const std::string& name) -> std::optional<std::string> {
    auto found = script_ids_files().find(name);
    // No text stands for a file the game lacks: ids("KIT") then gives null, and filter would go on
    // to its next name.
    if (found == script_ids_files().end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace ulvas::testing
