// The story menu: three groups of stories, each leading to its route menu, and the way back to
// the title. Also the item input the route menus share with it.
#include <iterator>

#include "player/game/game.h"
#include "player/sound/sound_mixer.h"

namespace {

// Builds the story menu in one frame, then turns presses and taps into a highlighted item and acts
// on an activation. RunStorySelect steps through subState: building leads to input, input picks a
// leaving step, and the following call changes the mode. StoryItemInput keeps the highlight in
// story.storyCursor and redraws the two items a move touches, taking their sprites, looks and
// boxes from the item table it is given.
constexpr int kImageBackground = 10;
constexpr int kImageGroups = 11;
constexpr int kImageBack = 12;
constexpr int kBackgroundPriority = 48;
constexpr int kItemPriority = 40;

// The item number in a row's box must equal the row's index: a tap yields the box's number, and
// StoryItemInput then uses it to index this table.
constexpr StoryMenuItem kItems[] = {
    {11, kImageGroups, {0, 0, 552, 104}, {0, 312, 552, 104}, {124, 126, 552, 104, 0}},
    {12, kImageGroups, {0, 104, 552, 104}, {0, 416, 552, 104}, {124, 256, 552, 104, 1}},
    {13, kImageGroups, {0, 208, 552, 104}, {0, 520, 552, 104}, {124, 386, 552, 104, 2}},
    {14, kImageBack, {0, 0, 112, 32}, {0, 33, 112, 32}, {610, 541, 112, 32, 3}},
};
constexpr std::uint32_t kBackItem = 3;
// The system voices that name the three groups.
constexpr std::uint32_t kGroupVoices[] = {4, 5, 6};

}  // namespace

// Returns the item acted on in this frame, else kNoHighlight. The items' sprites must already
// exist, since a move changes their source rectangles in place.
std::uint32_t CGame::StoryItemInput(const StoryMenuItem* items, std::uint32_t count) {
  const std::uint32_t old = story.storyCursor;
  story.storyCandidate = story.storyCursor;
  const CursorRing ring(count);
  if (TakePress(kButtonUp)) story.storyCandidate = ring.Up(story.storyCursor);
  // DOWN starts from the candidate, not the cursor, so both presses in one frame cancel out: from
  // item 1, UP gives 0 and DOWN leads back to 1.
  if (TakePress(kButtonDown)) story.storyCandidate = ring.Down(story.storyCandidate);
  if (input.tapLatched != 0) {
    ScreenBox boxes[8];
    // The clamp keeps the copy inside the array; of a longer table, the items past the eighth
    // could be reached by buttons but not by taps.
    const std::uint32_t n = count < std::size(boxes) ? count : std::size(boxes);
    for (std::uint32_t i = 0; i < n; ++i) boxes[i] = items[i].box;
    story.storyCandidate = HitList(boxes, n, kNoHighlight);
  }
  if (story.storyCandidate != story.storyCursor) {
    if (story.storyCursor < count) {
      SetSpriteImage(items[story.storyCursor].sprite, items[story.storyCursor].normal);
    }
    if (story.storyCandidate < count) {
      SetSpriteImage(items[story.storyCandidate].sprite, items[story.storyCandidate].highlighted);
    }
    story.storyCursor = story.storyCandidate;
  }
  // A move in the same frame as the activation only highlights: the item acted on is always the
  // one the reader saw highlighted.
  if (!TakeActivation() || old != story.storyCursor || story.storyCursor >= count) {
    return kNoHighlight;
  }
  return story.storyCursor;
}

void CGame::RunStorySelect() {
  switch (static_cast<StoryStep>(subState)) {
    case StoryStep::kBuild:
      ReleaseAllSprites();
      FreeAllImages();
      if (mixer != nullptr) mixer->Stop(kChannelBgm);
      // -1 stands for no music playing; the configuration page checks it before it touches the
      // music channel.
      bgmNo = -1;
      bgmLoop = 0;
      LoadSystemPicture(kImageBackground, "story_back");
      LoadSystemPicture(kImageGroups, "story_sel");
      LoadSystemPicture(kImageBack, "common_chip00");
      CreateSprite(kImageBackground, kImageBackground, 0, 0, 800, 600, 0, 0, 0, 0,
                   kBackgroundPriority);
      for (const StoryMenuItem& item : kItems) {
        CreateSprite(item.sprite, item.image, item.normal.x, item.normal.y, item.normal.w,
                     item.normal.h, item.box.x, item.box.y, 0, 0, kItemPriority);
      }
      story.storyCursor = story.storyCandidate = kNoHighlight;
      subState = static_cast<std::uint32_t>(StoryStep::kInput);
      break;
    case StoryStep::kInput: {
      const std::uint32_t item = StoryItemInput(kItems, std::size(kItems));
      if (item == kBackItem) {
        subState = static_cast<std::uint32_t>(StoryStep::kToTitle);
      } else if (item < std::size(kGroupVoices)) {
        PlaySystemVoice(settings.MASCOT_VOICE, kGroupVoices[item]);
        // Item 1 gives 60 + 1 = 61, kToDrama, which the next call turns into MODE_AFTER_STORY + 1.
        // Items, sub-states and route modes must therefore keep the same order.
        subState = static_cast<std::uint32_t>(StoryStep::kToAfterStory) + item;
      }
      break;
    }
    case StoryStep::kToAfterStory:
    case StoryStep::kToDrama:
    case StoryStep::kToUltimate:
      mode = MODE_AFTER_STORY + (subState - static_cast<std::uint32_t>(StoryStep::kToAfterStory));
      subState = 0;
      break;
    case StoryStep::kToTitle:
      mode = MODE_TITLE;
      // Entering at kRebuild brings the title's menu back without the logo, the movie and the
      // entrance.
      subState = static_cast<std::uint32_t>(TitleStep::kRebuild);
      break;
    default:
      break;
  }
}
