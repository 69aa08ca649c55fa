// The scene replay's seven groups: where each starts in the scene table, how many pages it has,
// how many scenes each page shows and which preview sheet a page uses. The settings read at
// start-up keep the remembered page inside the pages of the remembered group with it.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kReplayGroups = 7;
inline constexpr std::uint32_t kReplayEntriesPerPage = 8;
inline constexpr std::uint32_t kReplayMaxPages = 8;

struct ReplayGroup {
  std::uint32_t base;  // scene-table row of entry 0 of page 0
  std::uint32_t pages;
  // Entries on each page (pages past `pages` unused).
  std::uint8_t entries[kReplayMaxPages];
  // Preview sheets: pages below `secondSheetPage` use firstSheet with page + 1, the others
  // secondSheet with page - secondSheetPage + 1 (formatted into "%z2").
  std::uint32_t secondSheetPage;
  const char* firstSheet;
  const char* secondSheet;
};

inline constexpr ReplayGroup kReplayGroupTable[kReplayGroups] = {
    {0, 7, {8, 8, 3, 8, 8, 8, 4, 0}, 3, "sam_af_hxa_%z2", "sam_dm_hxa_%z2"},
    {52, 6, {8, 5, 8, 8, 8, 4, 0, 0}, 2, "sam_af_hxb_%z2", "sam_dm_hxb_%z2"},
    {96, 8, {8, 8, 4, 8, 8, 8, 8, 3}, 3, "sam_af_hxc_%z2", "sam_dm_hxc_%z2"},
    {155, 7, {8, 8, 8, 8, 8, 8, 3, 0}, 3, "sam_af_hxd_%z2", "sam_dm_hxd_%z2"},
    {206, 8, {8, 7, 8, 8, 8, 8, 8, 6}, 2, "sam_af_hxe_%z2", "sam_dm_hxe_%z2"},
    {268, 6, {8, 8, 2, 8, 8, 6, 0, 0}, 3, "sam_af_hxf_%z2", "sam_dm_hxf_%z2"},
    {314, 7, {8, 8, 5, 8, 8, 8, 2, 0}, 3, "sam_sxk_%z2", "sam_sxl_%z2"},
};

// Pages of a group; 0 for a group that does not exist.
inline std::uint32_t ReplayGroupPages(std::uint32_t group) {
  return group < kReplayGroups ? kReplayGroupTable[group].pages : 0;
}

// The page to show of a group: the page itself when the group has it, else the first page.
inline std::uint32_t ReplayPageInGroup(std::uint32_t group, std::uint32_t page) {
  return page < ReplayGroupPages(group) ? page : 0;
}
