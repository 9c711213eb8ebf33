// The resource listing and extraction tools of a run: the archive table
// (--list-biffs), every resource (--list-files), the contents of chosen
// archives (--biff), the search of resources of chosen types (--biff-type
// with --biff-str) and the extraction of resources into files (--biff-get).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/key.h"
#include "game/load.h"

namespace ulvas {

// One line per archive: name, length, location flags.
void print_biff_table(const KeyIndex& index, std::FILE* out);
// One line per resource of the archives whose stored name, upper-cased,
// equals one of `upper_names` (which the caller gives in upper case).
void print_biff_contents(const KeyIndex& index, std::FILE* out,
                         const std::vector<std::string>& upper_names);
// One line "NAME.EXT" per resource.
void print_resource_names(const KeyIndex& index, std::FILE* out);
// The resource search (--biff-type with --biff-str): every resource of the
// given types whose bytes match one of the patterns (case-insensitive) is
// listed on `out`, with the text of the string reference at the context's
// --biff-name offset when that is set. A resource that cannot be fetched is
// skipped after the fetch's messages; the result counts those. When given,
// `on_match` receives each listed resource (name, extension, bytes) after
// its line.
using ResourceMatch =
    std::function<void(std::string_view name, std::string_view extension, std::string_view bytes)>;
int search_resources(GameContext& context, std::FILE* out,
                     const std::vector<std::string>& extensions,
                     const std::vector<std::string>& patterns, const ResourceMatch& on_match = {});

// What the command line asked of these tools. Lists marked newest first
// hold the most recently given item at the front.
struct ListingSettings {
  bool list_biffs = false;
  bool list_files = false;
  std::vector<std::string> biff_names;         // --biff, upper-cased, newest first
  std::vector<std::string> biff_types;         // --biff-type, newest first
  std::vector<std::string> biff_strings;       // --biff-str, newest first
  std::vector<std::string> biff_get_patterns;  // --biff-get, newest first
  // Receives each resource the search lists (--dot draws the dialogues).
  ResourceMatch on_search_match;
};

// The four listings, in order, on `text_output` (standard output unless
// --textout or --textapp named a file). An extension of biff_types that is
// not a resource type fails after its message. Returns the number of
// resources the search could not read.
int run_resource_listings(GameContext& context, const ListingSettings& settings,
                          std::FILE* text_output);

// Extracts, for each pattern in the order given, every resource of the index
// whose NAME.EXT the pattern (case-insensitive) matches from its first
// character, or the pattern itself as a name when none matches, into
// out_dir/NAME.EXT, from the archives only. Each file is written whole or
// not at all. A failure is reported with the name and the tool goes on;
// returns the number of names that failed.
int extract_resources(GameContext& context, const std::vector<std::string>& patterns,
                      std::string_view out_dir);

// Phase 7 of a run: the listings, then the extraction. Returns the number of
// resources that could not be searched or extracted (each reported).
int run_listing_phase(GameContext& context, const ListingSettings& settings,
                      std::FILE* text_output, std::string_view out_dir);

}  // namespace ulvas
