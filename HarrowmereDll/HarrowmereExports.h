// The 29 exported functions of the store-parser library QuintaroTarnwickDll, with a
// function-pointer type for each, for every caller that loads the library by name.
//
// All exports have C linkage and never throw; failures are results, and the current store's
// last error text is read with GetPSTErrorMessage. Texts cross as std::wstring by value
// (both sides are built with the same compiler and standard library); records cross by pointer.
// Every export except OpenPSTFile, LoadPSTSnapIn, SavePSTSnapIn, ClosePSTFile, CloseAllPSTFile
// and RelesePSTData acts on the library's current store.
//
// Unloading: the library sends messages to the host's windows (tree, status text, progress bar,
// item and progress windows), and each send runs library code on the window's thread, which
// goes on returning through that code after the answer is given. A host that unloads the
// library must first destroy those windows and join every thread on which the library sent
// messages; unloading while such a thread still runs can crash the host.
#pragma once

#include <cstdint>
#include <string>

#include "platform/TreeControl.h"
#include "platform/Window.h"

class CSCAttachment;
class CMessageInfo;
class CFolderContainer;

#if defined(QUINTARO_TARNWICK_BUILD)
#define QUINTARO_EXPORT __attribute__((visibility("default")))
#else
#define QUINTARO_EXPORT
#endif

extern "C" {

QUINTARO_EXPORT void CloseAllPSTFile();
QUINTARO_EXPORT bool ClosePSTFile(std::wstring storePath);
QUINTARO_EXPORT std::uint64_t DisplayPSTMessageInReportCtrl(std::uint64_t dataBlockId, std::uint32_t nodeId,
                                                            std::uint64_t subnodeBlockId, int recovered);
QUINTARO_EXPORT std::uint64_t FillAllFolderInTree(platform::WindowHandle tree,
                                                  platform::TreeItemHandle parent,
                                                  platform::WindowHandle statusText,
                                                  platform::WindowHandle progressBar);
QUINTARO_EXPORT std::uint64_t FillAllOstFolderInTree(platform::WindowHandle tree,
                                                     platform::TreeItemHandle parent,
                                                     platform::WindowHandle statusText,
                                                     platform::WindowHandle progressBar);
QUINTARO_EXPORT std::uint64_t FillAllPstFolderInTree(platform::WindowHandle tree,
                                                     platform::TreeItemHandle parent,
                                                     platform::WindowHandle statusText,
                                                     platform::WindowHandle progressBar);
QUINTARO_EXPORT const CFolderContainer* GetAllPSTFolders(platform::WindowHandle statusText,
                                                         platform::WindowHandle progressBar);
QUINTARO_EXPORT void GetAllPSTItemFromFolder(platform::TreeItemHandle folderItem);
QUINTARO_EXPORT std::uint16_t GetFileTypePstOstPub();
QUINTARO_EXPORT bool GetPSTEmbededAttachmentInfo(CSCAttachment* attachment, CMessageInfo* info);
QUINTARO_EXPORT std::wstring GetPSTErrorMessage();
QUINTARO_EXPORT std::wstring GetPSTFolderName(platform::TreeItemHandle folderItem);
QUINTARO_EXPORT int GetPSTItemTypeFlag(int saveFormat, std::wstring* extension);
QUINTARO_EXPORT void GetPSTMessageInformation(std::uint64_t dataBlockId, std::uint32_t nodeId,
                                              std::uint64_t subnodeBlockId, CMessageInfo* info,
                                              int deepLookupFirst);
QUINTARO_EXPORT std::wstring GetPSTTempFolderName();
QUINTARO_EXPORT std::wstring GetPSTTempFolderPath();
QUINTARO_EXPORT bool LoadPSTSnapIn(std::wstring snapshotPath);
QUINTARO_EXPORT void MapPSTNamedProperty(CMessageInfo* info);
QUINTARO_EXPORT bool OpenPSTFile(std::wstring storePath, std::wstring tempBaseFolder, int deep);
QUINTARO_EXPORT void RelesePSTData(CMessageInfo* info);
QUINTARO_EXPORT int SaveAllPSTAttachments(CMessageInfo* info, std::wstring folder);
QUINTARO_EXPORT std::wstring SavePSTAttachment(std::wstring folder, CSCAttachment* attachment);
QUINTARO_EXPORT std::wstring SavePSTAttachmentForPriview(std::wstring folder, CSCAttachment* attachment);
QUINTARO_EXPORT void SavePSTSnapIn(std::wstring storePath, std::wstring snapshotPath);
QUINTARO_EXPORT void SelectedPSTFile(std::wstring storePath);
QUINTARO_EXPORT void SetPSTAttachmentDataTime(CSCAttachment* attachment);
QUINTARO_EXPORT void SetPSTParentGUI(platform::WindowHandle itemWindow,
                                     platform::WindowHandle progressWindow);
QUINTARO_EXPORT void SetPSTStopFlag();
QUINTARO_EXPORT void SetPSTStopProcessFlag(int value);

}  // extern "C"

