// The folder tree's images, drawn at start-up (16 x 16 pixels), in the order of the image
// numbers the parser library gives its folders: 0 a store, 1 calendar, 2 drafts, 3 inbox,
// 4 journal, 5 notes, 6 outbox, 7 sent items, 8 tasks, 9 deleted items, 10 any other folder,
// 11 contacts, 12 the store's personal folders, 13 the group of other folders.
#pragma once

#include <wx/imaglist.h>

inline constexpr int kFolderImageCount = 14;

// A new image list the caller owns.
wxImageList* CreateFolderImages();
