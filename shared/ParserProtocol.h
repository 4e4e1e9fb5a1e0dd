// What crosses between the store-parser library and its callers besides the exported
// functions: stop values, window messages and their codes, save-format codes and the kinds of
// tree items the library inserts.
#pragma once

#include <cstdint>

#include "platform/Window.h"

// Values of a store's stop flag, written by the caller's GUI thread and polled by the library.
inline constexpr std::int32_t STOP_FLAG_RUN = 0;
inline constexpr std::int32_t STOP_FLAG_STOP = 1;
inline constexpr std::int32_t STOP_FLAG_PAUSE = 2;

// Window messages (private to the windows that receive them).
inline constexpr platform::MessageId UM_WORKER_DONE = platform::kFirstUserMessage + 16;
inline constexpr platform::MessageId UM_PARSER_PROGRESS = platform::kFirstUserMessage + 17;
inline constexpr platform::MessageId UM_PST_ITEM = platform::kFirstUserMessage + 18;
inline constexpr platform::MessageId UM_PROGRESS_STEP = platform::kFirstUserMessage + 19;
inline constexpr platform::MessageId UM_STARTUP = platform::kFirstUserMessage + 35;
inline constexpr platform::MessageId UM_SHOW_CONTEXT_MENU = platform::kFirstUserMessage + 54;

// wparam codes of those messages.
inline constexpr platform::WParam PROGRESS_TOTAL = 1056;
inline constexpr platform::WParam PROGRESS_DONE = 1057;
inline constexpr platform::WParam PROGRESS_ATTACHMENTS_SAVED = 1058;
inline constexpr platform::WParam PST_ITEM_NOTICE_A = 1059;  // item-window notices that carry no row
inline constexpr platform::WParam PST_ITEM_NOTICE_B = 1061;
inline constexpr platform::WParam PST_ITEM_RECORD = 1060;
inline constexpr platform::WParam PST_ITEM_KEEP_ALIVE = 1062;
inline constexpr platform::WParam PROGRESS_FAILED = 1063;
inline constexpr platform::WParam PROGRESS_FILTERED = 1065;
inline constexpr platform::WParam PROGRESS_SHOW_SKIP = 1076;
inline constexpr platform::WParam PROGRESS_SHOW_CANCEL = 1077;

// Save-format codes of the main program.
inline constexpr int SAVE_FORMAT_MSG_UNICODE = 0;
inline constexpr int SAVE_FORMAT_MSG = 1;
inline constexpr int SAVE_FORMAT_EML = 2;
inline constexpr int SAVE_FORMAT_RTF = 3;
inline constexpr int SAVE_FORMAT_CAL = 4;
inline constexpr int SAVE_FORMAT_VCAL = 5;
inline constexpr int SAVE_FORMAT_VCARD = 6;
inline constexpr int SAVE_FORMAT_HTML = 7;

// Item data of the tree items the library inserts.
inline constexpr std::int64_t TREE_ITEM_STORE_ROOT = 16;
inline constexpr std::int64_t TREE_ITEM_OTHER_FOLDERS = 17;
inline constexpr std::int64_t TREE_ITEM_FOLDER = 18;