// Function-pointer types, for callers that look the exports up by name.
using PFN_CloseAllPSTFile = decltype(&CloseAllPSTFile);
using PFN_ClosePSTFile = decltype(&ClosePSTFile);
using PFN_DisplayPSTMessageInReportCtrl = decltype(&DisplayPSTMessageInReportCtrl);
using PFN_FillAllFolderInTree = decltype(&FillAllFolderInTree);
using PFN_FillAllOstFolderInTree = decltype(&FillAllOstFolderInTree);
using PFN_FillAllPstFolderInTree = decltype(&FillAllPstFolderInTree);
using PFN_GetAllPSTFolders = decltype(&GetAllPSTFolders);
using PFN_GetAllPSTItemFromFolder = decltype(&GetAllPSTItemFromFolder);
using PFN_GetFileTypePstOstPub = decltype(&GetFileTypePstOstPub);
using PFN_GetPSTEmbededAttachmentInfo = decltype(&GetPSTEmbededAttachmentInfo);
using PFN_GetPSTErrorMessage = decltype(&GetPSTErrorMessage);
using PFN_GetPSTFolderName = decltype(&GetPSTFolderName);
using PFN_GetPSTItemTypeFlag = decltype(&GetPSTItemTypeFlag);
using PFN_GetPSTMessageInformation = decltype(&GetPSTMessageInformation);
using PFN_GetPSTTempFolderName = decltype(&GetPSTTempFolderName);
using PFN_GetPSTTempFolderPath = decltype(&GetPSTTempFolderPath);
using PFN_LoadPSTSnapIn = decltype(&LoadPSTSnapIn);
using PFN_MapPSTNamedProperty = decltype(&MapPSTNamedProperty);
using PFN_OpenPSTFile = decltype(&OpenPSTFile);
using PFN_RelesePSTData = decltype(&RelesePSTData);
using PFN_SaveAllPSTAttachments = decltype(&SaveAllPSTAttachments);
using PFN_SavePSTAttachment = decltype(&SavePSTAttachment);
using PFN_SavePSTAttachmentForPriview = decltype(&SavePSTAttachmentForPriview);
using PFN_SavePSTSnapIn = decltype(&SavePSTSnapIn);
using PFN_SelectedPSTFile = decltype(&SelectedPSTFile);
using PFN_SetPSTAttachmentDataTime = decltype(&SetPSTAttachmentDataTime);
using PFN_SetPSTParentGUI = decltype(&SetPSTParentGUI);
using PFN_SetPSTStopFlag = decltype(&SetPSTStopFlag);
using PFN_SetPSTStopProcessFlag = decltype(&SetPSTStopProcessFlag);

// The library's file name and the names of its exports, in ordinal order.
inline constexpr const char* kTarnwickLibraryFileName = "libQuintaroTarnwickDll.so";
inline constexpr const char* kTarnwickExportNames[29] = {
    "CloseAllPSTFile",
    "ClosePSTFile",
    "DisplayPSTMessageInReportCtrl",
    "FillAllFolderInTree",
    "FillAllOstFolderInTree",
    "FillAllPstFolderInTree",
    "GetAllPSTFolders",
    "GetAllPSTItemFromFolder",
    "GetFileTypePstOstPub",
    "GetPSTEmbededAttachmentInfo",
    "GetPSTErrorMessage",
    "GetPSTFolderName",
    "GetPSTItemTypeFlag",
    "GetPSTMessageInformation",
    "GetPSTTempFolderName",
    "GetPSTTempFolderPath",
    "LoadPSTSnapIn",
    "MapPSTNamedProperty",
    "OpenPSTFile",
    "RelesePSTData",
    "SaveAllPSTAttachments",
    "SavePSTAttachment",
    "SavePSTAttachmentForPriview",
    "SavePSTSnapIn",
    "SelectedPSTFile",
    "SetPSTAttachmentDataTime",
    "SetPSTParentGUI",
    "SetPSTStopFlag",
    "SetPSTStopProcessFlag",
};
